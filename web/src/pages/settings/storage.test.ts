import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppFolderInfo, ArchivedYear } from '../../frame/records';
import { MemoryStorage } from '../../frame/testStorage';
import { archivedText, backupTime, currentLocalYear, restoreQuestion, storageTiles, yearAction } from './storage';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});

const backup = { path: '/a/.db-backups/x.sqlite', when: '2026-10-02 14:05:33', reason: 'apply rules', size: 0 };

describe('a database backup row', () => {
  it('shows the day through the Date format and the time to the minute', () => {
    expect(backupTime(backup)).toBe('02 Oct 2026 14:05');
    expect(restoreQuestion(backup)).toBe(
      'Restore the database as it was on 02 Oct 2026 14:05 (before apply rules)? The current database is backed up first.',
    );
    storage.setItem('kvr.ui.format.date', JSON.stringify('iso'));
    expect(backupTime(backup)).toBe('2026-10-02 14:05');
    expect(restoreQuestion(backup)).toContain('on 2026-10-02 14:05 (before apply rules)?');
  });
});

const info = (years: ArchivedYear[], more: Partial<AppFolderInfo> = {}): AppFolderInfo => ({
  folder: '/home/me/app',
  oldStatements: '',
  statementsBytes: 0,
  statementsFiles: 0,
  databaseBytes: 0,
  years,
  oldestMonth: null,
  ...more,
});

describe('the storage tiles', () => {
  it('show 1 KB, 0 files and a dash for an empty folder', () => {
    expect(storageTiles(info([]))).toEqual({ database: '1 KB', files: 0, filesSize: '1 KB', oldest: '—' });
  });

  it('sum the files and bytes over every year and name the oldest month', () => {
    const years = [
      { year: '2026', files: 3, bytes: 1048576, archived: false },
      { year: '2024', files: 2, bytes: 524288, archived: true },
    ];
    expect(storageTiles(info(years, { databaseBytes: 2621440, oldestMonth: '2024-03' }))).toEqual({
      database: '2.5 MB',
      files: 5,
      filesSize: '1.5 MB',
      oldest: 'Mar 2024',
    });
  });
});

describe('the last cell of a year row', () => {
  it.each([
    ['the current year', { year: '2026', files: 4, bytes: 1, archived: false }, 'current year'],
    ['a later year', { year: '2027', files: 1, bytes: 1, archived: false }, 'current year'],
    ['an archived year without files', { year: '2025', files: 0, bytes: 9, archived: true }, 'archived'],
    ['an archived year with files again', { year: '2025', files: 2, bytes: 9, archived: true }, 'archive'],
    ['a past year', { year: '2019', files: 1, bytes: 1, archived: false }, 'archive'],
  ])('%s', (_what, year, action) => {
    expect(yearAction(year, '2026')).toBe(action);
  });

  it('takes the local year as four digits', () => {
    expect(currentLocalYear(new Date(2026, 11, 31, 23, 59))).toBe('2026');
  });
});

describe('the archive notice', () => {
  it.each([
    [1, 'Archived 1 statement file of 2024.'],
    [0, 'Archived 0 statement files of 2024.'],
    [12, 'Archived 12 statement files of 2024.'],
  ])('counts %i', (count, text) => {
    expect(archivedText(count, '2024')).toBe(text);
  });
});
