import { readFileSync } from 'node:fs';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ExportRow, ExportRowSource } from '../../frame/records';
import { MemoryStorage } from '../../frame/testStorage';
import {
  accountKeyOf,
  accountLabel,
  addMonths,
  changeCategoryRequest,
  countText,
  csvFileName,
  csvText,
  customMonths,
  effectiveAccount,
  effectiveMonth,
  joinRows,
  listRows,
  movedByRule,
  noRowsText,
  periodLabel,
  periodRange,
  prepareBlock,
  prepareRows,
  prepareSearchTexts,
  rowsKept,
  searchTerm,
  tagRows,
  tilesOf,
  unclassifiedCount,
  type DataRow,
  type Filters,
} from './dataView';

beforeEach(() => vi.stubGlobal('localStorage', new MemoryStorage()));

const source = (over: Partial<ExportRowSource> = {}): ExportRowSource => ({
  statementId: 1,
  fileName: 'hdfc-2026-10.pdf',
  rule: 'bank-rule.yaml#1',
  text: 'UPI/FRESH MART/8812',
  bank: 'HDFC',
  month: '2026-10',
  account: '1234',
  date: '2026-10-05',
  ...over,
});

let nextId = 1;
const row = (over: Partial<ExportRow> = {}): ExportRow => ({
  id: nextId,
  sourceId: `s${nextId++}`,
  type: 'Essential',
  category: 'Groceries',
  description: 'Groceries',
  amount: 100,
  monthYear: '2026-10',
  isEmergencyFund: false,
  goal: null,
  account: null,
  source: source(),
  ...over,
});

const tagged = (kind: DataRow['kind'], over: Partial<ExportRow> = {}): DataRow => ({ ...row(over), kind });

describe('account keys and labels', () => {
  it.each([
    ['a manual item', row({ source: source({ fileName: 'manual-items.yaml' }) }), 'manual', 'Manual items'],
    ['a row without a source', row({ source: null }), 'other', 'No statement'],
    ['a bank and an account', row(), 'HDFC|1234', 'HDFC · 1234'],
    ['no bank', row({ source: source({ bank: null }) }), '|1234', 'Unknown bank · 1234'],
    ['no account', row({ source: source({ account: null }) }), 'HDFC|', 'HDFC'],
  ])('%s', (_what, r, key, label) => {
    expect(accountKeyOf(r)).toBe(key);
    expect(accountLabel(key)).toBe(label);
  });

  it('orders the keys by label and keeps a vanished stored key out of the filter', () => {
    const prepared = prepareRows([
      tagged('expense', { source: source({ bank: 'SBI', account: '9' }) }),
      tagged('expense', { source: null }),
      tagged('expense', { source: source({ bank: 'Axis', account: '7' }) }),
    ]);
    expect(prepared.accounts).toEqual(['Axis|7', 'other', 'SBI|9']);
    expect(effectiveAccount('SBI|9', prepared.accounts)).toBe('SBI|9');
    expect(effectiveAccount('ICICI|1', prepared.accounts)).toBe('all');
  });
});

describe('joining the four lists', () => {
  it('tags each kind and orders by month, newest first, keeping the joined order within a month', () => {
    const joined = joinRows(
      [row({ sourceId: 'n1', monthYear: '2026-09' })],
      [row({ sourceId: 'i1', monthYear: '2026-10' }), row({ sourceId: 'i2', monthYear: '2026-09' })],
      [row({ sourceId: 'e1', monthYear: '2026-10' })],
      [row({ sourceId: 'x1', monthYear: '2026-11' })],
    );
    expect(joined.map((r) => `${r.kind}:${r.sourceId}`)).toEqual([
      'ignored:x1',
      'income:i1',
      'expense:e1',
      'networth:n1',
      'income:i2',
    ]);
  });

  it('gives the stable sort of the joined lists, whether or not each list comes newest first', () => {
    const months = ['2026-12', '2026-11', '2026-10', '2025-01'];
    const list = (name: string, count: number, step: number) =>
      Array.from({ length: count }, (_, i) => row({ sourceId: `${name}${i}`, monthYear: months[(i * step) % 4] }));
    const newest = (rows: ExportRow[]) => [...rows].sort((a, b) => (a.monthYear < b.monthYear ? 1 : -1));
    const cases: ExportRow[][][] = [
      [newest(list('n', 5, 1)), newest(list('i', 7, 3)), newest(list('e', 9, 1)), newest(list('x', 3, 2))],
      [list('n', 5, 1), newest(list('i', 7, 3)), list('e', 9, 3), []],
      [[], [], newest(list('e', 6, 1)), []],
      [[], [], [], []],
    ];
    const kinds = ['networth', 'income', 'expense', 'ignored'];
    for (const lists of cases) {
      const joinedOrder = lists.flatMap((l, k) => l.map((r) => ({ ...r, kind: kinds[k] })));
      const expected = joinedOrder
        .map((r, i) => [r, i] as const)
        .sort(([a, i], [b, j]) => (a.monthYear < b.monthYear ? 1 : a.monthYear > b.monthYear ? -1 : i - j))
        .map(([r]) => `${r.kind}:${r.sourceId}`);
      const joined = joinRows(lists[0], lists[1], lists[2], lists[3]);
      expect(joined.map((r) => `${r.kind}:${r.sourceId}`)).toEqual(expected);
    }
  });
});

describe('the period', () => {
  const now = new Date(2026, 11, 16);

  it.each([
    ['a stored month', '2025-03', ['2026-10'], '2025-03'],
    ['no stored month: the newest data month', '', ['2026-10', '2026-09'], '2026-10'],
    ['a malformed stored month', '2026-1', ['2026-10'], '2026-10'],
    ['no stored month and no rows: the current month', '', [], '2026-12'],
  ])('%s', (_what, stored, months, effective) => {
    expect(effectiveMonth(stored, months, now)).toBe(effective);
  });

  it.each([
    ['2026-01', -1, '2025-12'],
    ['2026-12', 1, '2027-01'],
    ['2026-05', -12, '2025-05'],
    ['2026-05', 12, '2027-05'],
  ])('steps %s by %i to %s', (from, delta, to) => {
    expect(addMonths(from, delta)).toBe(to);
  });

  it.each([
    ['month', ['2026-10', '2026-10'], 'Oct 2026'],
    ['year', ['2026-01', '2026-12'], '2026'],
    ['custom', ['2026-03', '2026-07'], 'Mar 2026 – Jul 2026'],
  ] as const)('ranges and labels the period %s', (period, range, label) => {
    const got = periodRange(period, '2026-10', ['2026-07', '2026-03']);
    expect(got).toEqual(range);
    expect(periodLabel(period, got)).toBe(label);
  });

  it('labels a one-month custom period with that month', () => {
    expect(periodLabel('custom', periodRange('custom', '2026-10', ['2026-04', '2026-04']))).toBe('Apr 2026');
  });

  it.each([
    ['newest first, as joined', ['2026-12', '2026-12', '2026-10', '2026-09', '2026-09']],
    ['in another order', ['2026-10', '2026-12', '2026-10', '2026-09', '2026-12']],
  ])('finds the data months each once, newest first, from rows %s', (_what, months) => {
    const rows = months.map((monthYear) => tagged('expense', { monthYear }));
    expect(prepareRows(rows).months).toEqual(['2026-12', '2026-10', '2026-09']);
  });

  it('offers the data months and the two chosen ones, each once, newest first', () => {
    expect(customMonths(['2026-10', '2026-08'], ['2026-12', '2026-08'])).toEqual(['2026-12', '2026-10', '2026-08']);
  });
});

describe('listing and search', () => {
  const rows = [
    tagged('networth', { type: 'Asset', category: 'Savings', description: 'Savings account', amount: 50000 }),
    tagged('income', { type: 'Active Income', category: 'Salary', description: 'Salary', amount: 112512.375 }),
    tagged('expense', { monthYear: '2025-02', description: 'Old groceries', amount: 42.1 }),
    tagged('ignored', { type: 'Money out', category: '', description: 'Own transfer', source: source({ bank: 'SBI', text: 'OWN A/C TRANSFER' }) }),
  ];
  const prepared = prepareRows(rows);
  const filters = (over: Partial<Filters>): Filters => ({
    kind: 'all',
    account: 'all',
    range: ['2026-10', '2026-10'],
    term: '',
    ...over,
  });
  const descriptions = (f: Partial<Filters>) => listRows(prepared, filters(f)).table.slice().map((r) => r.description);

  it.each([
    ['the period without a search', {}, ['Savings account', 'Salary', 'Own transfer']],
    ['a search across all years', { term: 'groceries' }, ['Old groceries']],
    ['the formatted amount', { term: '1,12,512.38' }, ['Salary']],
    ['the plain amount', { term: '42.1' }, ['Old groceries']],
    ['the kind label', { term: 'net worth' }, ['Savings account']],
    ['the statement text', { term: searchTerm('  FRESH mart ') }, ['Savings account', 'Salary', 'Old groceries']],
    ['the bank, with the account filter', { term: 'sbi', account: 'SBI|1234' }, ['Own transfer']],
    ['the kind filter', { kind: 'income' }, ['Salary']],
  ] as const)('by %s', (_what, f, expected) => {
    expect(descriptions(f)).toEqual(expected);
  });

  it('counts the listed rows per kind, whatever the kind filter', () => {
    expect(listRows(prepared, filters({ kind: 'expense' })).counts).toEqual({
      all: 3,
      networth: 1,
      income: 1,
      expense: 0,
      ignored: 1,
    });
  });

  it('finds the same rows whether the search texts were made ahead in slices or on the search', () => {
    const ahead = prepareRows(rows);
    let next = 0;
    while (next < rows.length) next = prepareSearchTexts(ahead, next, 2);
    expect(next).toBe(rows.length);
    for (const term of ['salary', '112,512.38', 'income', 'zzz']) {
      expect(listRows(ahead, filters({ term })).table.slice()).toEqual(listRows(prepareRows(rows), filters({ term })).table.slice());
    }
  });

  it('finds an amount by its formatted text under the international grouping too', () => {
    localStorage.setItem('kvr.ui.format.number', '"intl"');
    expect(listRows(prepareRows(rows), filters({ term: '112,512.38' })).table.slice().map((r) => r.description)).toEqual([
      'Salary',
    ]);
  });

  it('gives the rows a search finds over several blocks a part at a time, as over one block', () => {
    const months = ['2026-12', '2026-11', '2026-10'];
    const blockRows = months.map((monthYear) =>
      ['expense', 'income', 'expense', 'ignored'].map((kind, i) =>
        tagged(kind as DataRow['kind'], { monthYear, description: `Row ${monthYear} ${i}` }),
      ),
    );
    const blocks = blockRows.map((rows, b) => prepareBlock(rows, [months[b], months[b]]));
    const split = { blocks, months, accounts: [], total: 12 };
    const whole = prepareRows(blockRows.flat());
    for (const kind of ['all', 'expense', 'ignored'] as const) {
      const table = listRows(split, filters({ term: 'row', kind })).table;
      const all = listRows(whole, filters({ term: 'row', kind })).table.slice();
      expect(table.length).toBe(all.length);
      expect(table.slice()).toEqual(all);
      for (const [from, to] of [[0, 1], [1, 5], [3, 99], [7, 7]]) expect(table.slice(from, to)).toEqual(all.slice(from, to));
    }
  });

  it('narrows a search typed on among the rows it found, and searches afresh once other rows came in', () => {
    const monthRows = (monthYear: string, salaryAt: number) =>
      Array.from({ length: 16 }, (_, i) =>
        tagged('expense', { monthYear, description: i === salaryAt ? `Salary ${monthYear}` : `Row ${monthYear} ${i}` }),
      );
    const october = monthRows('2026-10', 3);
    const first = { blocks: [prepareBlock(october, ['2026-10', '2026-10'])], months: ['2026-10'], accounts: [], total: 16 };
    const typed = listRows(first, filters({ term: 'sal' }));
    expect(typed.table.slice().map((r) => r.description)).toEqual(['Salary 2026-10']);
    expect(listRows(first, filters({ term: 'sala' }), typed.search).table.slice().map((r) => r.description)).toEqual([
      'Salary 2026-10',
    ]);

    // The page's newer month came in meanwhile, ahead of the rows searched.
    const november = monthRows('2026-11', 9);
    const loaded = {
      blocks: [prepareBlock(november, ['2026-11', '2026-11']), ...first.blocks],
      months: ['2026-11', '2026-10'],
      accounts: [],
      total: 32,
    };
    const narrowed = listRows(loaded, filters({ term: 'sala' }), typed.search);
    expect(narrowed.table.slice().map((r) => r.description)).toEqual(['Salary 2026-11', 'Salary 2026-10']);
    expect(narrowed.counts).toEqual(listRows(loaded, filters({ term: 'sala' })).counts);
  });

  it.each([
    ['the same first rows', [0, 1, 2, 3], 3],
    ['a new first row', [9, 1, 2], 0],
    ['fewer rows than drawn', [0, 1], 2],
    ['the rows after the first two changed', [0, 1, 5, 6], 2],
  ])('keeps drawn the rows a new table begins with: %s', (_what, next, kept) => {
    const rows = Array.from({ length: 10 }, (_, i) => tagged('expense', { description: `Row ${i}` }));
    expect(rowsKept(rows.slice(0, 3), next.map((i) => rows[i]))).toBe(kept);
  });
});

describe('the search the store makes as well', () => {
  // The store's test holds its search to the same cases.
  const cases = JSON.parse(readFileSync(new URL('../../../../tests/fixtures/data_search_cases.json', import.meta.url), 'utf8'));
  const caseRows = (): DataRow[] =>
    cases.rows.map((r: { id: number; kind: DataRow['kind']; source: Partial<ExportRowSource> | null }) => ({
      ...row({ ...(r as object), id: r.id, source: r.source && source(r.source) }),
      kind: r.kind,
    }));

  it.each(['in', 'intl'])('finds the rows of every case with the %s grouping', (grouping) => {
    localStorage.setItem('kvr.ui.format.number', JSON.stringify(grouping));
    const prepared = prepareRows(caseRows());
    for (const { term, ...want } of cases.cases) {
      const found = listRows(prepared, { kind: 'all', account: 'all', range: ['2026-10', '2026-10'], term });
      expect([found.table.slice().map((r) => r.id), term]).toEqual([want[grouping], term]);
    }
  });

  it('looks through every row again once the blocks changed since the search before', () => {
    const older = prepareBlock(
      tagRows([row({ description: 'abc one', monthYear: '2026-10' }), ...Array.from({ length: 8 }, () => row({ monthYear: '2026-10' }))], 'expense'),
      ['2026-10', '2026-10'],
    );
    const newer = prepareBlock(tagRows([row({ description: 'abc two', monthYear: '2026-11' })], 'expense'), ['2026-11', '2026-11']);
    const filters: Filters = { kind: 'all', account: 'all', range: ['2026-10', '2026-10'], term: 'ab' };
    const before = listRows({ blocks: [older], months: [], accounts: [], total: 9 }, filters);
    expect(before.table.length).toBe(1);
    const after = listRows({ blocks: [newer, older], months: [], accounts: [], total: 10 }, { ...filters, term: 'abc' }, before.search);
    expect(after.table.slice().map((r) => r.description)).toEqual(['abc two', 'abc one']);
  });
});

describe('the tiles', () => {
  it('sums the latest net worth month and the period, ignoring search and kind', () => {
    const prepared = prepareRows([
      tagged('networth', { type: 'Asset', amount: 1000, monthYear: '2026-10', isEmergencyFund: true }),
      tagged('networth', { type: 'Asset', amount: 500, monthYear: '2026-10' }),
      tagged('networth', { type: 'Liability', amount: 300, monthYear: '2026-10' }),
      tagged('networth', { type: 'Asset', amount: 9999, monthYear: '2026-09' }),
      tagged('income', { amount: 2500, monthYear: '2026-09' }),
      tagged('expense', { amount: 40, monthYear: '2026-10' }),
      tagged('expense', { amount: 7, monthYear: '2026-08' }),
    ]);
    expect(tilesOf(prepared, 'all', ['2026-09', '2026-10'])).toEqual({
      netWorthMonth: '2026-10',
      netWorth: 1200,
      emergencyFund: 1000,
      income: 2500,
      expenses: 40,
    });
  });

  it('has no net worth month without net worth rows', () => {
    expect(tilesOf(prepareRows([]), 'all', ['2026-10', '2026-10']).netWorthMonth).toBeNull();
  });

  it('counts every unclassified transaction of the period', () => {
    expect(unclassifiedCount(['2026-10', '2026-10', '2026-09', '2026-10'], ['2026-10', '2026-10'])).toBe(3);
  });
});

describe('texts', () => {
  it.each([
    ['a search', ['fresh', 'income', 'Oct 2026', 'HDFC|1'], 'No rows match the search.'],
    ['everything', ['', 'all', 'Oct 2026', 'all'], 'No rows in Oct 2026.'],
    ['a kind and an account', ['', 'networth', '2026', 'HDFC|1'], 'No net worth rows in 2026 for HDFC · 1.'],
  ] as const)('the no-rows sentence for %s', (_what, [term, kind, label, account], text) => {
    expect(noRowsText(term, kind, label, account)).toBe(text);
  });

  it.each([
    [1, '1 row · 4 in database'],
    [0, '0 rows · 4 in database'],
  ])('the count of %i', (n, text) => expect(countText(n, 4)).toBe(text));

  it('groups the counts', () => expect(countText(1234, 266667)).toBe('1,234 rows · 266,667 in database'));

  it('marks a row that a rule moved to another month', () => {
    expect(movedByRule(row({ monthYear: '2026-11' }))).toBe(true);
    expect(movedByRule(row())).toBe(false);
    expect(movedByRule(row({ source: null }))).toBe(false);
  });
});

describe('the CSV file', () => {
  it.each([
    ['all', ['2026-10', '2026-10'], 'data-2026-10.csv'],
    ['income', ['2026-01', '2026-12'], 'income-2026-01-to-2026-12.csv'],
  ] as const)('is named for the kind %s', (kind, range, name) => {
    expect(csvFileName(kind, [...range])).toBe(name);
  });

  it('writes the fifteen columns, quoting what must be quoted', () => {
    const text = csvText([
      tagged('networth', {
        id: 7,
        type: 'Asset',
        category: 'Savings',
        description: 'Savings, "main"',
        amount: 5,
        isEmergencyFund: true,
        goal: 'House',
      }),
      tagged('income', { id: 8, description: 'line\nbreak', amount: -0.3, goal: 'ignored', source: null }),
      tagged('expense', { id: 9, description: 'carriage\rreturn', amount: 12.345 }),
    ]);
    expect(text).toBe(
      'kind,id,type,category,description,amount,date,monthYear,isEmergencyFund,goal,bank,statementMonth,account,statement,rule\n' +
        'networth,7,Asset,Savings,"Savings, ""main""",5.00,2026-10-05,2026-10,1,House,HDFC,2026-10,1234,hdfc-2026-10.pdf,bank-rule.yaml#1\n' +
        'income,8,Essential,Groceries,"line\nbreak",-0.30,,2026-10,,,,,,,\n' +
        'expense,9,Essential,Groceries,"carriage\rreturn",12.35,2026-10-05,2026-10,,,HDFC,2026-10,1234,hdfc-2026-10.pdf,bank-rule.yaml#1\n',
    );
  });
});

describe('the change-category request', () => {
  it('describes an expense with its rule', () => {
    expect(changeCategoryRequest(tagged('expense', { amount: 1234.5 })).split('\n')).toEqual([
      'Change how this transaction is classified:',
      '- Statement text: UPI/FRESH MART/8812',
      '- Amount: 1,234.50 (2026-10)',
      '- Now: Essential · Groceries (rule bank-rule.yaml#1)',
      '- Should be: <write the type, category, subcategory and a short description here>',
      'Match the stable part of the text (e.g. the merchant), not reference numbers, so similar rows are classified the same way.',
    ]);
  });

  it.each([
    ['an ignored balance', tagged('ignored', { type: 'Balance', source: source({ rule: null }) }), 'balance', 'UPI/FRESH MART/8812', 'ignored (kind: ignore)'],
    ['a net worth row without a source', tagged('networth', { type: 'Asset', category: 'FD', description: 'Fixed deposit', source: null }), 'balance', 'Fixed deposit', 'Asset · FD'],
    ['a source without text', tagged('income', { type: 'Active Income', category: 'Salary', description: 'Salary', source: source({ text: '' }) }), 'transaction', 'Salary', 'Active Income · Salary (rule bank-rule.yaml#1)'],
  ])('describes %s', (_what, r, what, text, now) => {
    const lines = changeCategoryRequest(r).split('\n');
    expect(lines[0]).toBe(`Change how this ${what} is classified:`);
    expect(lines[1]).toBe(`- Statement text: ${text}`);
    expect(lines[3]).toBe(`- Now: ${now}`);
  });
});
