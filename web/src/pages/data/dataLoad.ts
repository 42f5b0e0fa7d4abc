// How the Data page loads its rows so that opening it costs what it shows,
// not what the store holds. First each list's summary (its months with their
// numbers of rows, and the statements its rows come from) gives the store's
// months, accounts and count, and the rows of the months on screen are asked
// for beside it when the stored month already names them. Once they are
// drawn, the other months follow a few at a time, nearest first, for the
// search across all years and for the next step of the period. A small
// store is loaded whole before anything is shown. Until every month is
// loaded a search asks the store for what it finds across all years: how
// many rows of each list by month and from which statements, and the first
// rows of each list, as many as the page shows (every row, for one account
// or the CSV file). A longer term that holds one whose every row has come is
// looked for among those. The period's rows, and so its tiles, load beside
// it.
import { errorText } from '../../frame/errorText';
import type { ExportRow, Month, RowListSummary } from '../../frame/records';
import {
  accountKeyOfSource,
  accountsByLabel,
  inRange,
  joinRows,
  KINDS,
  prepareBlock,
  prepareRows,
  prepareSearchTexts,
  tagRows,
  type Kind,
  type KindFilter,
  type PreparedRows,
  type Range,
  type RowBlock,
} from './dataView';

// The row commands, one list at a time.
export interface ListCalls {
  summary(kind: Kind): Promise<RowListSummary>;
  rows(kind: Kind, range: Range | null): Promise<ExportRow[]>;
  // Every year's rows the search finds, the first `limit` of them unless
  // it is null, and their summary.
  found(kind: Kind, term: string, limit: number | null): Promise<ExportRow[]>;
  foundSummary(kind: Kind, term: string): Promise<RowListSummary>;
}

export interface StoreSummary {
  months: Month[]; // every list's months, distinct, newest first
  accounts: string[]; // the account keys of every row, by label
  total: number;
  rows: Record<Kind, Map<Month, number>>;
}

export function storeSummary(lists: Record<Kind, RowListSummary>): StoreSummary {
  const rows = {} as Record<Kind, Map<Month, number>>;
  const months = new Set<Month>();
  const keys: string[] = [];
  let total = 0;
  for (const { id } of KINDS) {
    const list = lists[id];
    rows[id] = new Map(list.months.map((m) => [m.month, m.rows]));
    for (const m of list.months) {
      months.add(m.month);
      total += m.rows;
    }
    for (const source of list.sources) keys.push(accountKeyOfSource(source));
    if (list.rowsWithoutSource) keys.push(accountKeyOfSource(null));
  }
  return { months: [...months].sort().reverse(), accounts: accountsByLabel(keys), total, rows };
}

const rowsIn = (summary: StoreSummary, month: Month): number =>
  KINDS.reduce((n, { id }) => n + (summary.rows[id].get(month) ?? 0), 0);

// The runs of months, newest first, that no range in `taken` holds, as
// ranges [oldest, newest]: each of at most `most` rows (a month of more is a
// run of its own), none across a taken range, and none across an edge of
// `apart` (the months the page shows are asked for on their own).
export function untakenRanges(summary: StoreSummary, taken: Range[], most: number, apart?: Range): Range[] {
  const ranges: Range[] = [];
  let run: { newest: Month; oldest: Month; rows: number } | null = null;
  let before: Month | null = null;
  const close = () => {
    if (run) ranges.push([run.oldest, run.newest]);
    run = null;
  };
  for (const month of summary.months) {
    const rows = rowsIn(summary, month);
    if (taken.some((r) => inRange(month, r))) {
      close();
    } else {
      const edge =
        before !== null &&
        (taken.some(([lo, hi]) => lo < before! && month < hi) || (!!apart && inRange(month, apart) !== inRange(before, apart)));
      if (!run || edge || run.rows + rows > most) {
        close();
        run = { newest: month, oldest: month, rows: 0 };
      }
      run.oldest = month;
      run.rows += rows;
    }
    before = month;
  }
  close();
  return ranges;
}

const overlapping = ([lo, hi]: Range, [from, to]: Range): boolean => lo <= to && from <= hi;

// Ranges nearest the wanted months first (by how many months lie between),
// the newer of two as near first.
export function nearestFirst(summary: StoreSummary, ranges: Range[], wanted: Range): Range[] {
  const position = (month: Month) => {
    const i = summary.months.findIndex((m) => m <= month);
    return i < 0 ? summary.months.length : i;
  };
  const [top, bottom] = [position(wanted[1]), position(wanted[0])];
  const distance = (range: Range) => {
    if (overlapping(range, wanted)) return 0;
    return range[0] > wanted[1] ? top - position(range[0]) : position(range[1]) - bottom;
  };
  return ranges
    .map((range, i) => ({ range, i, d: distance(range) }))
    .sort((a, b) => a.d - b.d || a.i - b.i)
    .map((r) => r.range);
}

// What the page needs shown: the rows of a range of months, or every row.
export type Need = Range | 'all';

export interface LoadOptions {
  chunkRows: number; // rows asked for at a time after the first screen
  wholeStore: number; // a store of at most this many rows is loaded whole first
  textSlice: number; // search texts made in one go while idle
  searchRows: number; // the fewest of a search's rows asked for from each list
}

export const LOAD_OPTIONS: LoadOptions = { chunkRows: 8000, wholeStore: 5000, textSlice: 4000, searchRows: 400 };

// What a search found of the store's rows while only some are in the page.
// `rows` are the first it found of each list, in the page's order, of which
// the first `shown` are the first of every kind as well: beyond the last row
// of a list it did not take whole, rows of that list would come in between.
// The counts of every row it found come after the rows when a list had more
// than were asked for (null until then); a search that took every list
// whole has `complete` set.
export interface FoundPart {
  counts: Record<KindFilter, number> | null;
  shown: number;
  complete: boolean;
}

interface SearchAnswer {
  term: string;
  limit: number | null; // rows asked for from each list; null: every row
  rows: RowBlock;
  part: FoundPart;
}

// The rows a search is looked for among, and, when they are a part of those
// it finds, what is known of the others.
export interface SearchRows {
  rows: PreparedRows;
  part: FoundPart | null;
}

// Kept answers beyond the newest few are dropped.
const KEPT_SEARCHES = 8;

// `counts`: each list's count of the rows found, where more were found than
// taken; a list that gave fewer than asked for gave them all.
function foundPart(rows: RowBlock, lists: ExportRow[][], limit: number | null, counts: (number | null)[]): FoundPart {
  const known = { all: 0 } as Record<KindFilter, number>;
  let shown = rows.rows.length;
  let complete = true;
  KINDS.forEach(({ id }, k) => {
    const taken = lists[k].length;
    const whole = limit === null || taken < limit;
    const count = whole ? taken : counts[k];
    if (count === null || count === undefined) complete = false;
    else known[id] = count;
    known.all += count ?? 0;
    if (whole || (count !== null && taken >= count)) return;
    complete = false;
    // Rows of this list beyond its last taken would come after it.
    const last = taken > 0 ? lists[k][taken - 1] : null;
    shown = Math.min(shown, rows.rows.findIndex((p) => p.row === last) + 1);
  });
  const countsKnown = KINDS.every(({ id }) => known[id] !== undefined);
  return { counts: countsKnown ? known : null, shown, complete: complete && countsKnown };
}

const rowsOf = (summary: RowListSummary): number => summary.months.reduce((n, m) => n + m.rows, 0);

export class RowLoad {
  summary: StoreSummary | null = null;
  blocks: RowBlock[] = [];
  error: string | null = null;
  // Set when the chunks' rows did not add up to the summaries (the store
  // changed meanwhile): every list is then loaded whole once more, and the
  // months, accounts and count come from the rows.
  private whole: PreparedRows | null = null;
  private reloading = false;
  private loaded: Range[] = [];
  private asked: Range[] = [];
  private need: Need | null = null;
  private background = false;
  private stopped = false;
  private textTimer: ReturnType<typeof setTimeout> | undefined;
  // The store's answers to searches, oldest first; the one asked for, and
  // the one to ask for once it has come (one at a time: a key typed while the
  // store looks waits for it rather than for every key before it).
  private searches: SearchAnswer[] = [];
  private asking: { term: string; limit: number | null } | null = null;
  private nextAsk: { term: string; shown: number | null } | null = null;

  constructor(
    private readonly calls: ListCalls,
    private readonly changed: () => void,
    private readonly options: LoadOptions = LOAD_OPTIONS,
  ) {}

  start(): void {
    Promise.all(KINDS.map(({ id }) => this.calls.summary(id))).then(
      ([networth, income, expense, ignored]) => {
        if (this.stopped) return;
        this.summary = storeSummary({ networth, income, expense, ignored });
        this.changed();
        this.pump();
      },
      (failure) => this.fail(failure),
    );
  }

  stop(): void {
    this.stopped = true;
    clearTimeout(this.textTimer);
  }

  // The page has drawn what it needs: the other months may load now, one
  // range at a time, and the search texts be made between the page's work.
  drawn(): void {
    if (this.background || this.stopped) return;
    this.background = true;
    this.makeTexts();
    this.pump();
  }

  // The page's need as it changes: the months of the period, or every row
  // while a search is typed. Before the summary is known the period's rows
  // are asked for at once.
  want(need: Need): void {
    this.need = need;
    if (need !== 'all') this.expect(need);
    this.pump();
  }

  // Months the page will likely need before it knows: their rows are asked
  // for beside the summaries, unless other rows were asked for already.
  expect(range: Range): void {
    if (!this.summary && this.asked.length === 0 && !this.stopped) this.ask(range);
  }

  // The rows the page may show for its need, or null while they are loading.
  rowsFor(need: Need): PreparedRows | null {
    if (this.error !== null) return { blocks: [], months: [], accounts: [], total: 0 };
    if (this.whole) return this.whole;
    const summary = this.summary;
    if (!summary || !this.holds(this.wholeFirst(summary) ? 'all' : need)) return null;
    return { blocks: this.blocks, months: summary.months, accounts: summary.accounts, total: summary.total };
  }

  // A search typed, of which the page shows the first `shown` rows (null:
  // every row, as for one account): the store is asked for them unless
  // every month is loaded or an answer that holds them is there or on its
  // way.
  search(term: string, shown: number | null): void {
    if (this.stopped || this.rowsFor('all')) return;
    const limit = shown === null ? null : Math.max(this.options.searchRows, shown * 2);
    const holds = (a: { term: string; limit: number | null }) =>
      a.term === term && (a.limit === null || (shown !== null && a.limit >= shown));
    if (this.searches.some((a) => holds(a) || (a.part.complete && term.includes(a.term)))) return;
    if (this.asking && holds(this.asking)) return;
    if (this.asking) this.nextAsk = { term, shown };
    else this.askFound(term, limit);
  }

  // Every row a search finds, for the CSV file.
  async everyFound(term: string): Promise<PreparedRows> {
    for (;;) {
      const rows = this.rowsForSearch(term, true);
      if (rows) return rows.rows;
      if (this.stopped) throw new Error(this.error ?? 'The rows were not loaded.');
      await new Promise<void>((done) => {
        this.waiting.push(done);
        this.search(term, null);
      });
    }
  }

  // The rows to look for `term` among: every row once all are loaded, else
  // the store's answer for it, or one for a term it holds that has every
  // row it found; with `whole`, only an answer that took every row. Null
  // while none is there.
  rowsForSearch(term: string, whole: boolean): SearchRows | null {
    const all = this.rowsFor('all');
    if (all || this.error !== null) return all && { rows: all, part: null };
    const summary = this.summary;
    if (!summary) return null;
    const of = (answer: SearchAnswer) => ({
      rows: { blocks: [answer.rows], months: summary.months, accounts: summary.accounts, total: summary.total },
      part: answer.part.complete ? null : answer.part,
    });
    const newest = [...this.searches].reverse();
    const complete = newest.find((a) => a.part.complete && term.includes(a.term));
    if (complete) return of(complete);
    const own = newest.filter((a) => a.term === term).sort((a, b) => (b.limit ?? Infinity) - (a.limit ?? Infinity));
    if (own.length === 0 || (whole && own[0].limit !== null)) return null;
    return of(own[0]);
  }

  private waiting: (() => void)[] = [];

  private askFound(term: string, limit: number | null): void {
    this.asking = { term, limit };
    Promise.all(KINDS.map(({ id }) => this.calls.found(id, term, limit).then((l) => tagRows(l, id)))).then(
      (lists) => {
        if (this.stopped) return;
        const [networth, income, expense, ignored] = lists;
        const rows = prepareBlock(joinRows(networth, income, expense, ignored), null);
        const counts: (number | null)[] = KINDS.map(() => null);
        const answer: SearchAnswer = { term, limit, rows, part: foundPart(rows, lists, limit, counts) };
        this.searches = [...this.searches.slice(1 - KEPT_SEARCHES), answer];
        this.asking = null;
        // The lists that had more rows than were taken are counted after.
        const counted = KINDS.filter((_, k) => limit !== null && lists[k].length >= limit).map(({ id }, k) =>
          this.calls.foundSummary(id, term).then((summary) => {
            counts[KINDS.findIndex((kind) => kind.id === id)] = rowsOf(summary);
            return k;
          }),
        );
        if (counted.length > 0) {
          Promise.all(counted).then(
            () => {
              if (this.stopped) return;
              answer.part = foundPart(rows, lists, limit, counts);
              this.changed();
            },
            (failure) => this.fail(failure),
          );
        }
        const next = this.nextAsk;
        this.nextAsk = null;
        if (next) this.search(next.term, next.shown);
        for (const done of this.waiting.splice(0)) done();
        this.pump();
        this.changed();
      },
      (failure) => this.fail(failure),
    );
  }

  private wholeFirst(summary: StoreSummary): boolean {
    return summary.total <= this.options.wholeStore;
  }

  private holds(need: Need): boolean {
    const summary = this.summary!;
    const months = need === 'all' ? summary.months : summary.months.filter((m) => inRange(m, need));
    return months.every((m) => this.loaded.some((r) => inRange(m, r)));
  }

  private pump(): void {
    const summary = this.summary;
    if (this.stopped || !summary || this.reloading || this.need === null) return;
    const needAll = this.need === 'all' || this.wholeFirst(summary);
    // While a search waits for every month, larger ranges take fewer calls.
    const most = this.need === 'all' ? this.options.chunkRows * 4 : this.options.chunkRows;
    const pending = untakenRanges(summary, this.asked, most, this.need === 'all' ? undefined : this.need);
    if (pending.length === 0) {
      if (this.asked.length === this.loaded.length) this.check(summary);
      return;
    }
    const around: Range = this.need === 'all' ? [summary.months[0], summary.months[0]] : this.need;
    const needed = needAll ? pending : pending.filter((r) => overlapping(r, around));
    if (needed.length > 0) {
      // Two at a time: the next is read while the page takes in the one before.
      for (const range of nearestFirst(summary, needed, around)) {
        if (this.inFlight() >= 2) break;
        this.ask(range);
      }
      return;
    }
    // The other months wait while the store looks for a search's rows: they
    // would share its readers.
    if (this.background && this.inFlight() === 0 && !this.asking) this.ask(nearestFirst(summary, pending, around)[0]);
  }

  private inFlight(): number {
    return this.asked.length - this.loaded.length;
  }

  private ask(range: Range): void {
    this.asked.push(range);
    const summary = this.summary;
    // A list the summary knows has no rows in these months is not asked.
    const has = (kind: Kind) => !summary || [...summary.rows[kind].keys()].some((m) => inRange(m, range));
    Promise.all(
      KINDS.map(({ id }) => (has(id) ? this.calls.rows(id, range) : Promise.resolve([])).then((l) => tagRows(l, id))),
    ).then(
      ([networth, income, expense, ignored]) => {
        if (this.stopped) return;
        const block = prepareBlock(joinRows(networth, income, expense, ignored), range);
        const at = this.blocks.findIndex((b) => b.range !== null && b.range[1] < range[0]);
        this.blocks = at < 0 ? [...this.blocks, block] : [...this.blocks.slice(0, at), block, ...this.blocks.slice(at)];
        this.loaded.push(range);
        this.changed();
        if (this.background) this.makeTexts();
        this.pump();
      },
      (failure) => this.fail(failure),
    );
  }

  // A slice at a time between the page's own work, so that the first search
  // finds the texts made.
  private makeTexts(): void {
    if (this.stopped) return;
    clearTimeout(this.textTimer);
    const blocks = (this.whole ?? this).blocks;
    const block = blocks.find((b) => b.texts.made < b.rows.length);
    if (!block) return;
    prepareSearchTexts({ blocks: [block] }, block.texts.made, this.options.textSlice);
    this.textTimer = setTimeout(() => this.makeTexts(), 0);
  }

  // Every month is loaded: the rows must add up to the summaries.
  private check(summary: StoreSummary): void {
    const counted = KINDS.map(({ id }) => [...summary.rows[id].values()].reduce((a, b) => a + b, 0));
    const loaded = KINDS.map(({ id }) =>
      this.blocks.reduce((n, b) => n + b.rows.filter((p) => p.row.kind === id).length, 0),
    );
    if (counted.every((n, i) => n === loaded[i])) {
      if (this.background) this.makeTexts();
      return;
    }
    this.reloading = true;
    Promise.all(KINDS.map(({ id }) => this.calls.rows(id, null).then((l) => tagRows(l, id)))).then(
      ([networth, income, expense, ignored]) => {
        if (this.stopped) return;
        this.whole = prepareRows(joinRows(networth, income, expense, ignored));
        this.changed();
        if (this.background) this.makeTexts();
      },
      (failure) => this.fail(failure),
    );
  }

  private fail(failure: unknown): void {
    if (this.stopped) return;
    this.error = errorText(failure);
    this.stopped = true;
    for (const done of this.waiting.splice(0)) done();
    this.changed();
  }
}
