// What the Export page shows, worked out from a preview (or a run's result)
// and the export history.
import { formatCount, formatDate, formatMonth, plural } from '../../frame/formats';
import type { ChangeKind, ExportChange, ExportHistory, ExportRecord, KvrExportResult, Table } from '../../frame/records';

export const FILTERS = ['changes', 'new', 'updated', 'removed', 'unchanged', 'all'] as const;
export type ChangeFilter = (typeof FILTERS)[number];

export const TABLE_LABELS: Record<Table, string> = { networth: 'Net worth', income: 'Income', expense: 'Expenses' };

export interface TableChange extends ExportChange {
  table: Table;
}

export type ChangeCounts = Record<ChangeKind, number>;

export const changeList = (result: KvrExportResult | null): TableChange[] =>
  result?.files.flatMap((file) => file.changes.map((change) => ({ ...change, table: file.table }))) ?? [];

export function countChanges(list: TableChange[]): ChangeCounts {
  const counts: ChangeCounts = { new: 0, updated: 0, removed: 0, unchanged: 0 };
  for (const entry of list) counts[entry.change]++;
  return counts;
}

// Kavero's folder as the page holds it: null until the settings have come,
// then the folder's text, empty when none is set.
export const folderIsSet = (folder: string | null): boolean => folder !== null && folder.trim() !== '';

// What the page still waits for: the settings (and so the folder), the
// history, and the preview of a folder that is set. A load that failed
// waits for nothing more: its message is shown, and each part shows what it
// shows without an answer.
export interface Waiting {
  folder: boolean;
  info: boolean;
  preview: boolean;
}

export function waitingFor(
  folder: string | null,
  info: ExportHistory | null,
  preview: KvrExportResult | null,
  failed: boolean,
): Waiting {
  if (failed) return { folder: false, info: false, preview: false };
  return { folder: folder === null, info: info === null, preview: folder === null || (folderIsSet(folder) && !preview) };
}

export const goalsAndAccounts = (result: KvrExportResult | null): number =>
  result ? result.goals.added.length + result.accounts.added.length + result.accounts.updated.length : 0;

// The one number of the run button, the "Ready to send" tile, the
// confirmation and, taken from the run's own result, the toast.
export function changesToSend(result: KvrExportResult | null): number {
  const counts = countChanges(changeList(result));
  return counts.new + counts.updated + counts.removed + goalsAndAccounts(result);
}

// Newest month first; entries of one month keep the list's order.
export function shownChanges(list: TableChange[], filter: ChangeFilter): TableChange[] {
  const kept =
    filter === 'all'
      ? list
      : filter === 'changes'
        ? list.filter((c) => c.change !== 'unchanged')
        : list.filter((c) => c.change === filter);
  return [...kept].sort((a, b) => (a.monthYear < b.monthYear ? 1 : a.monthYear > b.monthYear ? -1 : 0));
}

export function filterOptions(counts: ChangeCounts): { value: ChangeFilter; text: string }[] {
  return [
    { value: 'changes', text: `Changes (${formatCount(counts.new + counts.updated + counts.removed)})` },
    { value: 'new', text: `New (${formatCount(counts.new)})` },
    { value: 'updated', text: `Updated (${formatCount(counts.updated)})` },
    { value: 'removed', text: `Removed (${formatCount(counts.removed)})` },
    { value: 'unchanged', text: `Unchanged (${formatCount(counts.unchanged)})` },
    { value: 'all', text: 'All' },
  ];
}

export const noChangesText = (filter: ChangeFilter): string =>
  filter === 'changes' ? 'Nothing to export: Kavero already has all of it.' : 'No rows.';

// Each skipped row with the entry made in KVR that stands for it: one entry
// stands for one row, so the user sees which of two alike rows it took.
export const skippedList = (result: KvrExportResult | null): string[] =>
  result?.files.flatMap((file) =>
    file.skippedDuplicates.map((text, index) => {
      const match = file.skippedMatches?.[index];
      return `${TABLE_LABELS[file.table]}: ${text}${match ? ` (in KVR as ${match})` : ''}`;
    }),
  ) ?? [];

export const skippedSummary = (count: number): string =>
  `${count} not exported: Kavero already has a matching entry made in KVR`;

export function readyNote(counts: ChangeCounts, goals: number): string {
  const base = `${formatCount(counts.new)} new · ${formatCount(counts.updated)} updated · ${formatCount(counts.removed)} removed`;
  return goals === 0 ? base : `${base} · ${goals} goals/accounts`;
}

// While the preview is still coming the button names no count: the one it
// would show is not known yet.
export const runButtonText = (running: boolean, count: number, waiting = false): string =>
  running ? 'Exporting…' : waiting ? 'Export' : `Export ${plural(count, 'change')}`;

export const confirmRunText = (count: number): string =>
  `Export ${plural(count, 'change')} to Kavero?\n\nClose Kavero first on every device that uses this data folder, and reopen it once the new files have reached that device. KVR's current files are backed up first.`;

export const RESTORE_CONFIRM = "Put this backup of Kavero's files back? KVR's current files are backed up first. Close KVR first.";
export const RESTORED = "Kavero's files restored from the backup.";

// The files were written even when the history could not be: the toast says
// both, so the user neither exports again nor misses the gap in the history.
export function exportedText(result: KvrExportResult): string {
  const backedUp = result.backup ? " KVR's previous files were backed up." : '';
  return `Exported ${plural(changesToSend(result), 'change')} to Kavero.${backedUp}${historyNote(result)}`;
}

// Said after every export whose files were written but whose history entry
// was not, here and after a sync.
export const historyNote = (result: Pick<KvrExportResult, 'historyError'>): string =>
  result.historyError ? ` The export history could not be saved: ${result.historyError}` : '';

// `when` is "YYYY-MM-DD HH:MM".
export const whenDate = (when: string): string => formatDate(when.slice(0, 10));
export const whenTime = (when: string): string => when.slice(11);

export function lastExportTile(latest: ExportRecord | undefined): { value: string; note?: string } {
  if (!latest) return { value: 'never' };
  return { value: whenDate(latest.when), note: `${whenTime(latest.when)} · ${plural(latest.changes, 'change')}` };
}

export const monthsText = (months: string[]): string =>
  months.length === 0 ? 'no changes' : months.map(formatMonth).join(', ');

export type BackupCell = { restore: string } | { text: 'no longer kept' | 'none' };

export function backupCell(record: ExportRecord, backups: string[]): BackupCell {
  if (!record.backup) return { text: 'none' };
  return backups.includes(record.backup) ? { restore: record.backup } : { text: 'no longer kept' };
}

export const SHOW_STEP = 200;
