// The export and import cards' rules and texts.
import { formatFileSize, MIN_PASSPHRASE, plural } from '../../frame/formats';
import type { BackupExportResult, BackupImportResult, Manifest } from '../../frame/records';

// Only while passwords are included; null when the passphrases will do.
export function passphraseProblem(includePasswords: boolean, passphrase: string, repeated: string): string | null {
  if (!includePasswords) return null;
  if ([...passphrase].length < MIN_PASSPHRASE) return `Use at least ${MIN_PASSPHRASE} characters.`;
  if (passphrase !== repeated) return 'The two passphrases differ.';
  return null;
}

export const exportFileName = (day: string): string => `kavero-automation-${day}.zip`;

export const ZIP_FILTER = [{ name: 'Zip', extensions: ['zip'] }];

// The success line up to the path, which the card shows as a link, and the
// full stop after it.
export function exportedText(result: BackupExportResult): string {
  const passwords = result.passwords > 0 ? ` and ${plural(result.passwords, 'encrypted password')}` : '';
  return `Exported ${plural(result.files, 'file')} (${formatFileSize(result.bytes)}) plus the settings${passwords} to `;
}

export const notIncludedText = (folders: string[]): string =>
  `Not included (statement folders outside the app folder): ${folders.join(', ')}`;

// The web view's own local date and time; a text it cannot read as a time
// is shown as it is.
export function createdText(created: string): string {
  const time = new Date(created);
  return Number.isNaN(time.getTime()) ? created : time.toLocaleString();
}

export function manifestLines(manifest: Manifest): string[] {
  return [
    `Exported ${createdText(manifest.created)} from ${manifest.sourceFolder}`,
    manifest.includesStatements
      ? 'Settings and plugins, statements and the database'
      : 'Settings and plugins (no statements or database)',
    manifest.includesPasswords ? 'Encrypted passwords included' : 'No passwords',
  ];
}

export function importQuestion(manifest: Manifest): string {
  const what = manifest.includesStatements
    ? 'your accounts, watched senders, settings, plugins, statements and database'
    : 'your accounts, watched senders, settings and plugins (statements and the database stay)';
  return `Importing replaces ${what} with the backup's. The current ones are moved to the app folder's .backups folder first.`;
}

// The typed passphrase travels only when the backup holds passwords.
export const importPassphrase = (manifest: Manifest, typed: string): string | null =>
  manifest.includesPasswords && typed !== '' ? typed : null;

export function importedText(result: BackupImportResult): string {
  const passwords = result.passwords > 0 ? ` and ${plural(result.passwords, 'password')}` : '';
  const notSaved = result.passwordsNotSaved
    ? ` The backup's passwords were not all saved (${result.passwordsNotSaved}); type the missing ones in the accounts.`
    : '';
  return `Imported ${plural(result.files, 'file')}${passwords}. The previous files are in ${result.backup}.${notSaved} The app reloads now.`;
}
