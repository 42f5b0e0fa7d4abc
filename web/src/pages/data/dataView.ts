// What the Data page shows, worked out from the loaded rows and the page's
// remembered settings. Everything here is plain data in, plain data out; the
// page memoises each step on what it depends on.
import { formatMonth, formatNumber, monthKey, numberFormatter } from '../../frame/formats';
import type { ExportRow, ExportRowSource, Month } from '../../frame/records';

export const KINDS = [
  { id: 'networth', label: 'Net worth' },
  { id: 'income', label: 'Income' },
  { id: 'expense', label: 'Expense' },
  { id: 'ignored', label: 'Ignored' },
] as const;

export type Kind = (typeof KINDS)[number]['id'];
export type KindFilter = 'all' | Kind;
export type Period = 'month' | 'year' | 'custom';
export type Range = [Month, Month];

export const KIND_FILTERS: readonly KindFilter[] = ['all', ...KINDS.map((k) => k.id)];
export const PERIODS: readonly Period[] = ['month', 'year', 'custom'];

export const kindLabel = (kind: Kind): string => KINDS.find((k) => k.id === kind)!.label;

export interface DataRow extends ExportRow {
  kind: Kind;
}

export const MANUAL_ITEMS_FILE = 'manual-items.yaml';
export const isManual = (row: ExportRow): boolean => row.source?.fileName === MANUAL_ITEMS_FILE;

// A row's account key from its source alone, so that a list's summary,
// which names its rows' sources, gives the keys its rows would.
export function accountKeyOfSource(source: Pick<ExportRowSource, 'fileName' | 'bank' | 'account'> | null): string {
  if (source?.fileName === MANUAL_ITEMS_FILE) return 'manual';
  if (!source) return 'other';
  return `${source.bank ?? ''}|${source.account ?? ''}`;
}

export const accountKeyOf = (row: ExportRow): string => accountKeyOfSource(row.source);

// Distinct keys ordered by their labels (locale text comparison).
export function accountsByLabel(keys: Iterable<string>): string[] {
  const labels = new Map([...new Set(keys)].map((key) => [key, accountLabel(key)]));
  return [...labels.keys()].sort((a, b) => labels.get(a)!.localeCompare(labels.get(b)!));
}

export function accountLabel(key: string): string {
  if (key === 'other') return 'No statement';
  if (key === 'manual') return 'Manual items';
  const cut = key.indexOf('|');
  const bank = cut < 0 ? key : key.slice(0, cut);
  const account = cut < 0 ? '' : key.slice(cut + 1);
  return [bank || 'Unknown bank', account].filter((part) => part !== '').join(' · ');
}

// Tags a list's rows with their kind in place rather than copying them,
// which over tens of thousands of rows is most of the joining; the page does
// it to each list as it arrives, while the others are still on their way.
export function tagRows(list: ExportRow[], kind: Kind): DataRow[] {
  for (const row of list) (row as DataRow).kind = kind;
  return list as DataRow[];
}

const newestFirst = (list: DataRow[]): boolean => {
  for (let i = 1; i < list.length; i++) if (list[i - 1].monthYear < list[i].monthYear) return false;
  return true;
};

// The four lists in kind order, tagged, newest month first; rows of one
// month keep the joined order. The commands answer each list newest month
// first, so the lists are merged, month by month in kind order, which is
// the stable sort of the joined lists without sorting them; a list in
// another order is sorted.
export function joinRows(networth: ExportRow[], income: ExportRow[], expense: ExportRow[], ignored: ExportRow[]) {
  const lists = [
    tagRows(networth, 'networth'),
    tagRows(income, 'income'),
    tagRows(expense, 'expense'),
    tagRows(ignored, 'ignored'),
  ];
  const rows: DataRow[] = [];
  if (!lists.every(newestFirst)) {
    for (const list of lists) for (const row of list) rows.push(row);
    return rows.sort((a, b) => (a.monthYear < b.monthYear ? 1 : a.monthYear > b.monthYear ? -1 : 0));
  }
  const next = lists.map(() => 0);
  for (;;) {
    let month: string | null = null;
    lists.forEach((list, k) => {
      const head = list[next[k]];
      if (head && (month === null || head.monthYear > month)) month = head.monthYear;
    });
    if (month === null) return rows;
    lists.forEach((list, k) => {
      let i = next[k];
      while (i < list.length && list[i].monthYear === month) rows.push(list[i++]);
      next[k] = i;
    });
  }
}

// A row with what filtering needs, worked out once per load: its account key
// and the lower-cased text a search looks in. The search text is made when
// a search first needs it (or, in the page, while it is idle after drawing),
// so opening the page does not wait for the texts of every row.
export interface PreparedRow {
  row: DataRow;
  account: string;
  readonly haystack: string;
}

// The rows of a range of months (every month when `range` is null), in the
// page's order. The page loads the months it shows first and the others
// after, so its rows come as blocks of months, newest first, none of two
// blocks in one month.
export interface RowBlock {
  range: Range | null;
  rows: PreparedRow[];
}

export interface PreparedRows {
  blocks: RowBlock[];
  months: Month[]; // distinct, newest first
  accounts: string[]; // distinct account keys, by label
  total: number; // every row's count, "in database"
}

export const NO_ROWS: PreparedRows = { blocks: [], months: [], accounts: [], total: 0 };

function searchText(row: DataRow, number: (value: number) => string): string {
  const s = row.source;
  return [
    kindLabel(row.kind),
    row.type,
    row.category,
    row.description,
    row.goal ?? '',
    s?.text ?? '',
    s?.bank ?? '',
    s?.account ?? '',
    number(row.amount),
    String(row.amount),
  ]
    .join('\n')
    .toLowerCase();
}

class Prepared implements PreparedRow {
  private text: string | undefined;
  constructor(
    readonly row: DataRow,
    readonly account: string,
    private readonly number: (value: number) => string,
  ) {}
  get haystack(): string {
    if (this.text === undefined) this.text = searchText(this.row, this.number);
    return this.text;
  }
}

export function prepareBlock(rows: DataRow[], range: Range | null): RowBlock {
  const number = numberFormatter();
  const prepared: PreparedRow[] = new Array(rows.length);
  for (let i = 0; i < rows.length; i++) prepared[i] = new Prepared(rows[i], accountKeyOf(rows[i]), number);
  return { range, rows: prepared };
}

// All rows as one block, with the months and accounts worked out from them.
// One pass: rows come newest month first from the join, so each month is
// met in one run and the distinct months are the runs' months; rows in
// another order have theirs sorted.
export function prepareRows(rows: DataRow[]): PreparedRows {
  const block = prepareBlock(rows, null);
  const runs: Month[] = [];
  let newestFirst = true;
  for (const row of rows) {
    const month = row.monthYear;
    const last = runs.length > 0 ? runs[runs.length - 1] : null;
    if (month !== last) {
      if (last !== null && month > last) newestFirst = false;
      runs.push(month);
    }
  }
  const months = newestFirst ? runs : [...new Set(runs)].sort().reverse();
  return { blocks: [block], months, accounts: accountsByLabel(block.rows.map((p) => p.account)), total: rows.length };
}

// Makes the search texts of up to `count` rows from `start` on (counting
// through the blocks in order); the index to go on from, which is the
// number of rows when all are made.
export function prepareSearchTexts(prepared: Pick<PreparedRows, 'blocks'>, start: number, count: number): number {
  let skip = start;
  let left = count;
  for (const block of prepared.blocks) {
    if (skip >= block.rows.length) {
      skip -= block.rows.length;
      continue;
    }
    const end = Math.min(block.rows.length, skip + left);
    for (let i = skip; i < end; i++) void block.rows[i].haystack;
    left -= end - skip;
    skip = 0;
    if (left === 0) return start + count;
  }
  return start + count - left;
}

export const searchTerm = (text: string): string => text.trim().toLowerCase();

const MONTH_TEXT = /^\d{4}-\d{2}$/;
export const isMonthText = (text: string): boolean => MONTH_TEXT.test(text);

export function effectiveMonth(stored: string, dataMonths: Month[], now: Date): Month {
  if (isMonthText(stored)) return stored;
  return dataMonths[0] ?? monthKey(now);
}

export const effectiveAccount = (stored: string, accounts: string[]): string =>
  stored === 'all' || accounts.includes(stored) ? stored : 'all';

// Calendar arithmetic on "YYYY-MM" texts, across year ends.
export function addMonths(month: Month, delta: number): Month {
  const [year, m] = month.split('-').map(Number);
  return monthKey(new Date(year, m - 1 + delta, 1));
}

export function periodRange(period: Period, month: Month, custom: [string, string]): Range {
  if (period === 'month') return [month, month];
  if (period === 'year') return [`${month.slice(0, 4)}-01`, `${month.slice(0, 4)}-12`];
  const [a, b] = custom;
  return a <= b ? [a, b] : [b, a];
}

export function periodLabel(period: Period, [from, to]: Range): string {
  if (period === 'month') return formatMonth(from);
  if (period === 'year') return from.slice(0, 4);
  return from === to ? formatMonth(from) : `${formatMonth(from)} – ${formatMonth(to)}`;
}

export const inRange = (month: string, [from, to]: Range): boolean => from <= month && month <= to;

// The months the custom range offers: those with data and the two chosen.
export const customMonths = (dataMonths: Month[], custom: [string, string]): Month[] =>
  [...new Set([...dataMonths, ...custom])].sort().reverse();

export interface Filters {
  kind: KindFilter;
  account: string; // effective
  range: Range;
  term: string; // trimmed, lower-cased
}

// The rows of every kind that a search found, in the page's order. A term
// that holds the one before (a key typed at the end, say) can only find
// rows the one before found, so the next search looks among those alone.
export interface Search {
  blocks: RowBlock[];
  account: string;
  term: string;
  found: PreparedRow[];
}

export interface Listing {
  table: DataRow[];
  counts: Record<KindFilter, number>;
  search: Search | null;
}

const overlaps = (block: RowBlock, [from, to]: Range): boolean =>
  block.range === null || (block.range[0] <= to && from <= block.range[1]);

// The blocks that hold rows of the range: a block of other months adds none.
export const blocksOf = (prepared: PreparedRows, range: Range): RowBlock[] =>
  prepared.blocks.filter((block) => overlaps(block, range));

function search(prepared: PreparedRows, account: string, term: string, before: Search | null): Search {
  const found: PreparedRow[] = [];
  const within = (p: PreparedRow) => (account === 'all' || p.account === account) && p.haystack.includes(term);
  if (before && before.blocks === prepared.blocks && before.account === account && term.includes(before.term)) {
    for (const p of before.found) if (p.haystack.includes(term)) found.push(p);
  } else {
    for (const block of prepared.blocks) for (const p of block.rows) if (within(p)) found.push(p);
  }
  return { blocks: prepared.blocks, account, term, found };
}

// With a search term the period does not apply: a search covers all years.
export function listRows(prepared: PreparedRows, f: Filters, before: Search | null = null): Listing {
  const counts: Record<KindFilter, number> = { all: 0, networth: 0, income: 0, expense: 0, ignored: 0 };
  const table: DataRow[] = [];
  const take = (p: PreparedRow) => {
    counts.all++;
    counts[p.row.kind]++;
    if (f.kind === 'all' || f.kind === p.row.kind) table.push(p.row);
  };
  if (f.term) {
    const found = search(prepared, f.account, f.term, before);
    // A search of the whole store can find most of its rows: counted in
    // plain numbers, in one loop.
    let networth = 0;
    let income = 0;
    let expense = 0;
    let ignored = 0;
    for (const p of found.found) {
      const kind = p.row.kind;
      if (kind === 'networth') networth++;
      else if (kind === 'income') income++;
      else if (kind === 'expense') expense++;
      else ignored++;
      if (f.kind === 'all' || f.kind === kind) table.push(p.row);
    }
    Object.assign(counts, { all: found.found.length, networth, income, expense, ignored });
    return { table, counts, search: found };
  }
  for (const block of blocksOf(prepared, f.range)) {
    for (const p of block.rows) {
      if ((f.account === 'all' || p.account === f.account) && inRange(p.row.monthYear, f.range)) take(p);
    }
  }
  return { table, counts, search: null };
}

export interface Tiles {
  netWorthMonth: Month | null;
  netWorth: number;
  emergencyFund: number;
  income: number;
  expenses: number;
}

// The tiles follow the account and the period, never the search or the kind.
// One pass over the rows: the sums add in the rows' order, as the net worth
// of the latest month does.
export function tilesOf(prepared: PreparedRows, account: string, range: Range): Tiles {
  let income = 0;
  let expenses = 0;
  let netWorthMonth: Month | null = null;
  const networth: DataRow[] = [];
  for (const block of blocksOf(prepared, range)) {
    for (const p of block.rows) {
      if ((account !== 'all' && p.account !== account) || !inRange(p.row.monthYear, range)) continue;
      const r = p.row;
      if (r.kind === 'income') income += r.amount;
      else if (r.kind === 'expense') expenses += r.amount;
      else if (r.kind === 'networth') {
        networth.push(r);
        if (netWorthMonth === null || r.monthYear > netWorthMonth) netWorthMonth = r.monthYear;
      }
    }
  }
  const sum = (list: DataRow[]) => list.reduce((total, r) => total + r.amount, 0);
  const latest = networth.filter((r) => r.monthYear === netWorthMonth);
  const assets = latest.filter((r) => r.type === 'Asset');
  return {
    netWorthMonth,
    netWorth: sum(assets) - sum(latest.filter((r) => r.type === 'Liability')),
    emergencyFund: sum(assets.filter((r) => r.isEmergencyFund)),
    income,
    expenses,
  };
}

// One entry per unclassified transaction, so this counts transactions.
export const unclassifiedCount = (months: Month[], range: Range): number =>
  months.filter((m) => inRange(m, range)).length;

export function noRowsText(term: string, kind: KindFilter, label: string, account: string): string {
  if (term) return 'No rows match the search.';
  const what = kind === 'all' ? '' : `${kindLabel(kind).toLowerCase()} `;
  const whose = account === 'all' ? '' : ` for ${accountLabel(account)}`;
  return `No ${what}rows in ${label}${whose}.`;
}

export const countText = (shown: number, all: number): string =>
  `${shown} row${shown === 1 ? '' : 's'} · ${all} in database`;

// A rule's month moves a row away from its statement date's month.
export const movedByRule = (row: ExportRow): boolean => !!row.source?.date && !row.source.date.startsWith(row.monthYear);

// The emergency fund and goal belong to net worth assets only.
export const isAssetRow = (row: DataRow): boolean => row.kind === 'networth' && row.type === 'Asset';

// The parts of a statement link's text, shown joined by " · ".
export function sourceLinkParts(row: ExportRow): string[] {
  const s = row.source!;
  return [s.bank ?? '', s.month ? formatMonth(s.month) : '', s.account ?? ''].filter((part) => part !== '');
}

// ---- the CSV file ----

export function csvFileName(kind: KindFilter, [from, to]: Range): string {
  return `${kind === 'all' ? 'data' : kind}-${from}${to !== from ? `-to-${to}` : ''}.csv`;
}

export const CSV_COLUMNS = [
  'kind',
  'id',
  'type',
  'category',
  'description',
  'amount',
  'date',
  'monthYear',
  'isEmergencyFund',
  'goal',
  'bank',
  'statementMonth',
  'account',
  'statement',
  'rule',
] as const;

// A carriage return is quoted as well as a line feed: unquoted, a reader
// would end the record there.
export function csvField(value: string): string {
  return /[",\n\r]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value;
}

export function csvText(rows: DataRow[]): string {
  const line = (fields: string[]) => fields.map(csvField).join(',') + '\n';
  let text = line([...CSV_COLUMNS]);
  for (const r of rows) {
    const s = r.source;
    const networth = r.kind === 'networth';
    text += line([
      r.kind,
      String(r.id),
      r.type,
      r.category,
      r.description,
      r.amount.toFixed(2),
      s?.date ?? '',
      r.monthYear,
      networth ? (r.isEmergencyFund ? '1' : '0') : '',
      networth ? (r.goal ?? '') : '',
      s?.bank ?? '',
      s?.month ?? '',
      s?.account ?? '',
      s?.fileName ?? '',
      s?.rule ?? '',
    ]);
  }
  return text;
}

// ---- the request handed to the Rules page's AI tab ----

export function changeCategoryRequest(row: DataRow): string {
  const what = row.kind === 'networth' || row.type === 'Balance' ? 'balance' : 'transaction';
  const text = row.source?.text || row.description;
  const rule = row.source?.rule ? ` (rule ${row.source.rule})` : '';
  const now = (row.kind === 'ignored' ? 'ignored (kind: ignore)' : `${row.type} · ${row.category}`) + rule;
  return [
    `Change how this ${what} is classified:`,
    `- Statement text: ${text}`,
    `- Amount: ${formatNumber(row.amount)} (${row.monthYear})`,
    `- Now: ${now}`,
    '- Should be: <write the type, category, subcategory and a short description here>',
    'Match the stable part of the text (e.g. the merchant), not reference numbers, so similar rows are classified the same way.',
  ].join('\n');
}
