import { describe, expect, it } from 'vitest';
import type { Manifest } from '../../frame/records';
import {
  exportedText,
  exportFileName,
  importedText,
  importPassphrase,
  importQuestion,
  manifestLines,
  notIncludedText,
  passphraseProblem,
} from './backupTexts';

describe('the passphrase problem', () => {
  it.each([
    ['passwords not included', false, '', '', null],
    ['7 characters', true, 'abcdefg', 'abcdefg', 'Use at least 8 characters.'],
    ['nothing typed', true, '', '', 'Use at least 8 characters.'],
    ['8 characters twice', true, 'abcdefgh', 'abcdefgh', null],
    ['two different texts', true, 'abcdefgh', 'abcdefgX', 'The two passphrases differ.'],
    ['a short one beside a different repeat', true, 'abc', 'xyz', 'Use at least 8 characters.'],
    // Characters, not UTF-16 units: four rupee signs and four emoji are 8.
    ['8 characters outside the BMP', true, '₹₹₹₹😀😀😀😀', '₹₹₹₹😀😀😀😀', null],
    ['7 characters that are 8 UTF-16 units', true, '😀₹₹₹₹₹₹', '😀₹₹₹₹₹₹', 'Use at least 8 characters.'],
  ])('%s', (_what, include, passphrase, repeated, problem) => {
    expect(passphraseProblem(include, passphrase, repeated)).toBe(problem);
  });
});

describe('the export texts', () => {
  it('proposes a file named by the day', () => {
    expect(exportFileName('2026-10-02')).toBe('kavero-automation-2026-10-02.zip');
  });

  it.each([
    [{ files: 1, bytes: 100, passwords: 0 }, 'Exported 1 file (1 KB) plus the settings to '],
    [{ files: 5, bytes: 1048576, passwords: 1 }, 'Exported 5 files (1.0 MB) plus the settings and 1 encrypted password to '],
    [{ files: 0, bytes: 0, passwords: 2 }, 'Exported 0 files (1 KB) plus the settings and 2 encrypted passwords to '],
  ])('tells %j', (figures, text) => {
    expect(exportedText({ path: '/x.zip', notIncluded: [], ...figures })).toBe(text);
  });

  it('names the folders left out', () => {
    expect(notIncludedText(['/mnt/a', '/mnt/b'])).toBe(
      'Not included (statement folders outside the app folder): /mnt/a, /mnt/b',
    );
  });
});

const manifest = (more: Partial<Manifest> = {}): Manifest => ({
  app: 'Kavero Zederarevo',
  formatVersion: 1,
  created: '2026-10-02T09:15:00Z',
  sourceFolder: '/home/me/.local/share/app',
  includesStatements: true,
  includesPasswords: true,
  ...more,
});

describe('the import texts', () => {
  it('describe what the backup holds', () => {
    const full = manifestLines(manifest());
    expect(full[0]).toBe(`Exported ${new Date('2026-10-02T09:15:00Z').toLocaleString()} from /home/me/.local/share/app`);
    expect(full.slice(1)).toEqual(['Settings and plugins, statements and the database', 'Encrypted passwords included']);
    expect(manifestLines(manifest({ includesStatements: false, includesPasswords: false })).slice(1)).toEqual([
      'Settings and plugins (no statements or database)',
      'No passwords',
    ]);
  });

  it('shows a created text that is no time as it is', () => {
    expect(manifestLines(manifest({ created: 'sometime' }))[0]).toBe('Exported sometime from /home/me/.local/share/app');
  });

  it('asks with the wording of what is replaced', () => {
    expect(importQuestion(manifest())).toBe(
      "Importing replaces your accounts, watched senders, settings, plugins, statements and database with the backup's. " +
        "The current ones are moved to the app folder's .backups folder first.",
    );
    expect(importQuestion(manifest({ includesStatements: false }))).toBe(
      'Importing replaces your accounts, watched senders, settings and plugins (statements and the database stay) ' +
        "with the backup's. The current ones are moved to the app folder's .backups folder first.",
    );
  });

  it.each([
    ['a typed passphrase for a backup with passwords', true, 'long passphrase', 'long passphrase'],
    ['an empty field', true, '', null],
    ['a backup without passwords', false, 'typed anyway', null],
  ])('sends %s', (_what, includesPasswords, typed, sent) => {
    expect(importPassphrase(manifest({ includesPasswords }), typed)).toBe(sent);
  });

  it.each([
    [{ files: 1, passwords: 0 }, 'Imported 1 file. The previous files are in /a/.backups/x. The app reloads now.'],
    [{ files: 7, passwords: 1 }, 'Imported 7 files and 1 password. The previous files are in /a/.backups/x. The app reloads now.'],
    [{ files: 0, passwords: 3 }, 'Imported 0 files and 3 passwords. The previous files are in /a/.backups/x. The app reloads now.'],
    [
      { files: 2, passwords: 0, passwordsNotSaved: 'keyring error: locked' },
      "Imported 2 files. The previous files are in /a/.backups/x. The backup's passwords were not all saved " +
        '(keyring error: locked); type the missing ones in the accounts. The app reloads now.',
    ],
  ])('tells the result %j', (figures, text) => {
    expect(importedText({ backup: '/a/.backups/x', ...figures })).toBe(text);
  });
});
