import { describe, expect, it, vi } from 'vitest';
import type { ParseOutput, ParsedRow } from '../../frame/records';
import { makeLatest } from './latest';
import { MemoryStorage } from '../../frame/testStorage';
import { formatAmount, previewFigures, previewResults, searchRows } from './previewFigures';

const row = (seq: number, over: Partial<ParsedRow>): ParsedRow => ({
  seq,
  rowType: 'transaction',
  date: '2024-01-03',
  description: '',
  debit: null,
  credit: null,
  amount: null,
  balance: null,
  page: 1,
  ...over,
});

const ROWS = [
  row(1, { description: 'CARD PAYMENT GROCER', debit: 42.1, balance: 1157.9 }),
  row(2, { description: 'SALARY ACME', credit: 112512.38, date: '2024-01-05', balance: 113670.28 }),
  row(3, { description: 'Savings account 1', rowType: 'balance', balance: 500 }),
];

const OUTPUT: ParseOutput = {
  fields: [['accountNumber', '123']],
  rows: ROWS,
  unmatched: [{ page: 1, reason: 'no match', text: 'Page total' }],
  warnings: ['w'],
  skipped: 2,
};

describe('the preview figures', () => {
  it('counts transactions apart from balance rows and adds up money in and out', () => {
    expect(previewFigures(OUTPUT)).toEqual({
      transactions: 2,
      balanceRows: 1,
      moneyIn: 112512.38,
      moneyOut: 42.1,
      unmatched: 1,
    });
  });

  it('shows amounts in the Number format the other pages use', () => {
    const storage = new MemoryStorage();
    vi.stubGlobal('localStorage', storage);
    expect([formatAmount(112512.38), formatAmount(42.1), formatAmount(null)]).toEqual(['1,12,512.38', '42.10', '']);
    storage.setItem('kvr.ui.format.number', JSON.stringify('intl'));
    expect(formatAmount(90911.4)).toBe('90,911.40');
    vi.unstubAllGlobals();
  });

  it.each([
    ['', [1, 2, 3]],
    ['  ', [1, 2, 3]],
    ['grocer', [1]],
    ['2024-01-05', [2]],
    ['1,12,512.38', [2]],
    ['₹ 112,512.38', [2]],
    ['42.10', [1]],
    ['500', [3]],
    ['1.2.3', []],
    ['nothing', []],
  ])('search %j keeps rows %j', (query, seqs) => {
    expect(searchRows(ROWS, query).map((r) => r.seq)).toEqual(seqs);
  });

  it('sends what the preview found with the prompt, and whether it ran the current text', () => {
    expect(previewResults(OUTPUT, 'Jan.pdf', 'a', 'a')).toEqual({
      file: 'Jan.pdf',
      transactions: 3,
      moneyIn: 112512.38,
      moneyOut: 42.1,
      fieldsFound: ['accountNumber'],
      warnings: ['w'],
      unmatched: OUTPUT.unmatched,
      skipped: 2,
      matchesCurrent: true,
    });
    expect(previewResults(OUTPUT, 'Jan.pdf', 'a', 'b').matchesCurrent).toBe(false);
  });

  it('takes only the newest request’s answer', () => {
    const latest = makeLatest();
    const first = latest.next();
    const second = latest.next();
    expect([latest.isLatest(first), latest.isLatest(second)]).toEqual([false, true]);
  });
});
