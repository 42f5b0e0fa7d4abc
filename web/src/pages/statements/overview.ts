// The Statements page's reading of the overview: filters, month groups,
// their counts and open state, and the texts of its notices. The rows arrive
// sorted newest month first; nothing here re-sorts them.
import { formatMonth, monthKey, plural } from '../../frame/formats';
import type { AccountSummary, AddStatementsResult, Month, StatementOverviewRow, StatementStatus } from '../../frame/records';

export const PAGE_LENGTH = 12;
export const MONTH_CHOICES = 36;

const PROBLEMS: readonly StatementStatus[] = ['missing', 'failed', 'arrived'];
export const isProblem = (status: StatementStatus): boolean => PROBLEMS.includes(status);
// A row is a problem by its status, or when its statement was read with
// problems of its own.
export const hasProblem = (row: StatementOverviewRow): boolean => isProblem(row.status) || row.problems.length > 0;

// "s" whenever the count is not 1, so for 0 too.
export const s = (count: number): string => (count === 1 ? '' : 's');

export interface MonthGroup {
  month: Month;
  rows: StatementOverviewRow[];
}

export interface Filters {
  year: string; // "YYYY" or "all"
  mailbox: string; // an account id or "all"
  problems: boolean;
}

export function yearsOf(rows: readonly StatementOverviewRow[]): string[] {
  return [...new Set(rows.map((r) => r.month.slice(0, 4)))].sort().reverse();
}

export function effectiveYear(stored: string, years: readonly string[], now: Date): string {
  if (stored === 'all' || years.includes(stored)) return stored;
  return years[0] ?? String(now.getFullYear());
}

export interface Mailbox {
  id: string;
  label: string;
}

// In order of first appearance.
export function mailboxesOf(rows: readonly StatementOverviewRow[]): Mailbox[] {
  const seen = new Map<string, string>();
  for (const r of rows) if (!seen.has(r.accountId)) seen.set(r.accountId, r.account);
  return [...seen].map(([id, label]) => ({ id, label }));
}

export function effectiveMailbox(stored: string, mailboxes: readonly Mailbox[]): string {
  return stored === 'all' || mailboxes.some((m) => m.id === stored) ? stored : 'all';
}

// Filters must already be the effective ones.
export function monthGroups(rows: readonly StatementOverviewRow[], filters: Filters): MonthGroup[] {
  const groups: MonthGroup[] = [];
  const byMonth = new Map<Month, MonthGroup>();
  for (const row of rows) {
    if (filters.year !== 'all' && !row.month.startsWith(filters.year)) continue;
    if (filters.mailbox !== 'all' && row.accountId !== filters.mailbox) continue;
    if (filters.problems && !hasProblem(row)) continue;
    let group = byMonth.get(row.month);
    if (!group) {
      group = { month: row.month, rows: [] };
      byMonth.set(row.month, group);
      groups.push(group);
    }
    group.rows.push(row);
  }
  return groups;
}

// The groups a page of `length` shows, and how many wait behind the
// show-more button.
export function pageOf(groups: readonly MonthGroup[], length: number): { shown: MonthGroup[]; more: number } {
  return { shown: groups.slice(0, length), more: Math.max(0, groups.length - length) };
}

export type StatusCounts = Record<StatementStatus, number>;

export function statusCounts(rows: readonly StatementOverviewRow[]): StatusCounts {
  const counts: StatusCounts = { read: 0, arrived: 0, failed: 0, missing: 0, expected: 0, replaced: 0 };
  for (const r of rows) counts[r.status] += 1;
  return counts;
}

// The statements a month's progress counts: a file that a later version of
// its statement is read in place of is settled, not waiting to be read.
export const statementsToRead = (rows: readonly StatementOverviewRow[]): number =>
  rows.filter((r) => r.status !== 'replaced').length;

// Filled share of the month's progress bar, in per cent.
export const readShare = (counts: StatusCounts, total: number): number => (total > 0 ? (counts.read / total) * 100 : 0);

// Statements read with a problem of their own (rows not read, a re-read
// that failed): the month is not whole while any is.
export const readWithProblems = (rows: readonly StatementOverviewRow[]): number =>
  rows.filter((r) => r.status === 'read' && r.problems.length > 0).length;

// The statements a month counts as read: those read without a problem.
export const wellRead = (rows: readonly StatementOverviewRow[]): number =>
  statusCounts(rows).read - readWithProblems(rows);

// The chips under a month's head, in their fixed order, those above 0 only;
// statements read with problems are one more, after the failed ones.
export function chipsOf(counts: StatusCounts, withProblems = 0): { status: StatementStatus; text: string }[] {
  const chips = (['arrived', 'failed', 'missing', 'expected', 'replaced'] as const)
    .filter((status) => counts[status] > 0)
    .map((status) => ({ status, text: `${counts[status]} ${status}` }));
  if (withProblems > 0) {
    const at = chips.findIndex((c) => c.status !== 'arrived' && c.status !== 'failed');
    chips.splice(at < 0 ? chips.length : at, 0, { status: 'failed', text: `${withProblems} read with problems` });
  }
  return chips;
}

export function isOpen(group: MonthGroup, expanded: Readonly<Record<string, boolean>>, now: Date): boolean {
  const stored = expanded[group.month];
  if (typeof stored === 'boolean') return stored;
  return (
    group.month === monthKey(now) ||
    group.rows.some((r) => r.status === 'missing' || r.status === 'failed' || r.problems.length > 0)
  );
}

// The stored year filter: a year or "all".
export const isYearChoice = (value: unknown): value is string =>
  typeof value === 'string' && (value === 'all' || /^\d{4}$/.test(value));

// The stored mailbox filter: an account id or "all"; an account id is never empty.
export const isMailboxChoice = (value: unknown): value is string => typeof value === 'string' && value !== '';

export const isExpandedMap = (value: unknown): value is Record<string, boolean> =>
  typeof value === 'object' &&
  value !== null &&
  !Array.isArray(value) &&
  Object.values(value).every((v) => typeof v === 'boolean');

// A name of three or more parts joined by " - " (mailbox - institution -
// file) shows what follows the second separator; others show whole.
export function statementName(fileName: string): string {
  const first = fileName.indexOf(' - ');
  if (first < 0) return fileName;
  const last = fileName.lastIndexOf(' - ');
  if (last < first + 3) return fileName;
  return fileName.slice(last + 3);
}

// The last component of a path, after the last "/" or "\".
export const baseName = (path: string): string => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

// Appends without repeating a path already listed, in order.
export function appendPaths(list: readonly string[], more: readonly string[]): string[] {
  const out = [...list];
  for (const p of more) if (!out.includes(p)) out.push(p);
  return out;
}

// The current month and the 35 before it, newest first.
export function monthChoices(now: Date, count = MONTH_CHOICES): Month[] {
  const out: Month[] = [];
  for (let i = 0; i < count; i++) out.push(monthKey(new Date(now.getFullYear(), now.getMonth() - i, 1)));
  return out;
}

export const monthsBefore = (now: Date, n: number): Month => monthKey(new Date(now.getFullYear(), now.getMonth() - n, 1));

export const isMonth = (value: unknown): value is Month => typeof value === 'string' && /^\d{4}-(0[1-9]|1[0-2])$/.test(value);

// ---- month actions ----

export function rereadNotice(month: Month, results: readonly AccountSummary[]): { text: string; failed: boolean } {
  const read = results.reduce((n, r) => n + r.summary.parsed, 0);
  const errors = results.flatMap((r) => r.summary.errors);
  const failed = errors.length;
  // Each failure names its file and why: the month's row of it says so too.
  const failures = failed > 0 ? `, ${failed} failed (${errors.join('; ')})` : '';
  const notRead = results.flatMap((r) => r.summary.notRead);
  const unread = notRead.length > 0 ? `, ${notRead.length} with rows not read (${notRead.join('; ')})` : '';
  return {
    text: `Re-read ${formatMonth(month)}: ${read} statement${s(read)} read again${failures}${unread}. A database backup was taken first.`,
    failed: failed + notRead.length > 0,
  };
}

export interface Removal {
  ids: number[];
  rows: number;
  institutions: string[];
}

export function removalOf(rows: readonly StatementOverviewRow[]): Removal {
  const stored = rows.filter((r) => r.statementId !== undefined && r.statementId !== null);
  return {
    ids: stored.map((r) => r.statementId!),
    rows: stored.reduce((n, r) => n + r.rows, 0),
    institutions: [...new Set(stored.map((r) => r.institution))],
  };
}

export function removalText(removal: Removal): string {
  const n = removal.ids.length;
  return (
    `Takes ${n} statement${s(n)} (${removal.rows} rows: ${removal.institutions.join(', ')}) out of your data, ` +
    'with their net worth, income and expense rows. The database is backed up first, and you can restore it ' +
    'from the message that follows or from Settings. Fetch again or Re-read brings the month back.'
  );
}

export function removedNotice(
  month: Month,
  statements: number,
  rows: number,
  filesDeleted: number,
  filesKeptOutside = 0,
): string {
  const files = filesDeleted > 0 ? `, ${filesDeleted} file${s(filesDeleted)} deleted` : '';
  // Files read from elsewhere (a parser run on another folder) are never deleted: say so.
  const kept =
    filesKeptOutside > 0
      ? ` ${filesKeptOutside} file${s(filesKeptOutside)} ${filesKeptOutside === 1 ? 'was' : 'were'} kept because ${filesKeptOutside === 1 ? 'it lies' : 'they lie'} outside the statements folders.`
      : '';
  return `Removed ${statements} statement${s(statements)} of ${formatMonth(month)} (${rows} rows${files}). A database backup was taken.${kept}`;
}

// One statement file that was never read (it failed, its parser skips its
// type, or a later version of its statement is read in its place) is
// removed by its path; one that was read, by its statement.
export const isUnreadFile = (row: StatementOverviewRow): boolean =>
  (row.status === 'failed' || row.status === 'arrived' || row.status === 'replaced') &&
  !!row.path &&
  (row.statementId ?? null) === null;

export function fileRemovalText(row: StatementOverviewRow): string {
  return (
    `Deletes ${statementName(row.fileName ?? '')} from the statements folder. It was never read, so your data ` +
    'holds no rows of it. The database is backed up first when there is one. Fetch again brings a mailed file back.'
  );
}

export function fileRemovedNotice(row: StatementOverviewRow, filesDeleted: number, backup: string): string {
  const name = statementName(row.fileName ?? '');
  const done = filesDeleted > 0 ? `Removed ${name}.` : `${name} was kept: it lies outside the statements folders.`;
  return backup ? `${done} A database backup was taken.` : done;
}

// What "Read now" tells when the file stays unread: the run's own failure or
// its read errors, else the reason the parser passed the file by.
export function readNowNotice(
  row: StatementOverviewRow,
  results: readonly AccountSummary[] | null,
  error: string,
): { text: string; failed: boolean } | null {
  const failure = readFailureNotice(results, error);
  if (failure) return failure;
  if (statementsRead(results) > 0) return readDoneNotice(results);
  const name = statementName(row.fileName ?? '');
  const dot = name.lastIndexOf('.');
  const type = dot > 0 ? name.slice(dot).toLowerCase() : 'this type of';
  return {
    text: `Nothing was read from ${name}: the parser ${row.parser ?? ''} does not read ${type} files. Link another parser on Sources, or add the type to this one on Parsers.`,
    failed: true,
  };
}

// The run's own failure, its read errors or the rows it did not read; null
// when it read without one.
function readFailureNotice(results: readonly AccountSummary[] | null, error: string): { text: string; failed: true } | null {
  if (error) return { text: error, failed: true };
  const errors = (results ?? []).flatMap((r) => r.summary.errors);
  if (errors.length > 0) return { text: `Could not read: ${errors.join('; ')}`, failed: true };
  const notRead = (results ?? []).flatMap((r) => r.summary.notRead);
  return notRead.length > 0 ? { text: `Read with rows not read: ${notRead.join('; ')}`, failed: true } : null;
}

const statementsRead = (results: readonly AccountSummary[] | null): number =>
  (results ?? []).reduce((n, r) => n + r.summary.parsed, 0);

// What a read that succeeded did, so the list that goes is not the only sign.
function readDoneNotice(results: readonly AccountSummary[] | null): { text: string; failed: false } {
  const rows = (results ?? []).reduce((n, r) => n + r.summary.rows, 0);
  return { text: `Read ${plural(statementsRead(results), 'statement')} (${plural(rows, 'row')}).`, failed: false };
}

// ---- files that arrived and were never read ----

// A file of a sender with a parser that lies unread. A sync reads every file
// it saves, so such a file was passed by (its parser does not read its type)
// or is older than that: either way the user must hear of it. Files of a
// sender without a parser say so on their own row.
export const isWaitingFile = (row: StatementOverviewRow): boolean =>
  row.status === 'arrived' && !!row.parser && !!row.path;

export const waitingTitle = (count: number): string =>
  count === 1 ? '1 statement arrived and was never read' : `${count} statements arrived and were never read`;

// The months that hold the files, newest first as the overview lists them.
export const monthsOf = (rows: readonly StatementOverviewRow[]): Month[] => [...new Set(rows.map((r) => r.month))];

// What reading the waiting files tells when some stay unread; null when all went well.
export function waitingReadNotice(
  waiting: readonly StatementOverviewRow[],
  results: readonly AccountSummary[] | null,
  error: string,
): { text: string; failed: boolean } | null {
  if (waiting.length === 1) return readNowNotice(waiting[0], results, error);
  const failure = readFailureNotice(results, error);
  if (failure) return failure;
  if (statementsRead(results) > 0) return readDoneNotice(results);
  return {
    text: `Nothing was read from these ${waiting.length} files. Read now on a file's own row, under its month, says why.`,
    failed: true,
  };
}

// ---- adding statements ----

export function addButtonLabel(adding: boolean, hasParser: boolean, files: number): string {
  if (adding) return 'Adding…';
  if (!hasParser) return 'Add';
  return files > 0 ? `Add and read ${files} file${s(files)}` : 'Add and read';
}

export interface AddOutcome {
  text: string;
  problems: string[];
  // The chosen paths whose file failed, in list order: what stays listed.
  failedPaths: string[];
}

export function addOutcome(
  result: AddStatementsResult,
  paths: readonly string[],
  senderLabel: string,
  month: Month,
): AddOutcome {
  const saved = result.files.filter((f) => f.save === 'saved').length;
  const already = result.files.filter((f) => f.save === 'alreadySaved').length;
  const problems = [
    ...result.files.filter((f) => f.save === 'failed').map((f) => `${f.fileName}: ${f.message ?? ''}`),
    ...result.summary.errors,
    ...result.summary.notRead,
  ];
  const failedPaths = paths.filter((_, i) => result.files[i]?.save === 'failed');
  const parts = [`${saved} statement${s(saved)} added to ${senderLabel} for ${formatMonth(month)}`];
  if (already > 0) parts.push(`${already} already there`);
  parts.push(
    result.parserLinked
      ? `${result.summary.parsed} read (${result.summary.rows} rows)`
      : 'not read: no parser linked yet (Sources)',
  );
  const trouble = problems.length > 0 ? ` ${problems.length} problem${s(problems.length)}, listed under Add statement.` : '';
  return { text: `${parts.join(', ')}.${storedElsewhere(result.files)}${trouble}`, problems, failedPaths };
}

const MOST_NAMED_COPIES = 3;

// Files whose statement was already stored under another name (a mailed
// statement saved again from the browser): the back end keeps no second
// copy, and the user learns where the statement is.
function storedElsewhere(files: AddStatementsResult['files']): string {
  const named = files
    .filter((f) => f.save === 'alreadySaved' && f.path && statementName(baseName(f.path)) !== f.fileName)
    .map((f) => `${f.fileName} is already stored as ${baseName(f.path!)}`);
  if (named.length === 0) return '';
  const more = named.length - MOST_NAMED_COPIES;
  return ` ${named.slice(0, MOST_NAMED_COPIES).join('; ')}${more > 0 ? `; and ${more} more` : ''}.`;
}

export const senderLabel = (sender: { institution: string; address: string }): string =>
  sender.institution.trim() || sender.address;

// ---- a past period ----

export const periodValid = (from: Month, to: Month): boolean => from <= to;

export const periodButtonLabel = (from: Month, to: Month): string =>
  periodValid(from, to) ? `Sync ${formatMonth(from)} – ${formatMonth(to)}` : 'Sync ';
