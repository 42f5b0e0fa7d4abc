// What the Data page shows, worked out from the loaded rows and the page's
// remembered settings. Everything here is plain data in, plain data out; the
// page memoises each step on what it depends on.
import { formatCount, formatMonth, formatNumber, monthKey, numberFormatter, plural } from '../../frame/formats';
import type { ExportRow, ExportRowSource, Month } from '../../frame/records';
import { TextRuns } from './textRuns';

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

// A row with what filtering needs, worked out once per load: its account key.
export interface PreparedRow {
  row: DataRow;
  account: string;
}

// The rows of a range of months (every month when `range` is null), in the
// page's order. The page loads the months it shows first and the others
// after, so its rows come as blocks of months, newest first, none of two
// blocks in one month. The rows' lower-cased search texts are made when a
// search first needs them (or, in the page, while it is idle after
// drawing), so opening the page does not wait for the texts of every row.
export interface RowBlock {
  range: Range | null;
  rows: PreparedRow[];
  kinds: Uint8Array; // each row's kind, as its place in KINDS
  texts: TextRuns; // the search texts of the rows up to `texts.made`
  number: (value: number) => string; // the amounts' format in the texts
}

export interface PreparedRows {
  blocks: RowBlock[];
  months: Month[]; // distinct, newest first
  accounts: string[]; // distinct account keys, by label
  total: number; // every row's count, "in database"
}

export const NO_ROWS: PreparedRows = { blocks: [], months: [], accounts: [], total: 0 };

const KIND_CODE: Record<Kind, number> = { networth: 0, income: 1, expense: 2, ignored: 3 };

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

export function prepareBlock(rows: DataRow[], range: Range | null): RowBlock {
  const prepared: PreparedRow[] = new Array(rows.length);
  const kinds = new Uint8Array(rows.length);
  for (let i = 0; i < rows.length; i++) {
    prepared[i] = { row: rows[i], account: accountKeyOf(rows[i]) };
    kinds[i] = KIND_CODE[rows[i].kind];
  }
  return { range, rows: prepared, kinds, texts: new TextRuns(), number: numberFormatter() };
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

// Makes the search texts of a block's rows up to `end`.
function makeTexts(block: RowBlock, end: number): void {
  const from = block.texts.made;
  if (end <= from) return;
  const texts: string[] = new Array(end - from);
  for (let i = from; i < end; i++) texts[i - from] = searchText(block.rows[i].row, block.number);
  block.texts.add(texts);
}

// Makes the search texts of up to `count` rows from `start` on (counting
// through the blocks in order), and of any row before them in their blocks
// still without one; the index to go on from, which is the number of rows
// when all are made.
export function prepareSearchTexts(prepared: Pick<PreparedRows, 'blocks'>, start: number, count: number): number {
  const end = start + count;
  let first = 0;
  for (const block of prepared.blocks) {
    const rows = block.rows.length;
    if (first < end && start < first + rows) makeTexts(block, Math.min(rows, end - first));
    first += rows;
  }
  return Math.min(end, first);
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

// The rows of every kind that a search found, in the page's order, by
// their places counted through the blocks. A term that holds the one before
// (a key typed at the end, say) can only find rows the one before found, so
// when those are few the next search looks among those alone.
export interface Search {
  blocks: RowBlock[];
  account: string;
  term: string;
  found: Int32Array;
  firsts: Int32Array; // each block's first place, and the number of rows
}

// The rows a listing shows, in order. A search's are made into a list only
// as far as they are asked for: the page draws a screenful at a time, while
// a search of the whole store can find most of its rows.
export interface TableRows {
  readonly length: number;
  slice(start?: number, end?: number): DataRow[];
}

export interface Listing {
  table: TableRows;
  counts: Record<KindFilter, number>;
  search: Search | null;
}

class FoundRows implements TableRows {
  constructor(
    private readonly blocks: RowBlock[],
    private readonly firsts: Int32Array,
    private readonly places: Int32Array,
  ) {}

  get length(): number {
    return this.places.length;
  }

  slice(start = 0, end = this.places.length): DataRow[] {
    const rows: DataRow[] = [];
    let b = 0;
    for (let i = Math.max(0, start); i < Math.min(end, this.places.length); i++) {
      const place = this.places[i];
      while (this.firsts[b + 1] <= place) b++;
      rows.push(this.blocks[b].rows[place - this.firsts[b]].row);
    }
    return rows;
  }
}

// How many of the rows drawn begin the new table as well.
export function rowsKept(drawn: DataRow[], rows: TableRows): number {
  const next = rows.slice(0, drawn.length);
  let kept = 0;
  while (kept < next.length && next[kept] === drawn[kept]) kept++;
  return kept;
}

const overlaps = (block: RowBlock, [from, to]: Range): boolean =>
  block.range === null || (block.range[0] <= to && from <= block.range[1]);

// The blocks that hold rows of the range: a block of other months adds none.
export const blocksOf = (prepared: PreparedRows, range: Range): RowBlock[] =>
  prepared.blocks.filter((block) => overlaps(block, range));

function firstsOf(blocks: RowBlock[]): Int32Array {
  const firsts = new Int32Array(blocks.length + 1);
  blocks.forEach((block, b) => (firsts[b + 1] = firsts[b] + block.rows.length));
  return firsts;
}

// Keeps, in place, the places whose rows pass `keep`; the count kept.
function keepPlaces(
  places: Int32Array,
  count: number,
  firsts: Int32Array,
  keep: (block: number, index: number) => boolean,
): number {
  let kept = 0;
  let b = 0;
  for (let i = 0; i < count; i++) {
    const place = places[i];
    while (firsts[b + 1] <= place) b++;
    if (keep(b, place - firsts[b])) places[kept++] = place;
  }
  return kept;
}

function search(prepared: PreparedRows, account: string, term: string, before: Search | null): Search {
  const blocks = prepared.blocks;
  const firsts = firstsOf(blocks);
  const total = firsts[blocks.length];
  if (
    before &&
    before.blocks === blocks &&
    before.account === account &&
    term.includes(before.term) &&
    before.found.length * 8 <= total
  ) {
    const found = before.found.slice();
    const count = keepPlaces(found, found.length, firsts, (b, i) => blocks[b].texts.holds(i, term));
    return { blocks, account, term, found: found.subarray(0, count), firsts };
  }
  const found = new Int32Array(total);
  let count = 0;
  blocks.forEach((block, b) => {
    makeTexts(block, block.rows.length);
    count = block.texts.findAll(term, found, count, firsts[b]);
  });
  if (account !== 'all') count = keepPlaces(found, count, firsts, (b, i) => blocks[b].rows[i].account === account);
  return { blocks, account, term, found: found.subarray(0, count), firsts };
}

// The kinds of the found rows counted, and the places of those of `kind`.
function searchListing(found: Search, kind: KindFilter): Listing {
  const { blocks, firsts } = found;
  const perKind = [0, 0, 0, 0];
  const wanted = kind === 'all' ? -1 : KIND_CODE[kind];
  const places = wanted < 0 ? found.found : new Int32Array(found.found.length);
  let shown = 0;
  let b = 0;
  for (let i = 0; i < found.found.length; i++) {
    const place = found.found[i];
    while (firsts[b + 1] <= place) b++;
    const code = blocks[b].kinds[place - firsts[b]];
    perKind[code]++;
    if (code === wanted) places[shown++] = place;
  }
  const [networth, income, expense, ignored] = perKind;
  return {
    table: new FoundRows(blocks, firsts, wanted < 0 ? places : places.subarray(0, shown)),
    counts: { all: found.found.length, networth, income, expense, ignored },
    search: found,
  };
}

// With a search term the period does not apply: a search covers all years.
export function listRows(prepared: PreparedRows, f: Filters, before: Search | null = null): Listing {
  if (f.term) return searchListing(search(prepared, f.account, f.term, before), f.kind);
  const counts: Record<KindFilter, number> = { all: 0, networth: 0, income: 0, expense: 0, ignored: 0 };
  const table: DataRow[] = [];
  for (const block of blocksOf(prepared, f.range)) {
    for (const p of block.rows) {
      if ((f.account === 'all' || p.account === f.account) && inRange(p.row.monthYear, f.range)) {
        counts.all++;
        counts[p.row.kind]++;
        if (f.kind === 'all' || f.kind === p.row.kind) table.push(p.row);
      }
    }
  }
  return { table, counts, search: null };
}

// A search's listing over the first rows it found of the store's: as many
// rows as the counts of all it found say (those it has, while they are not
// known), of which those found so far can be drawn (the first `shown` of
// every kind, all those of one).
export function partListing(
  listing: Listing,
  kind: KindFilter,
  counts: Record<KindFilter, number> | null,
  shown: number,
): Listing {
  const found = listing.table;
  const drawable = kind === 'all' ? Math.min(shown, found.length) : found.length;
  const length = counts ? counts[kind] : drawable;
  return {
    table: { length, slice: (start = 0, end = length) => found.slice(start, Math.min(end, drawable)) },
    counts: counts ?? listing.counts,
    search: listing.search,
  };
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

export const countText = (shown: number, all: number): string => `${plural(shown, 'row')} · ${formatCount(all)} in database`;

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
