import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { EntryForm, PROGRAM_ROW_NOTE } from './EntryForm';
import { isProgramRowId, type FlowEntry, type NwEntry } from './model';

// The export's own rows: 8e15 plus the low 44 bits of a digest ("abc" and ""
// as the export makes them), at both ends of the range.
const FIRST = 8_000_000_000_000_000;
const LAST = FIRST + 2 ** 44 - 1;

describe('program rows', () => {
  it('are the rows whose id lies in the export range', () => {
    const cases: [number, boolean][] = [
      [8_007_419_807_780_842, true],
      [8_004_684_081_011_732, true],
      [FIRST, true],
      [LAST, true],
      [FIRST - 1, false],
      [LAST + 1, false],
      [1_767_225_600_000, false], // an id the page gives an entry it adds
      [5, false],
      [Number.NaN, false],
    ];
    for (const [id, program] of cases) expect(isProgramRowId(id), String(id)).toBe(program);
  });
});

const form = (kind: 'networth' | 'expense', existing?: NwEntry | FlowEntry) =>
  renderToStaticMarkup(
    createElement(EntryForm, {
      kind,
      existing,
      initial: { monthYear: '2026-03' },
      categories: ['Bank', 'Rent'],
      goals: [],
      months: ['2026-03'],
      newId: () => 1,
      onClose: () => undefined,
      onSave: async () => true,
    }),
  );

describe('the entry form', () => {
  const flow = (id: number): FlowEntry => ({ id, type: 'Essential', category: 'Rent', description: 'Flat', amount: 900, monthYear: '2026-03' });
  const nw = (id: number): NwEntry => ({ ...flow(id), type: 'Asset', category: 'Bank', isEmergencyFund: false });

  it('says beside Save that the next export undoes an edit of a program row', () => {
    for (const html of [form('expense', flow(8_007_419_807_780_842)), form('networth', nw(FIRST))]) {
      expect(html).toContain(
        `<div class="kvr-sheet-foot"><p class="kvr-info warning kvr-save-note">${PROGRAM_ROW_NOTE}</p><button`,
      );
    }
  });

  it('says nothing for a row of Kavero’s own or a new entry', () => {
    for (const html of [form('expense', flow(20)), form('networth', nw(1_767_225_600_000)), form('expense')]) {
      expect(html).toContain('<div class="kvr-sheet-foot"><button');
      expect(html).not.toContain('program row');
    }
  });
});
