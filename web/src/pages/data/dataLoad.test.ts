import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ExportRow, ExportRowSource, RowListSummary } from '../../frame/records';
import { MemoryStorage } from '../../frame/testStorage';
import { nearestFirst, RowLoad, storeSummary, untakenRanges, type ListCalls, type LoadOptions, type SearchRows } from './dataLoad';
import {
  inRange,
  joinRows,
  KIND_FILTERS,
  KINDS,
  listRows,
  partListing,
  prepareRows,
  tagRows,
  type DataRow,
  type Kind,
  type KindFilter,
  type PreparedRows,
  type Range,
} from './dataView';

beforeEach(() => vi.stubGlobal('localStorage', new MemoryStorage()));

const source = (statementId: number, bank: string | null, account: string | null): ExportRowSource => ({
  statementId,
  fileName: statementId === 9 ? 'manual-items.yaml' : `Mail - ${bank} - ${statementId}.pdf`,
  rule: null,
  text: `text ${statementId}`,
  bank,
  month: '2026-10',
  account,
  date: '2026-10-01',
});

let next = 1;
const row = (monthYear: string, over: Partial<ExportRow> = {}): ExportRow => ({
  id: next,
  sourceId: `r${next++}`,
  type: 'Essential',
  category: 'Food',
  description: `row ${next}`,
  amount: next,
  monthYear,
  isEmergencyFund: false,
  goal: null,
  account: null,
  source: source(1, 'HDFC', '1234'),
  ...over,
});

type Store = Record<Kind, ExportRow[]>;

const foundIn = (store: Store, kind: Kind, term: string): ExportRow[] => {
  const all = prepareRows(tagRows(store[kind].map((r) => ({ ...r })), kind));
  return listRows(all, { kind: 'all', account: 'all', range: ['', ''], term }).table.slice();
};

// A store of every list over the months given (newest first), `each` rows a
// month and list, from two banks and the manual items.
function storeOf(months: string[], each: number): Store {
  const sources = [source(1, 'HDFC', '1234'), source(2, 'SBI', null), source(9, null, null)];
  const store = {} as Store;
  for (const { id } of KINDS) {
    store[id] = months.flatMap((m) =>
      Array.from({ length: each }, (_, i) => row(m, { description: `${id} ${m} ${i}`, source: sources[i % 3] })),
    );
  }
  return store;
}

const summaryOf = (rows: ExportRow[]): RowListSummary => {
  const months = new Map<string, number>();
  for (const r of rows) months.set(r.monthYear, (months.get(r.monthYear) ?? 0) + 1);
  const sources = new Map(rows.filter((r) => r.source).map((r) => [r.source!.statementId, r.source!]));
  return {
    months: [...months].map(([month, n]) => ({ month, rows: n })),
    sources: [...sources.values()].map(({ statementId, fileName, bank, account }) => ({ statementId, fileName, bank, account })),
    rowsWithoutSource: rows.some((r) => !r.source),
  };
};

// The row commands over a store, each answer held until `answer` lets it go.
function fakeCalls(store: Store, summaries = store) {
  const log: string[] = [];
  const held: (() => void)[] = [];
  const later = <T,>(make: () => T, failure?: unknown) =>
    new Promise<T>((resolve, reject) => held.push(() => (failure === undefined ? resolve(make()) : reject(failure))));
  const failing = new Map<string, unknown>();
  const calls: ListCalls = {
    summary: (kind) => {
      log.push(`summary ${kind}`);
      return later(() => summaryOf(summaries[kind]), failing.get(`summary ${kind}`));
    },
    rows: (kind, range) => {
      const name = `rows ${kind} ${range ? range.join('..') : 'all'}`;
      log.push(name);
      return later(() => store[kind].filter((r) => !range || inRange(r.monthYear, range)), failing.get(name));
    },
    // The page's own search over the list's every row, as the store makes it.
    found: (kind, term, limit) => {
      log.push(`found rows ${kind} ${term} ${limit}`);
      return later(() => foundIn(store, kind, term).slice(0, limit ?? undefined));
    },
    foundSummary: (kind, term) => {
      log.push(`found summary ${kind} ${term}`);
      return later(() => summaryOf(foundIn(store, kind, term)));
    },
  };
  const answer = async () => {
    while (held.length) held.shift()!();
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  };
  return { calls, log, answer, failing };
}

function loader(calls: ListCalls, over: Partial<LoadOptions> = {}) {
  const changed = vi.fn();
  const load = new RowLoad(calls, changed, { chunkRows: 12, wholeStore: 0, textSlice: 5, searchRows: 400, ...over });
  return { load, changed, frame: () => load.drawn() };
}

const MONTHS = ['2026-12', '2026-11', '2026-10', '2026-09', '2026-08', '2026-07', '2026-06', '2026-05'];
const wholeJoin = (store: Store) => joinRows(...(KINDS.map(({ id }) => [...store[id]]) as [ExportRow[], ExportRow[], ExportRow[], ExportRow[]]));
const keys = (prepared: PreparedRows | null) => prepared?.blocks.flatMap((b) => b.rows.map((p) => `${p.row.kind}:${p.row.sourceId}`));

describe('the store summary', () => {
  it('gives every list months once, newest first, the accounts by label and the count', () => {
    const lists = {
      networth: { months: [{ month: '2026-10', rows: 2 }], sources: [source(1, 'HDFC', '1234')], rowsWithoutSource: true },
      income: { months: [{ month: '2026-12', rows: 1 }, { month: '2026-10', rows: 3 }], sources: [source(9, null, null)], rowsWithoutSource: false },
      expense: { months: [{ month: '2025-01', rows: 4 }], sources: [source(2, 'SBI', null), source(1, 'HDFC', '1234')], rowsWithoutSource: false },
      ignored: { months: [], sources: [], rowsWithoutSource: false },
    };
    const summary = storeSummary(lists);
    expect(summary.months).toEqual(['2026-12', '2026-10', '2025-01']);
    expect(summary.total).toBe(10);
    expect(summary.accounts).toEqual(['HDFC|1234', 'manual', 'other', 'SBI|']);
    expect(summary.rows.income.get('2026-10')).toBe(3);
  });

  it('cuts the untaken months into runs of at most so many rows, never across a taken range', () => {
    const summary = storeSummary(Object.fromEntries(KINDS.map(({ id }) => [id, summaryOf(storeOf(MONTHS, 1)[id])])) as never);
    // Four rows a month (one a list).
    expect(untakenRanges(summary, [['2026-10', '2026-10']], 8)).toEqual([
      ['2026-11', '2026-12'],
      ['2026-08', '2026-09'],
      ['2026-06', '2026-07'],
      ['2026-05', '2026-05'],
    ]);
    // A taken month with no rows still parts the runs on either side.
    expect(untakenRanges(summary, [['2026-08-x', '2026-08-x']], 100)).toEqual([
      ['2026-09', '2026-12'],
      ['2026-05', '2026-08'],
    ]);
    expect(untakenRanges(summary, [], 3)).toHaveLength(8);
    // The months shown make runs of their own.
    expect(untakenRanges(summary, [], 100, ['2026-09', '2026-10'])).toEqual([
      ['2026-11', '2026-12'],
      ['2026-09', '2026-10'],
      ['2026-05', '2026-08'],
    ]);
    const ranges = untakenRanges(summary, [['2026-10', '2026-10']], 4);
    expect(nearestFirst(summary, ranges, ['2026-10', '2026-10']).slice(0, 4)).toEqual([
      ['2026-11', '2026-11'],
      ['2026-09', '2026-09'],
      ['2026-12', '2026-12'],
      ['2026-08', '2026-08'],
    ]);
  });
});

describe('loading the rows', () => {
  it('joins the lists in kind order whatever order they answer in', async () => {
    const store = storeOf(['2026-10'], 2);
    const delays: Record<Kind, number> = { networth: 30, income: 0, expense: 15, ignored: 5 };
    const later = <T,>(value: T, ms: number) => new Promise<T>((resolve) => setTimeout(() => resolve(value), ms));
    const { load } = loader(
      {
        summary: (kind) => later(summaryOf(store[kind]), delays[kind]),
        rows: (kind) => later(store[kind], delays[kind]),
        found: () => Promise.reject(new Error('no search here')),
        foundSummary: () => Promise.reject(new Error('no search here')),
      },
      { wholeStore: 1000 },
    );
    load.start();
    load.want(['2026-10', '2026-10']);
    await vi.waitFor(() => expect(load.rowsFor(['2026-10', '2026-10'])).not.toBeNull());
    expect(keys(load.rowsFor(['2026-10', '2026-10']))).toEqual(keys(prepareRows(wholeJoin(store))));
    load.stop();
  });

  it('fails as a whole when one list fails, with its message', async () => {
    const store = storeOf(MONTHS, 2);
    const fake = fakeCalls(store);
    fake.failing.set('rows expense 2026-10..2026-10', 'database: disk I/O error');
    const { load, changed } = loader(fake.calls);
    load.start();
    load.want(['2026-10', '2026-10']);
    await fake.answer();
    expect(load.error).toBe('database: disk I/O error');
    expect(load.rowsFor(['2026-10', '2026-10'])).toEqual({ blocks: [], months: [], accounts: [], total: 0 });
    expect(changed).toHaveBeenCalled();
  });

  it('loads a small store whole before it shows any of it', async () => {
    const store = storeOf(MONTHS, 1);
    const fake = fakeCalls(store);
    const { load } = loader(fake.calls, { wholeStore: 100, chunkRows: 8 });
    load.start();
    load.want(['2026-10', '2026-10']);
    await fake.answer();
    expect(load.rowsFor(['2026-10', '2026-10'])).toBeNull();
    while (fake.log.length < 4 * 5 + 4) await fake.answer();
    await fake.answer();
    const rows = load.rowsFor(['2026-10', '2026-10'])!;
    expect(keys(rows)).toEqual(keys(prepareRows(wholeJoin(store))));
    expect(rows.total).toBe(32);
    expect(rows.months).toEqual(MONTHS);
  });

  it('shows a large store’s period first, and once it is drawn loads the other months one range at a time, nearest first', async () => {
    const store = storeOf(MONTHS, 3);
    const fake = fakeCalls(store);
    const { load, frame } = loader(fake.calls);
    load.start();
    load.want(['2026-10', '2026-10']);
    // The period's rows are asked for beside the summaries.
    expect(fake.log.filter((c) => c.startsWith('rows'))).toEqual(KINDS.map(({ id }) => `rows ${id} 2026-10..2026-10`));
    await fake.answer();
    const first = load.rowsFor(['2026-10', '2026-10'])!;
    expect(first.total).toBe(96);
    expect(first.accounts).toEqual(['HDFC|1234', 'manual', 'SBI|']);
    const listing = listRows(first, { kind: 'all', account: 'all', range: ['2026-10', '2026-10'], term: '' });
    expect(listing.table.length).toBe(12);
    expect(load.rowsFor('all')).toBeNull();
    expect(load.rowsFor(['2026-11', '2026-11'])).toBeNull();
    const asked = fake.log.length;
    await fake.answer();
    expect(fake.log).toHaveLength(asked);

    frame();
    expect(fake.log.slice(asked)).toEqual(KINDS.map(({ id }) => `rows ${id} 2026-11..2026-11`));
    const order: string[] = [];
    while (load.rowsFor('all') === null) {
      const before = fake.log.length;
      await fake.answer();
      const range = fake.log[before]?.split(' ')[2];
      if (range) order.push(range);
    }
    expect(order).toEqual([
      '2026-09..2026-09',
      '2026-12..2026-12',
      '2026-08..2026-08',
      '2026-07..2026-07',
      '2026-06..2026-06',
      '2026-05..2026-05',
    ]);
    expect(keys(load.rowsFor('all'))).toEqual(keys(prepareRows(wholeJoin(store))));
  });

  it('asks at once for months the page steps to, and for every month, two larger ranges at a time, for a search', async () => {
    const store = storeOf(MONTHS, 3);
    const fake = fakeCalls(store);
    const { load } = loader(fake.calls);
    load.start();
    load.want(['2026-12', '2026-12']);
    await fake.answer();
    const asked = fake.log.length;
    load.want(['2026-06', '2026-06']);
    expect(fake.log.slice(asked)).toEqual(KINDS.map(({ id }) => `rows ${id} 2026-06..2026-06`));
    await fake.answer();
    expect(load.rowsFor(['2026-06', '2026-06'])).not.toBeNull();

    const before = fake.log.length;
    load.want('all');
    // Four times as many rows a range as after the first screen.
    expect(fake.log.slice(before)).toEqual([
      ...KINDS.map(({ id }) => `rows ${id} 2026-08..2026-11`),
      ...KINDS.map(({ id }) => `rows ${id} 2026-07..2026-07`),
    ]);
    while (load.rowsFor('all') === null) await fake.answer();
    expect(keys(load.rowsFor('all'))).toEqual(keys(prepareRows(wholeJoin(store))));
  });

  it('asks for the months the page expects beside the summaries, and for those it needs once they are known', async () => {
    for (const [expected, asked] of [
      ['2026-12', []],
      ['2027-01', KINDS.map(({ id }) => `rows ${id} 2026-12..2026-12`)],
    ] as const) {
      const fake = fakeCalls(storeOf(MONTHS, 3));
      const { load } = loader(fake.calls);
      load.start();
      load.expect([expected, expected]);
      expect(fake.log.slice(4)).toEqual(KINDS.map(({ id }) => `rows ${id} ${expected}..${expected}`));
      await fake.answer();
      load.want(['2026-12', '2026-12']);
      expect(fake.log.slice(8)).toEqual(asked);
      await fake.answer();
      expect(load.rowsFor(['2026-12', '2026-12'])?.blocks.flatMap((b) => b.rows)).toHaveLength(12);
    }
  });

  it('asks a list only for months it has rows in', async () => {
    const store = storeOf(MONTHS, 3);
    store.networth = store.networth.filter((r) => r.monthYear === '2026-05');
    const fake = fakeCalls(store);
    const { load } = loader(fake.calls);
    load.start();
    await fake.answer();
    load.want(['2026-10', '2026-10']);
    expect(fake.log.filter((c) => c.startsWith('rows'))).toEqual(
      KINDS.filter(({ id }) => id !== 'networth').map(({ id }) => `rows ${id} 2026-10..2026-10`),
    );
  });

  it('loads every list whole once more when the months’ rows do not add up to the summaries', async () => {
    const store = storeOf(MONTHS, 2);
    // The summary counts one income row fewer in each of two months.
    const stale = { ...store, income: store.income.filter((_, i) => i !== 0 && i !== 2) };
    const fake = fakeCalls(store, stale);
    const { load } = loader(fake.calls, { wholeStore: 1000 });
    load.start();
    load.want(['2026-10', '2026-10']);
    while (!fake.log.includes('rows income all')) await fake.answer();
    await fake.answer();
    const rows = load.rowsFor(['2026-10', '2026-10'])!;
    expect(rows.total).toBe(64);
    expect(keys(rows)).toEqual(keys(prepareRows(wholeJoin(store))));
  });

  it('asks for nothing more once stopped', async () => {
    const fake = fakeCalls(storeOf(MONTHS, 3));
    const { load, changed, frame } = loader(fake.calls);
    load.start();
    load.want(['2026-10', '2026-10']);
    load.stop();
    await fake.answer();
    frame();
    expect(fake.log).toHaveLength(8);
    expect(changed).not.toHaveBeenCalled();
    expect(load.rowsFor(['2026-10', '2026-10'])).toBeNull();
  });

  it('finds the same rows across the loaded months as over the whole store, term after term', async () => {
    const store = storeOf(MONTHS, 3);
    const fake = fakeCalls(store);
    const { load, frame } = loader(fake.calls);
    load.start();
    load.want('all');
    frame();
    while (load.rowsFor('all') === null) await fake.answer();
    const whole = prepareRows(wholeJoin(store));
    let before = null;
    for (const term of ['e', 'ex', 'expense 2026-1', 'expense 2026-10 1', 'income', 'zzz']) {
      for (const account of ['all', 'SBI|']) {
        const f = { kind: 'all' as const, account, range: ['2026-10', '2026-10'] as Range, term };
        const found = listRows(load.rowsFor('all')!, f, before);
        expect(found.table.slice()).toEqual(listRows(whole, f).table.slice());
        expect(found.counts).toEqual(listRows(whole, f).counts);
        if (account === 'all') before = found.search;
      }
    }
  });
});

describe('a search before every month is loaded', () => {
  const filters = (term: string, kind: KindFilter = 'all') => ({ kind, account: 'all', range: ['2026-12', '2026-12'] as Range, term });
  const keysOf = (rows: DataRow[]) => rows.map((r) => `${r.kind}:${r.sourceId}`);
  // What the page lists from what the loader gives it.
  const listed = (found: SearchRows | null, term: string, kind: KindFilter = 'all') => {
    if (!found) return null;
    const listing = listRows(found.rows, filters(term, kind));
    return found.part ? partListing(listing, kind, found.part.counts, found.part.shown) : listing;
  };
  const asked = (log: string[]) => log.filter((l) => l.startsWith('found'));

  it('finds what a search of every row finds, from the store, the period loading beside it', async () => {
    const store = storeOf(MONTHS, 3);
    const whole = prepareRows(wholeJoin(store));
    const { calls, log, answer } = fakeCalls(store);
    const { load } = loader(calls, { searchRows: 100 });
    load.start();
    load.want(['2026-12', '2026-12']);
    load.search('expense 2026-0', 20);
    expect(load.rowsForSearch('expense 2026-0', false)).toBeNull();
    await answer();
    await answer();
    expect(load.rowsFor(['2026-12', '2026-12'])).not.toBeNull();
    const found = load.rowsForSearch('expense 2026-0', false);
    expect(found?.part).toBeNull();
    expect(keysOf(listed(found, 'expense 2026-0')!.table.slice())).toEqual(keysOf(listRows(whole, filters('expense 2026-0')).table.slice()));
    expect(log.some((l) => l.endsWith(' all'))).toBe(false);
    // A longer term is looked for among the rows found: the store is not asked again.
    load.search('expense 2026-05 1', 20);
    expect(keysOf(listed(load.rowsForSearch('expense 2026-05 1', false), 'expense 2026-05 1')!.table.slice())).toEqual(
      keysOf(listRows(whole, filters('expense 2026-05 1')).table.slice()),
    );
    // Each list gave fewer rows than asked for: none is counted after.
    expect(asked(log)).toHaveLength(4);
    load.search('income', 20);
    expect(load.rowsForSearch('income', false)).toBeNull();
    expect(asked(log)).toHaveLength(8);
  });

  it('counts every row found while it holds only the first, and asks for more, or all, as the page needs them', async () => {
    // More expense rows a month than are asked for: the next month's rows of
    // the other lists must not be shown before that month's last expenses.
    const store = { ...storeOf(MONTHS, 3), expense: storeOf(MONTHS, 7).expense };
    const whole = prepareRows(wholeJoin(store));
    const { calls, log, answer } = fakeCalls(store);
    const { load } = loader(calls, { searchRows: 4 });
    load.start();
    load.want(['2026-12', '2026-12']);
    load.search('2026-', 3);
    await answer();
    // The first rows come before the counts of the lists that had more.
    const first = load.rowsForSearch('2026-', false);
    expect(first?.part?.counts).toBeNull();
    const early = listed(first, '2026-')!.table.slice();
    expect(early.length).toBeGreaterThanOrEqual(6);
    expect(keysOf(early)).toEqual(keysOf(listRows(whole, filters('2026-')).table.slice(0, early.length)));
    expect(asked(log).filter((l) => l.startsWith('found summary'))).toHaveLength(4);
    await answer();
    const found = load.rowsForSearch('2026-', false);
    expect(found?.part?.counts).not.toBeNull();
    for (const kind of KIND_FILTERS) {
      const page = listed(found, '2026-', kind)!;
      const all = listRows(whole, filters('2026-', kind));
      expect(page.counts).toEqual(all.counts);
      expect(page.table.length).toBe(all.table.length);
      // The rows it can draw are the first of all, at least as many as shown.
      const drawable = page.table.slice();
      expect(drawable.length).toBeGreaterThanOrEqual(Math.min(6, all.table.length));
      expect(keysOf(drawable)).toEqual(keysOf(all.table.slice(0, drawable.length)));
    }
    expect(asked(log)).toContain('found rows expense 2026- 6');
    // Show more asks for more rows; one account and the CSV file for every row.
    load.search('2026-', 6);
    expect(asked(log)).toHaveLength(8);
    expect(asked(log).filter((l) => l.startsWith('found rows'))).toHaveLength(4);
    load.search('2026-', 10);
    await answer();
    expect(asked(log)).toContain('found rows expense 2026- 20');
    expect(load.rowsForSearch('2026-', true)).toBeNull();
    const every = load.everyFound('2026-');
    await answer();
    await answer();
    expect(asked(log)).toContain('found rows expense 2026- null');
    expect(keysOf(listRows(await every, filters('2026-')).table.slice())).toEqual(keysOf(listRows(whole, filters('2026-')).table.slice()));
    expect(load.rowsForSearch('2026-', true)?.part).toBeNull();
  });

  it('asks for one search at a time, the newest typed once the one asked for has come', async () => {
    const store = storeOf(MONTHS, 3);
    const { calls, log, answer } = fakeCalls(store);
    const { load } = loader(calls, { searchRows: 4 });
    load.start();
    load.want(['2026-12', '2026-12']);
    for (const term of ['r', 'ro', 'row']) load.search(term, 3);
    const listsAsked = () => asked(log).filter((l) => l.startsWith('found rows')).map((l) => l.split(' ')[3]);
    expect(listsAsked()).toEqual(Array(4).fill('r'));
    await answer();
    await answer();
    expect(listsAsked()).toEqual([...Array(4).fill('r'), ...Array(4).fill('row')]);
    expect(load.rowsForSearch('row', false)).not.toBeNull();
  });
});
