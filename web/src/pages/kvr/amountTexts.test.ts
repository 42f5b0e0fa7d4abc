import { afterEach, describe, expect, it } from 'vitest';
import {
  colourOfValue,
  compactAmount,
  deadlineText,
  goalByName,
  monthName,
  recentMonths,
  sameName,
  setCurrency,
  shortMonth,
  tint,
  valueOfColour,
} from './amountTexts';

afterEach(() => setCurrency('INR'));

describe('compactAmount', () => {
  it.each([
    ['INR', 12345678, '₹1.23 Cr'],
    ['INR', 10000000, '₹1 Cr'],
    ['INR', 100000000, '₹10 Cr'],
    ['INR', 250000, '₹2.5 L'],
    ['INR', 1500, '₹1.5K'],
    ['INR', 99999, '₹100K'],
    ['INR', 999.6, '₹1000'],
    ['INR', -1500, '-₹1.5K'],
    ['INR', 0, '₹0'],
    ['INR', -0.4, '-₹0'],
    ['USD', 1234567, '$1.23M'],
    ['USD', 25000000, '$25M'],
    ['USD', 5000000000, '$5B'],
    ['USD', 12500000000, '$12.5B'],
    ['EUR', 1005, '€1K'],
    ['XYZ', 2500, 'XYZ2.5K'],
    ['', 2500, '₹2.5K'],
  ])('%s %d reads %s', (code, value, text) => {
    setCurrency(code);
    expect(compactAmount(value)).toBe(text);
  });
});

describe('month texts', () => {
  it('lists 24 months back from the current one', () => {
    const months = recentMonths(new Date(2026, 1, 15));
    expect(months).toHaveLength(24);
    expect(months.slice(0, 3)).toEqual(['2026-02', '2026-01', '2025-12']);
    expect(months[23]).toBe('2024-03');
  });

  it.each([
    ['2026-10', 'October 2026', 'Oct'],
    ['2026-13', '2026-13', '2026-13'],
    ['', '', ''],
    ['nonsense', 'nonsense', 'nonsense'],
  ])('%s', (t, long, short) => {
    expect(monthName(t)).toBe(long);
    expect(shortMonth(t)).toBe(short);
  });
});

describe('names', () => {
  it('match trimmed and without regard to capitals, never when empty', () => {
    expect(sameName('  Trip ', 'trip')).toBe(true);
    expect(sameName('', '')).toBe(false);
    expect(sameName(undefined, '')).toBe(false);
    expect(goalByName('HOUSE', [{ name: 'Car' }, { name: 'house ' }])).toEqual({ name: 'house ' });
  });
});

describe('deadlineText', () => {
  const now = new Date(2026, 0, 1, 12, 0);
  it.each([
    ['absent', undefined, null],
    ['not a month', '2026', null],
    ['three parts', '2026-01-01', null],
    ['the current month', '2026-01', 'Overdue'],
  ])('%s', (_what, deadline, text) => expect(deadlineText(deadline, now)).toBe(text));

  it('reads months left from the first day of the month', () => {
    // 1 Mar 2026 is 58 whole days ahead: 58 / 30 rounds to 2
    expect(deadlineText('2026-03', now)).toBe('2m left');
    expect(deadlineText('2025-06', now)).toBe('Overdue');
  });

  it('reads 45 days ahead as 2 months and 14 days ahead as overdue', () => {
    expect(deadlineText('2026-02', new Date(2025, 11, 18))).toBe('2m left');
    expect(deadlineText('2026-02', new Date(2026, 0, 18))).toBe('Overdue');
  });
});

describe('colours', () => {
  it('converts between Kavero values and colour texts', () => {
    expect(tint('#039BE5', 128)).toBe('rgba(3, 155, 229, 0.502)');
    expect(valueOfColour('#039BE5')).toBe(4278190080 + 0x039be5);
    expect(colourOfValue(4278190080 + 0x039be5, '#000000')).toBe('#039BE5');
    expect(colourOfValue(0, '#8a93a3')).toBe('#8a93a3');
    expect(colourOfValue(Number.NaN, '#8a93a3')).toBe('#8a93a3');
  });
});
