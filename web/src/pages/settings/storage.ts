// What the Storage and Automatic database backups cards show, from the
// records the back end answers.
import { formatDate, formatFileSize, formatMonth, plural } from '../../frame/formats';
import type { AppFolderInfo, ArchivedYear, DbBackup } from '../../frame/records';

// `when` is "YYYY-MM-DD HH:MM:SS" in local time: the day through the Date
// format, then the time of day to the minute.
export const backupTime = (backup: DbBackup): string =>
  `${formatDate(backup.when.slice(0, 10))} ${backup.when.slice(11, 16)}`;

export const restoreQuestion = (backup: DbBackup): string =>
  `Restore the database as it was on ${backupTime(backup)} (before ${backup.reason})? ` +
  'The current database is backed up first.';

export const RESTORED_TEXT = 'Database restored. The previous one was backed up first.';

export interface StorageTiles {
  database: string;
  files: number;
  filesSize: string;
  oldest: string;
}

export function storageTiles(info: AppFolderInfo): StorageTiles {
  const files = info.years.reduce((sum, y) => sum + y.files, 0);
  const bytes = info.years.reduce((sum, y) => sum + y.bytes, 0);
  return {
    database: formatFileSize(info.databaseBytes),
    files,
    filesSize: formatFileSize(bytes),
    oldest: info.oldestMonth ? formatMonth(info.oldestMonth) : '—',
  };
}

export type YearAction = 'archived' | 'current year' | 'archive';

// Year texts are four digits, so comparing them as texts orders them.
export function yearAction(year: ArchivedYear, currentYear: string): YearAction {
  if (year.archived && year.files === 0) return 'archived';
  if (year.year >= currentYear) return 'current year';
  return 'archive';
}

export const currentLocalYear = (now: Date = new Date()): string => String(now.getFullYear()).padStart(4, '0');

export const archiveQuestion = (year: string): string =>
  `Archive ${year}? Its statement files are zipped into Statements/Archive/${year}.zip and removed from the ` +
  "month folders. Their rows stay in your data, but they can't be re-read until you unzip them.";

export const archivedText = (count: number, year: string): string =>
  `Archived ${plural(count, 'statement file')} of ${year}.`;
