import { describe, expect, it } from 'vitest';
import type { DataSet, TableFile } from '../../frame/records';
import { deleteAccount, deleteGoal, deleteNwEntry, saveFlowEntry, saveGoal, saveNwEntry, savePlanned, copyMonth } from './edits';
import { buildKvrWrites, HEADERS, kvrNumberText, newEntryId, readKvrData, roundMoney, type KvrData } from './model';

const NW_HEAD = HEADERS.networth!;
const file = (header: string[], rows: string[][], hash = `hash-${rows.length}`): TableFile => ({ header, rows, hash });
const set = (files: DataSet['files']): DataSet => ({ folder: '/k', suffix: '_x', files });

describe('readKvrData', () => {
  it.each([
    ['12', 12],
    ['12.0', 12],
    ['0', 6],
    ['abc', 6],
    ['-3 months', -3],
    ['', 6],
  ])('efTargetMonths %j reads as %d', (value, months) => {
    const data = readKvrData(set({ settings: file(['key', 'value'], [['efTargetMonths', value]]) }));
    expect(data.efTargetMonths).toBe(months);
  });

  it('takes the later settings row and falls back to INR for an empty currency', () => {
    const rows = [['currency', 'USD'], ['currency', '']];
    expect(readKvrData(set({ settings: file(['key', 'value'], rows) })).currency).toBe('INR');
    expect(readKvrData(set({})).currency).toBe('INR');
    expect(readKvrData(set({ settings: file([], [['currency', 'EUR']]) })).currency).toBe('EUR');
  });

  it('reads both goal layouts and the default colour', () => {
    const data = readKvrData(
      set({
        goals: file(HEADERS.goals!, [
          ['1', 'Car', '500000', '1000', '2027-03', 'New car', '4294198070'],
          ['2', 'House', 'extra', '9e5', '0', '', '', '0'],
        ]),
      }),
    );
    expect(data.goals[0]).toMatchObject({ id: 1, name: 'Car', target: 500000, current: 1000, deadline: '2027-03', description: 'New car', color: '#F44336' });
    expect(data.goals[1]).toMatchObject({ id: 2, name: 'House', target: 900000, current: 0, deadline: undefined, colorValue: 4278426597, color: '#039BE5' });
  });

  it('names goals by id when the net-worth header has goalId, and reads the older 12-cell rows', () => {
    const goals = file(HEADERS.goals!, [['7', 'Car', '1', '0', '', '', '0']]);
    const byId = readKvrData(
      set({
        goals,
        networth: file([...NW_HEAD.slice(0, 7), 'goalId'], [
          ['1', 'Asset', 'Bank', 'Savings', '100', '2026-01', '1', '7'],
          ['2', 'Asset', 'Bank', 'Other', '50', '2026-01', '0', '9'],
        ]),
      }),
    );
    expect(byId.nwItems.map((e) => [e.goal, e.isEmergencyFund])).toEqual([['Car', true], [undefined, false]]);
    const older = readKvrData(
      set({ networth: file(NW_HEAD, [['3', 'Liability', 'Loan', 'Home', ' 2500.5 ', '2026-02', 'a', 'b', 'c', 'd', '1', ' Car ']]) }),
    );
    expect(older.nwItems[0]).toMatchObject({ amount: 2500.5, isEmergencyFund: true, goal: 'Car', monthYear: '2026-02' });
  });

  it('reads short rows, optional cells and whole numbers', () => {
    const data = readKvrData(
      set({
        accounts: file(HEADERS.accounts!, [['4', 'SBI', '', ' note ', '2024-01-01', '', 'x']]),
        transfer_rules: file(HEADERS.transfer_rules!, [['5.9', '4', '-6.7', '1000', '15.5']]),
        planned: file(['category', 'pct'], [['Stocks', '60'], ['Gold', 'x'], ['Stocks', '55.5']]),
      }),
    );
    expect(data.accounts[0]).toMatchObject({ id: 4, name: 'SBI', balance: undefined, note: 'note', startDate: '2024-01-01', interestRate: undefined });
    expect(data.transferRules[0]).toMatchObject({ id: 5, fromAccountId: 4, toAccountId: -6, amount: 1000, dayOfMonth: 15, note: undefined });
    expect(data.assetPlannedPct).toEqual({ Stocks: 55.5, Gold: 0 });
  });
});

describe('kvrNumberText and money', () => {
  it.each([
    [5, '5.0'],
    [-12, '-12.0'],
    [0, '0.0'],
    [1234.5, '1234.5'],
    [0.1, '0.1'],
  ])('%d is written %s', (n, text) => expect(kvrNumberText(n)).toBe(text));

  it.each([
    [1234.567, 1234.57],
    [1.005, 1.01],
    [-1.005, -1.01],
    [0.1 + 0.2, 0.3],
    [-0.001, 0],
  ])('money %d is rounded to %d', (n, rounded) => expect(roundMoney(n)).toBe(rounded));
});

const NW_ROWS = [
  ['1', 'Asset', 'Bank', 'Savings', '1500', '2026-01', '0', '', 'extra cell'],
  ['2', 'Asset', 'Stocks', 'Index fund', '2000', '2026-01', '1', 'Car'],
];
const loadedNw = () => set({ networth: file(NW_HEAD, NW_ROWS, 'nw-hash') });

describe('buildKvrWrites', () => {
  it('sends untouched rows as read and the edited row in the current layout', () => {
    const loaded = loadedNw();
    const data = readKvrData(loaded);
    const edit = saveNwEntry(data, { ...data.nwItems[1], amount: 1234.567 }, data.nwItems[1]);
    expect(buildKvrWrites(loaded, edit)).toEqual([
      {
        base: 'networth',
        header: NW_HEAD,
        expectedHash: 'nw-hash',
        rows: [NW_ROWS[0], ['2', 'Asset', 'Stocks', 'Index fund', '1234.57', '2026-01', '1', 'Car']],
      },
    ]);
  });

  it('writes a new entry after the others with its amount as Kavero reads it', () => {
    const loaded = loadedNw();
    const data = readKvrData(loaded);
    const entry = { id: 99, type: 'Asset', category: 'Gold', description: ' Coins ', amount: 1500, monthYear: '2026-02', isEmergencyFund: false };
    const [write] = buildKvrWrites(loaded, saveNwEntry(data, entry));
    expect(write.rows).toEqual([...NW_ROWS, ['99', 'Asset', 'Gold', ' Coins ', '1500.0', '2026-02', '0', '']]);
  });

  it('keeps rows that repeat an id apart: editing one never writes over the other', () => {
    const rows = [
      ['5', 'Essential', 'Rent', 'Flat', '25000', '2026-01'],
      ['5', 'Essential', 'Food', 'Groceries', '8000', '2026-01'],
    ];
    const loaded = set({ expense: file(HEADERS.expense!, rows, 'e') });
    const data = readKvrData(loaded);
    const edit = saveFlowEntry(data, 'expense', { ...data.expItems[1], description: 'Market' }, data.expItems[1]);
    expect(buildKvrWrites(loaded, edit)[0].rows).toEqual([rows[0], ['5', 'Essential', 'Food', 'Market', '8000.0', '2026-01']]);
    const removed = deleteNwEntry(readKvrData(loadedNw()), readKvrData(loadedNw()).nwItems[0]);
    expect(buildKvrWrites(loadedNw(), removed)[0].rows).toEqual([NW_ROWS[1]]);
  });

  it('rewrites older layouts whole, with goal names in place of goal ids', () => {
    const loaded = set({
      goals: file(HEADERS.goals!, [['7', 'Car', 'x', '100', '0', '', '', '4278426597']], 'g'),
      networth: file([...NW_HEAD.slice(0, 7), 'goalId'], [['1', 'Asset', 'Bank', 'S', '1500', '2026-01', '0', '7']], 'n'),
    });
    const data = readKvrData(loaded);
    const writes = buildKvrWrites(loaded, { data, touched: ['networth', 'goals'] });
    expect(writes[0].rows).toEqual([['1', 'Asset', 'Bank', 'S', '1500.0', '2026-01', '0', 'Car']]);
    expect(writes[1].rows).toEqual([['7', 'Car', '100.0', '0.0', '', '', '4278426597']]);
  });

  it('keeps the planned share of a category the month does not show', () => {
    const loaded = set({ planned: file(['category', 'pct'], [['Gold', '10'], ['Stocks', '90']], 'p') });
    const [write] = buildKvrWrites(loaded, savePlanned(readKvrData(loaded), { Stocks: 60, Bank: 30 }));
    expect(write.rows).toEqual([['Gold', '10.0'], ['Stocks', '60.0'], ['Bank', '30.0']]);
    expect(write.expectedHash).toBe('p');
  });

  it('creates a missing table with the fixed header and sends an emptied one with no rows', () => {
    const loaded = loadedNw();
    const data = readKvrData(loaded);
    const [planned] = buildKvrWrites(loaded, savePlanned(data, { Stocks: 60, Gold: 40 }));
    expect(planned).toEqual({ base: 'planned', header: ['category', 'pct'], rows: [['Stocks', '60.0'], ['Gold', '40.0']], expectedHash: null });
    let edit = deleteNwEntry(data, data.nwItems[0]);
    edit = deleteNwEntry(edit.data, edit.data.nwItems[0]);
    expect(buildKvrWrites(loaded, edit)[0]).toMatchObject({ rows: [], header: NW_HEAD, expectedHash: 'nw-hash' });
  });
});

const GOALS = [['1', 'Car', '100000', '0', '', '', '4278426597']];
const LINKED_NW = [
  ['10', 'Asset', 'Bank', 'A', '30000', '2026-01', '0', 'car'],
  ['11', 'Asset', 'Bank', 'B', '20000', '2026-02', '0', ' Car '],
  ['12', 'Asset', 'Bank', 'C', '5', '2026-02', '0', ''],
];
const goalSet = () => set({ goals: file(HEADERS.goals!, GOALS, 'g'), networth: file(NW_HEAD, LINKED_NW, 'n') });

describe('goal edits', () => {
  it('a rename carries the new name to every linked entry in one write', () => {
    const loaded = goalSet();
    const data = readKvrData(loaded);
    const edit = saveGoal(data, { ...data.goals[0], name: 'Family car' }, data.goals[0]);
    expect(edit.touched).toEqual(['goals', 'networth']);
    const [, nw] = buildKvrWrites(loaded, edit);
    expect(nw.rows.map((r) => r[7])).toEqual(['Family car', 'Family car', '']);
    expect(nw.rows[2]).toBe(LINKED_NW[2]);
  });

  it('a rename in case only keeps the links and touches goals alone', () => {
    const data = readKvrData(goalSet());
    expect(saveGoal(data, { ...data.goals[0], name: 'car' }, data.goals[0]).touched).toEqual(['goals']);
  });

  it('deleting a goal clears the link of its entries', () => {
    const loaded = goalSet();
    const data = readKvrData(loaded);
    const edit = deleteGoal(data, data.goals[0]);
    const [goals, nw] = buildKvrWrites(loaded, edit);
    expect(goals.rows).toEqual([]);
    expect(nw.rows.map((r) => r[7])).toEqual(['', '', '']);
  });
});

describe('account and month edits', () => {
  const accounts = [['1', 'A'], ['2', 'B'], ['3', 'C']];
  const rules = [['20', '1', '2', '100', '5'], ['21', '3', '1', '50', '10'], ['22', '2', '3', '10', '1']];
  const loaded = () =>
    set({ accounts: file(HEADERS.accounts!, accounts, 'a'), transfer_rules: file(HEADERS.transfer_rules!, rules, 't') });

  it('deleting an account removes the rules from and to it in the same save', () => {
    const data = readKvrData(loaded());
    const edit = deleteAccount(data, data.accounts[0]);
    expect(edit.touched).toEqual(['accounts', 'transfer_rules']);
    const [a, t] = buildKvrWrites(loaded(), edit);
    expect(a.rows).toEqual([accounts[1], accounts[2]]);
    expect(t.rows).toEqual([rules[2]]);
    const lone = readKvrData(set({ accounts: file(HEADERS.accounts!, [['9', 'Z']], 'a') }));
    expect(deleteAccount(lone, lone.accounts[0]).touched).toEqual(['accounts']);
  });

  it('copying a month appends copies with fresh ids and the new month', () => {
    const nw = loadedNw();
    const data = readKvrData(nw);
    const edit = copyMonth(data, 'networth', '2026-01', '2026-03', 1);
    const copies = edit.data.nwItems.slice(2);
    expect(copies.map((e) => [e.id, e.monthYear, e.description])).toEqual([
      [3, '2026-03', 'Savings'],
      [4, '2026-03', 'Index fund'],
    ]);
    expect(buildKvrWrites(nw, edit)[0].rows.slice(0, 2)).toEqual(NW_ROWS);
  });

  it('newEntryId steps past ids in use in any table', () => {
    const data: KvrData = { ...readKvrData(loaded()), nwItems: [] };
    expect(newEntryId(data, 0, 20)).toBe(23);
    expect(newEntryId(data, 1, 0)).toBe(4);
  });
});
