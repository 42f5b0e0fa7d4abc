import { describe, expect, it } from 'vitest';
import type { ManualItemSummary } from '../../frame/records';
import { changesText, incrementText, kindText, monthsText, nowText } from './manualItemsTexts';

const item = (change: Partial<ManualItemSummary>): ManualItemSummary => ({
  name: 'Chit fund',
  kind: 'asset',
  type: null,
  category: 'Savings',
  start: '2026-01',
  end: null,
  amount: 1000,
  increment: 500,
  changes: 0,
  current: ['2026-10', 5500],
  ...change,
});

// No storage here, so numbers take the default grouping.
describe('the manual-items cells', () => {
  it.each([
    [0, '—'],
    [500, '+500.00'],
    [-1250.5, '-1,250.50'],
  ])('an increment of %d reads %s', (increment, text) => {
    expect(incrementText(increment)).toBe(text);
  });

  it('shows the period, ongoing without an end, and the changes in the plural unless one', () => {
    expect(monthsText(item({}))).toBe('Jan 2026 – ongoing');
    expect(monthsText(item({ end: '2026-12' }))).toBe('Jan 2026 – Dec 2026');
    expect(changesText(item({}))).toBeNull();
    expect(changesText(item({ changes: 1 }))).toBe(' · 1 change');
    expect(changesText(item({ changes: 3 }))).toBe(' · 3 changes');
  });

  it('adds the type to the kind when set, and shows the start month without a current amount', () => {
    expect(kindText(item({}))).toBe('asset');
    expect(kindText(item({ type: 'gold' }))).toBe('asset · gold');
    expect(nowText(item({}))).toEqual({ text: '5,500.00', muted: false });
    expect(nowText(item({ current: null }))).toEqual({ text: 'from Jan 2026', muted: true });
  });
});
