import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Alert } from '../../frame/Alert';
import { sync, useObservable } from '../../frame/app';
import { commands } from '../../frame/commands';
import { Card, Loading, PageHeader, Pills, StatTile } from '../../frame/controls';
import { dialogs } from '../../frame/dialogs';
import { Dropdown } from '../../frame/Dropdown';
import { formatCount, formatMoney, formatMonth, formatNumber, monthKey } from '../../frame/formats';
import { useNavigate } from '../../frame/navigation';
import { isText, oneOf, useRemembered, writePref, type Check } from '../../frame/prefs';
import type { Month } from '../../frame/records';
import { showToast } from '../../frame/toasts';
import { listCalls, saveCsv } from './dataActions';
import { RowLoad, type Need } from './dataLoad';
import { DataTable } from './DataTable';
import {
  accountLabel,
  addMonths,
  blocksOf,
  countText,
  customMonths,
  effectiveAccount,
  effectiveMonth,
  isMonthText,
  KIND_FILTERS,
  KINDS,
  listRows,
  NO_ROWS,
  noRowsText,
  partListing,
  periodLabel,
  periodRange,
  PERIODS,
  rowsKept,
  searchTerm,
  tilesOf,
  unclassifiedCount,
  type DataRow,
  type KindFilter,
  type Period,
  type Search,
  type TableRows,
} from './dataView';
import '../shared/listing.css';
import './data.css';

const STEP = 200;

const isMonthPair: Check<[string, string]> = (value): value is [string, string] =>
  Array.isArray(value) && value.length === 2 && value.every((v) => typeof v === 'string');

const PERIOD_OPTIONS: { value: Period; text: string }[] = [
  { value: 'month', text: 'Month' },
  { value: 'year', text: 'Year' },
  { value: 'custom', text: 'Custom…' },
];

// The rows of every kind and the unclassified months, loaded on opening and
// again whenever an update of the data starts or ends; RowLoad says in which
// order. A failed load leaves its message until the page is opened again.
function useDataRows() {
  const [load, setLoad] = useState<RowLoad | null>(null);
  const [, setChanges] = useState(0);
  // None until the first answer; a failed load keeps the last list.
  const [unclassified, setUnclassified] = useState<Month[] | null>(null);
  const [error, setError] = useState('');
  const finishedAt = useObservable(sync.updateState).finishedAt;
  // Asked for as the page is committed, before its first frame is drawn:
  // the row commands are most of the time to the first screen of rows.
  useLayoutEffect(() => {
    let live = true;
    const loading = new RowLoad(listCalls(commands), () => {
      if (!live) return;
      setChanges((n) => n + 1);
      if (loading.error !== null) setError(loading.error);
    });
    setLoad(loading);
    loading.start();
    commands.unclassifiedMonths().then(
      (months) => live && setUnclassified(months),
      () => live && setUnclassified((last) => last ?? []),
    );
    return () => {
      live = false;
      loading.stop();
    };
  }, [finishedAt]);
  return { load, unclassified, error };
}

// The same list as the last time when it holds the same items: the blocks
// of months a view reads stay the same while other months load.
function useSameList<T>(list: T[]): T[] {
  const last = useRef(list);
  if (last.current.length !== list.length || last.current.some((item, i) => item !== list[i])) last.current = list;
  return last.current;
}

// Over a new table of rows (freshly loaded, or another search, period or
// filter), those that fit in the window are drawn first and the rest of the
// shown rows after it, twice as many rows a frame: laying out a table of 200
// rows is most of the time from their arrival (or the key pressed) to the
// next paint, all but the first screenful lie below the window's edge, and
// a frame that lays out a few dozen rows more keeps the page answering.
// A row is at least 37 pixels high, so a twentieth of the window's height in
// rows fills it. The rows a new table begins with that are drawn already (a
// search keystroke that finds the same first rows, say) stay drawn: they
// cost nothing, where taking them away and drawing them again would. A
// table that takes the place of one on screen draws the rows below the edge
// once no other has come for a moment: each step lays out the whole table
// again, which would hold up the next key of a search typed.
const SETTLE_MS = 250;

function useRowsDrawn(rows: TableRows | null, shown: number): { drawn: number; all: boolean } {
  const screen = Math.ceil(window.innerHeight / 20);
  const [drawnFor, setDrawnFor] = useState<{ rows: TableRows | null; count: number }>({ rows: null, count: 0 });
  const onScreen = useRef<{ rows: TableRows | null; drawn: DataRow[] }>({ rows: null, drawn: [] });
  const fresh = drawnFor.rows !== rows;
  const count = fresh ? Math.max(screen, rows ? rowsKept(onScreen.current.drawn, rows) : 0) : drawnFor.count;
  // Known before this table is committed: whether it takes another's place.
  const replacing = fresh && onScreen.current.rows !== rows && onScreen.current.drawn.length > 0;
  const all = count >= Math.min(shown, rows?.length ?? shown);
  const drawn = Math.min(shown, count);
  useLayoutEffect(() => {
    onScreen.current = { rows, drawn: rows ? rows.slice(0, drawn) : [] };
  });
  useEffect(() => {
    if (rows === null || all) return;
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const more = () => {
      frame = requestAnimationFrame(() => {
        timer = setTimeout(() => setDrawnFor({ rows, count: count * 2 }), 0);
      });
    };
    if (replacing) timer = setTimeout(more, SETTLE_MS);
    else more();
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [rows, count, all]);
  return { drawn, all };
}

export function DataPage() {
  const navigate = useNavigate();
  const thisMonth = monthKey(new Date());
  const [kind, setKind] = useRemembered<KindFilter>('data.kind', 'all', oneOf(KIND_FILTERS));
  const [storedAccount, setAccount] = useRemembered('data.account', 'all', isText);
  const [period, setPeriod] = useRemembered<Period>('data.period', 'month', oneOf(PERIODS));
  const [storedMonth, setMonth] = useRemembered('data.month', '', isText);
  const [custom, setCustom] = useRemembered<[string, string]>('data.custom', [thisMonth, thisMonth], isMonthPair);
  const [search, setSearch] = useRemembered('data.search', '', isText);
  const [shown, setShown] = useState(STEP);
  const { load, unclassified, error } = useDataRows();
  const term = searchTerm(search);

  // What to load: the period's months, which the stored month names before
  // the store's months are known; a search's rows beside them.
  const summary = load?.summary ?? null;
  const [wantFrom, wantTo] = periodRange(period, effectiveMonth(storedMonth, summary?.months ?? [], new Date()), custom);
  const known = summary !== null || period === 'custom' || isMonthText(storedMonth);
  const need: Need | null = known ? [wantFrom, wantTo] : null;
  const needKey = need === null ? '' : need.join(' ');
  useLayoutEffect(() => {
    if (load && need) load.want(need);
    // With no month stored the newest month with rows is shown, which in a
    // store kept up to date is this one.
    else if (load) load.expect(periodRange(period, thisMonth, custom));
  }, [load, needKey]);
  // One account's rows are picked out of every row the search finds.
  const everyAccount = storedAccount === 'all';
  useLayoutEffect(() => {
    if (load && term) load.search(term, everyAccount ? shown : null);
  }, [load, term, everyAccount, shown]);
  // Null while they are loading: the period's rows, and those the table lists.
  const periodRows = load && need ? load.rowsFor(need) : null;
  const searched = term ? (load?.rowsForSearch(term, !everyAccount) ?? null) : null;
  const rows = term ? (searched?.rows ?? null) : periodRows;
  const part = searched?.part ?? null;

  // The store's months, accounts and count, from whichever rows have come.
  const prepared = periodRows ?? rows ?? NO_ROWS;
  const account = effectiveAccount(storedAccount, prepared.accounts);
  // With no month stored the period is the newest month with rows: until the
  // store's months are known it is not named, lest it change when they come.
  const months = periodRows || rows ? prepared.months : (summary?.months ?? null);
  const month = effectiveMonth(storedMonth, months ?? [], new Date());
  const [from, to] = periodRange(period, month, custom);
  const label = months !== null || known ? periodLabel(period, [from, to]) : null;
  const inPeriod = useSameList(blocksOf(periodRows ?? NO_ROWS, [from, to]));
  const listed = useSameList(term ? (rows ?? NO_ROWS).blocks : inPeriod);
  const lastSearch = useRef<Search | null>(null);
  const listing = useMemo(() => {
    const found = listRows({ ...prepared, blocks: listed }, { kind, account, range: [from, to], term }, lastSearch.current);
    lastSearch.current = found.search;
    return part ? partListing(found, kind, part.counts, part.shown) : found;
  }, [listed, kind, account, from, to, term, part]);
  const tiles = useMemo(
    () => tilesOf({ ...prepared, blocks: inPeriod }, account, [from, to]),
    [inPeriod, account, from, to],
  );
  const unclassifiedInPeriod = unclassified && unclassifiedCount(unclassified, [from, to]);
  // The tiles tell nothing until the period's rows have come, the table
  // and the counts nothing until its own.
  const tilesLoaded = periodRows !== null;
  const loaded = rows !== null;
  // A search's counts may come after its first rows.
  const countsKnown = loaded && !(part && part.counts === null);
  const table = listing.table;
  const { drawn, all: allDrawn } = useRowsDrawn(rows ? table : null, shown);
  useEffect(() => {
    if (loaded && allDrawn) load?.drawn();
  }, [load, loaded, allDrawn]);

  const resetting =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      set(value);
      setShown(STEP);
    };
  const step = (delta: number) => resetting(setMonth)(addMonths(month, period === 'year' ? delta * 12 : delta));

  // Every row the listing counts: a search's that are not all in the page
  // are asked for first.
  const csvRows = async () => {
    if (!part || !load) return table.slice();
    const every = await load.everyFound(term);
    return listRows(every, { kind, account, range: [from, to], term }).table.slice();
  };
  const exportCsv = () =>
    void saveCsv(
      { saveDialog: dialogs.saveDialog, saveTextFile: commands.saveTextFile, toast: (text, k) => showToast(text, k) },
      csvRows,
      kind,
      [from, to],
    );

  const monthOptions = customMonths(prepared.months, custom).map((m) => ({ value: m, text: formatMonth(m) }));
  // A kind's count, once the rows have come.
  const counted = (text: string, count: number) => (countsKnown ? `${text} (${formatCount(count)})` : text);
  const kindOptions = [
    { value: 'all' as KindFilter, text: counted('All', listing.counts.all) },
    ...KINDS.map((k) => ({ value: k.id as KindFilter, text: counted(k.label, listing.counts[k.id]) })),
  ];
  const accountOptions = [
    { value: 'all', text: 'All accounts' },
    ...prepared.accounts.map((key) => ({ value: key, text: accountLabel(key) })),
  ];

  return (
    <>
      <PageHeader
        title="Data"
        subtitle="What will be sent to Kavero — check it here, analyse it in KVR."
        actions={
          <button type="button" className="button primary large" onClick={() => navigate('export')}>
            Export to Kavero
          </button>
        }
      />
      {error && <Alert kind="error">{error}</Alert>}
      <div className="filter-row">
        <span className="filter-label">Period</span>
        <Pills label="Period" options={PERIOD_OPTIONS} value={period} onChange={resetting(setPeriod)} />
        {period === 'custom' ? (
          <div className="range-picker">
            <span className="small muted">From</span>
            <div className="month-dropdown">
              <Dropdown
                label="From month"
                value={custom[0]}
                options={monthOptions}
                onChange={(m) => setCustom([m, custom[1]])}
              />
            </div>
            <span className="small muted">to</span>
            <div className="month-dropdown">
              <Dropdown label="To month" value={custom[1]} options={monthOptions} onChange={(m) => setCustom([custom[0], m])} />
            </div>
          </div>
        ) : (
          <div className="stepper">
            <button type="button" className="button small" aria-label="Previous" disabled={label === null} onClick={() => step(-1)}>
              ‹
            </button>
            <span className="period-label">{label ?? <Loading inline />}</span>
            <button type="button" className="button small" aria-label="Next" disabled={label === null} onClick={() => step(1)}>
              ›
            </button>
          </div>
        )}
      </div>
      <div className="tile-row tiles-4">
        <StatTile
          label="Net worth"
          value={tilesLoaded ? formatMoney(tiles.netWorth) : null}
          note={
            tiles.netWorthMonth
              ? `as of ${formatMonth(tiles.netWorthMonth)} · emergency fund ${formatNumber(tiles.emergencyFund)}`
              : 'no data in this period'
          }
        />
        <StatTile label="Income" value={tilesLoaded ? formatMoney(tiles.income) : null} note={label ?? undefined} />
        <StatTile label="Expenses" value={tilesLoaded ? formatMoney(tiles.expenses) : null} note={label ?? undefined} />
        <StatTile
          label="Unclassified"
          value={unclassifiedInPeriod === null ? null : formatCount(unclassifiedInPeriod)}
          note={
            unclassifiedInPeriod ? (
              <button
                type="button"
                className="link-button"
                onClick={() => {
                  writePref('rules.tab', 'unmatched');
                  navigate('rules');
                }}
              >
                Classify them in Rules
              </button>
            ) : (
              'transactions no rule matched'
            )
          }
        />
      </div>
      <Card className="data-card">
        <div className="filter-row">
          <span className="filter-label">Kind</span>
          <Pills label="Kind" options={kindOptions} value={kind} onChange={resetting(setKind)} />
          <div className="account-dropdown">
            <Dropdown label="Account" value={account} options={accountOptions} onChange={resetting(setAccount)} />
          </div>
        </div>
        <div className="search-bar">
          <input
            type="search"
            className="search-field"
            aria-label="Search"
            placeholder="Search all years: kind, type, category, description, bank, account, amount"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          <span className="row-count muted">{countsKnown ? countText(table.length, prepared.total) : <Loading inline />}</span>
          <button type="button" className="button" disabled={table.length === 0} onClick={exportCsv}>
            Export CSV
          </button>
        </div>
        {!loaded ? (
          <Loading />
        ) : table.length === 0 ? (
          <p className="muted">{noRowsText(term, kind, label ?? '', account)}</p>
        ) : (
          <>
            <DataTable rows={table.slice(0, drawn)} kind={kind} />
            {countsKnown && table.length > shown && (
              <button type="button" className="button show-more" onClick={() => setShown(shown + STEP)}>
                Show more ({formatCount(table.length - shown)} more rows)
              </button>
            )}
          </>
        )}
      </Card>
    </>
  );
}
