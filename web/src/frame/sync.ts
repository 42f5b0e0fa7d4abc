// A sync as the interface drives it: fetch every mailbox of the period, then
// read and classify, then export when the setting asks for it. The two phase
// records are observable so the rail and the pages follow them live.
import { historyNote } from '../pages/export/exportView';
import type { Commands } from './commands';
import { errorText } from './errorText';
import { dayKey, formatCount, formatDay, formatMonth, monthKey, plural } from './formats';
import { observable } from './observable';
import type { AccountSummary, EmailAccount, FetchProgress, FetchResult } from './records';
import { LINK_A_PARSER, noParserText, openParserLink } from './parserLink';
import type { ToastAction, ToastKind } from './toasts';

export interface FetchEntry {
  accountId: string;
  label: string;
  report?: FetchResult;
  error?: string;
  // Files a failed fetch had saved before it stopped, as its last progress
  // told: they are on the disk, and later fetches find them already saved.
  savedBeforeFailure?: number;
}

export interface FetchState {
  running: boolean;
  auto: boolean;
  from: string;
  to: string;
  current: string;
  progress: FetchProgress | null;
  results: FetchEntry[];
  finishedAt: Date | null;
}

export interface UpdateState {
  running: boolean;
  auto: boolean;
  results: AccountSummary[] | null;
  period: [string, string] | null;
  error: string;
  finishedAt: Date | null;
}

export interface RailStatus {
  running: boolean;
  lines: [string, string];
}

export interface SyncDeps {
  commands: Pick<Commands, 'listAccounts' | 'fetchStatements' | 'updateData' | 'getSettings' | 'kvrExport' | 'listPlugins'>;
  toast: (text: string, kind: ToastKind, action?: ToastAction) => void;
  now: () => Date;
  readLast: () => unknown;
  writeLast: (iso: string) => void;
}

export const displayName = (account: Pick<EmailAccount, 'label' | 'email'>): string =>
  account.label || account.email;

export const firstOfMonth = (date: Date): Date => new Date(date.getFullYear(), date.getMonth(), 1);

// [first day of the month, its last day or now, whichever is earlier]
export function monthSpan(month: string, now: Date): [Date, Date] {
  const [year, m] = month.split('-').map(Number);
  const first = new Date(year, m - 1, 1);
  const last = new Date(year, m, 0, 23, 59, 59, 999);
  return [first, last < now ? last : now];
}

function validTime(value: unknown): Date | null {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
  if (typeof value !== 'string' || value === '') return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function railStatus(fetch: FetchState, update: UpdateState, storedLast: unknown): RailStatus {
  if (fetch.running) return { running: true, lines: ['Fetching', fetch.current] };
  if (update.running) return { running: true, lines: ['Reading', '& classifying'] };
  const last = validTime(update.finishedAt ?? storedLast);
  if (!last) return { running: false, lines: ['Not synced', 'yet'] };
  // A sync of this window that could not do everything does not read as done.
  const troubled = update.finishedAt !== null && syncProblems(fetch, update).length > 0;
  return { running: false, lines: [troubled ? 'Sync problems' : 'Synced', formatDay(last)] };
}

// One thing the last sync could not do, shown until the next sync begins:
// an account whose fetch failed (or one of its files that could not be
// saved), or the read-and-classify step. `accountId` is null for the latter.
export interface SyncProblem {
  accountId: string | null;
  label: string;
  text: string;
}

export const UPDATE_STEP_LABEL = 'Reading and classifying';

export function syncProblems(fetch: FetchState, update: UpdateState): SyncProblem[] {
  const problems: SyncProblem[] = [];
  for (const entry of fetch.results) {
    if (entry.error !== undefined) problems.push({ accountId: entry.accountId, label: entry.label, text: entry.error });
    for (const f of entry.report?.files ?? []) {
      if (f.save === 'failed') {
        problems.push({ accountId: entry.accountId, label: entry.label, text: `${f.fileName}: ${f.message ?? ''}` });
      }
    }
  }
  if (update.error) problems.push({ accountId: null, label: UPDATE_STEP_LABEL, text: update.error });
  // The files the step could not read, and those it read with rows not
  // read, each under its account.
  for (const { account, summary } of update.results ?? []) {
    for (const error of summary.errors) problems.push({ accountId: null, label: account, text: error });
    for (const text of summary.notRead) problems.push({ accountId: null, label: account, text });
  }
  return problems;
}

// The folder a saved file lies in, the name before its own: the month
// folder of a statement file.
const folderOf = (path: string): string => path.split(/[\\/]/).at(-2) ?? '';

// The month folders outside the period that these fetches put files into, in
// order of first appearance. A file goes to the month its Date header names,
// which need not be the month the server received it in (a statement mailed
// on a month's last evening in a western time zone arrives on the 1st), or to
// "undated" without one; the sync reads those months too.
export function monthsOutside(entries: FetchEntry[], [from, to]: [string, string]): string[] {
  const months: string[] = [];
  for (const entry of entries) {
    for (const f of entry.report?.files ?? []) {
      const month = f.path ? folderOf(f.path) : '';
      if (month && (month < from || month > to) && !months.includes(month)) months.push(month);
    }
  }
  return months;
}

// Files newly saved by these fetches, a failed one's included.
export const newFilesOf = (entries: FetchEntry[]): number =>
  entries.reduce(
    (n, e) => n + (e.report?.files.filter((f) => f.save === 'saved').length ?? e.savedBeforeFailure ?? 0),
    0,
  );

// Files newly saved in this fetch run: those of the accounts already done
// and, for the one being fetched, what its progress reports.
export function filesSavedSoFar(fetch: FetchState): number {
  return newFilesOf(fetch.results) + (fetch.progress?.saved ?? 0);
}

// The running sync in one sentence, for the places that hold a sync button;
// null when no sync runs.
export function syncProgressText(fetch: FetchState, update: UpdateState): string | null {
  if (fetch.running) {
    const p = fetch.progress;
    const account = fetch.current ? ` ${fetch.current}` : '';
    const waiting = p?.waiting ? ' Waiting for the server to answer…' : '';
    if (p && p.total > 0) {
      const saved = plural(filesSavedSoFar(fetch), 'file');
      return `Fetching${account}: ${formatCount(p.done)} of ${plural(p.total, 'message')} looked at, ${saved} saved.${waiting}`;
    }
    // Connecting or searching: the back end's own words say which.
    return p?.message ? `Fetching${account}: ${p.message}${waiting}` : `Fetching${account}…`;
  }
  if (update.running) return 'Reading & classifying the statements…';
  return null;
}

// Messages looked at of those found, for a progress bar; null while the
// fetch is still connecting or searching.
export function fetchFraction(fetch: FetchState): number | null {
  const p = fetch.progress;
  return fetch.running && p && p.total > 0 ? Math.min(1, p.done / p.total) : null;
}

// `unlinked`: files left unread because no parser is linked to their institution.
export function summaryText(fromMonth: string, toMonth: string, newFiles: number, read: number, problems: number, unlinked = 0) {
  const period = fromMonth === toMonth ? formatMonth(fromMonth) : `${formatMonth(fromMonth)} – ${formatMonth(toMonth)}`;
  const trouble = problems > 0 ? `, ${plural(problems, 'problem')} (see Statements)` : '';
  const why = unlinked > 0 ? ` ${noParserText(unlinked)}` : '';
  return `Sync ${period}: ${plural(newFiles, 'new file')}, ${plural(read, 'statement')} read${trouble}.${why}`;
}

export function makeSync(deps: SyncDeps) {
  const fetchState = observable<FetchState>({
    running: false,
    auto: false,
    from: '',
    to: '',
    current: '',
    progress: null,
    results: [],
    finishedAt: null,
  });
  const updateState = observable<UpdateState>({
    running: false,
    auto: false,
    results: null,
    period: null,
    error: '',
    finishedAt: null,
  });
  const setFetch = (change: Partial<FetchState>) => fetchState.update((s) => ({ ...s, ...change }));
  const setUpdate = (change: Partial<UpdateState>) => updateState.update((s) => ({ ...s, ...change }));

  // Answers the entries of this run, or null when a run was already under way.
  const fetchRun = async (
    work: { account: EmailAccount; senderIds: string[] }[],
    from: string,
    to: string,
    auto: boolean,
  ): Promise<FetchEntry[] | null> => {
    if (fetchState.get().running) return null;
    setFetch({ running: true, auto, from, to, current: '', progress: null, results: [], finishedAt: null });
    const results: FetchEntry[] = [];
    for (const { account, senderIds } of work) {
      const label = displayName(account);
      setFetch({ current: label, progress: null });
      const entry: FetchEntry = { accountId: account.id, label };
      try {
        entry.report = await deps.commands.fetchStatements({ accountId: account.id, from, to, senderIds });
      } catch (failure) {
        entry.error = errorText(failure);
        // The back end's last event before its answer counts what it saved.
        const saved = fetchState.get().progress?.saved ?? 0;
        if (saved > 0) entry.savedBeforeFailure = saved;
      }
      results.push(entry);
      setFetch({ results: [...results] });
    }
    setFetch({ running: false, current: '', progress: null, finishedAt: deps.now() });
    return results;
  };

  // `alsoMonths`: month folders read besides the period.
  const updateRun = async (period: [string, string] | null, auto: boolean, alsoMonths: string[] = []): Promise<void> => {
    if (updateState.get().running) return;
    setUpdate({ running: true, auto, results: null, period, error: '', finishedAt: null });
    try {
      const [from, to] = period ?? [null, null];
      const results = await (alsoMonths.length > 0
        ? deps.commands.updateData(from, to, alsoMonths)
        : deps.commands.updateData(from, to));
      setUpdate({ results });
    } catch (failure) {
      setUpdate({ error: errorText(failure) });
    }
    setUpdate({ running: false, finishedAt: deps.now() });
  };

  const exportAfterSync = async () => {
    const settings = await deps.commands.getSettings().catch(() => null);
    if (!settings?.autoExportAfterSync || !settings.kvrFolder) return;
    try {
      const result = await deps.commands.kvrExport(true);
      const changes = result.files.reduce((sum, f) => sum + f.added + f.updated + f.removed, 0);
      deps.toast(`Exported ${plural(changes, 'change')} to Kavero after the sync.${historyNote(result)}`, 'ok');
    } catch (failure) {
      deps.toast(`Sync done, but the export to Kavero failed: ${errorText(failure)}`, 'error');
    }
  };

  const runSync = async (
    from: Date,
    to: Date,
    auto: boolean,
    single?: { accountId: string; senderId: string },
  ): Promise<void> => {
    let accounts: EmailAccount[];
    try {
      accounts = await deps.commands.listAccounts();
    } catch {
      return;
    }
    const work = single
      ? accounts.filter((a) => a.id === single.accountId).map((account) => ({ account, senderIds: [single.senderId] }))
      : accounts
          .filter((a) => a.enabled && a.senders.length > 0)
          .map((account) => ({ account, senderIds: account.senders.map((s) => s.id) }));

    const fetched = work.length > 0 ? await fetchRun(work, dayKey(from), dayKey(to), auto) : null;
    const period: [string, string] = [monthKey(from), monthKey(to)];
    const own = fetched ?? [];
    // Every file this sync saved is read by it, whatever month it went to.
    await updateRun(period, auto, monthsOutside(own, period));
    if (!single) deps.writeLast(deps.now().toISOString());

    const newFiles = newFilesOf(own);
    const summaries = updateState.get().results ?? [];
    const read = summaries.reduce((n, s) => n + s.summary.parsed, 0);
    const unlinked = summaries.reduce((n, s) => n + s.summary.noParser, 0);
    // The very list the Statements page shows, so the two counts agree.
    const problems = syncProblems({ ...fetchState.get(), results: own }, updateState.get()).length;

    if (!single) await exportAfterSync();
    // Files saved but left unread: the toast leads to where a parser is linked.
    const link: ToastAction | undefined =
      unlinked > 0 ? { label: LINK_A_PARSER, run: (navigate) => void openParserLink(navigate, deps.commands) } : undefined;
    deps.toast(summaryText(period[0], period[1], newFiles, read, problems, unlinked), problems > 0 ? 'error' : 'ok', link);
  };

  const syncNow = (auto: boolean) => {
    const now = deps.now();
    return runSync(firstOfMonth(now), now, auto);
  };

  const startupSync = async () => {
    const settings = await deps.commands.getSettings().catch(() => null);
    if (settings?.autoFetchOnStartup) await syncNow(true);
  };

  const onProgress = (progress: FetchProgress) => setFetch({ progress });

  const status = () => railStatus(fetchState.get(), updateState.get(), deps.readLast());

  return { fetchState, updateState, fetchRun, updateRun, runSync, syncNow, startupSync, onProgress, status };
}

export type Sync = ReturnType<typeof makeSync>;
