// The Sources page's texts that depend on the data: the stored-address mark,
// the Gmail hint, the removal questions and the parser link's label.
import { displayName } from '../../frame/sync';
import type { EmailAccount, PluginFileInfo, WatchedSender } from '../../frame/records';

export const GMAIL_ALL_MAIL = '[Gmail]/All Mail';

const EXAMPLE_ADDRESS = 'statements@bank.example';
const EXAMPLE_DOMAIN = '@bank.example';
// White space as the back end counts it: the White_Space property, which
// (unlike \s) holds U+0085 and not U+FEFF. Format characters (general
// category Cf: U+200B, U+FEFF, U+00AD, the direction marks) are refused as
// the back end refuses them, named by their code point since they show as
// nothing.
const WHITE_SPACE = /\p{White_Space}/u;
const FORMAT = /\p{Cf}/u;
const STRAY = /[\p{White_Space}\p{Cf}"<>,;()[\]]/u;

const codePoint = (c: string): string => `U+${c.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}`;

const strayText = (c: string): string => (WHITE_SPACE.test(c) ? 'space' : FORMAT.test(c) ? codePoint(c) : c);

// Marks an address already stored; the back end checks more strictly on save.
export function senderAddressProblem(address: string): string | null {
  const stray = STRAY.exec(address);
  if (stray) return `has a stray '${strayText(stray[0])}'`;
  const at = address.indexOf('@');
  if (at < 0) return `needs an @ (${EXAMPLE_ADDRESS} or ${EXAMPLE_DOMAIN})`;
  const domain = address.slice(at + 1);
  if (domain === '' || domain.includes('@')) return "isn't an address or @domain";
  return null;
}

export const addressMark = (problem: string): string => `Address ${problem}: edit to fix`;

export const showsGmailHint = (account: Pick<EmailAccount, 'providerId' | 'mailbox'>): boolean =>
  account.providerId === 'gmail' && account.mailbox.trim() !== GMAIL_ALL_MAIL;

export const senderName = (sender: Pick<WatchedSender, 'institution' | 'address'>): string =>
  sender.institution || sender.address;

// The parser plugin's listed name, or its file name when it is not listed
// (or has no name).
export function parserLabel(fileName: string, parsers: PluginFileInfo[]): string {
  return parsers.find((p) => p.fileName === fileName)?.name || fileName;
}

export function accountRemovalQuestion(account: EmailAccount): string {
  const names = account.senders.map(senderName);
  const count = names.length;
  const part = count === 0 ? '' : ` and its ${count} institution${count === 1 ? '' : 's'} (${names.join(', ')})`;
  return [
    `Remove the email account “${displayName(account)}” (${account.email})?`,
    '',
    `Deleted: the account's settings${part}, and their saved passwords (the email app password or Microsoft sign-in, and statement file passwords) from the keyring.`,
    'Kept: all statement files and all your data.',
    '',
    "This can't be undone; you'd add the account and institutions again.",
  ].join('\n');
}

export function senderRemovalQuestion(account: EmailAccount, sender: WatchedSender): string {
  const password = sender.hasFilePassword ? ' and its saved PDF password' : '';
  return [
    `Remove the institution “${senderName(sender)}” (${sender.address}) from ${displayName(account)}?`,
    '',
    `Deleted: its settings${password}; its statements are no longer fetched.`,
    'Kept: its statement files and all your data.',
  ].join('\n');
}

export const senderRemovedToast = (account: EmailAccount, sender: WatchedSender): string =>
  `${senderName(sender)} removed from ${displayName(account)}.`;

// Under the display name of a stored account: its statement files keep the
// name they were saved with, so a new display name hides none of them.
export function fileNameHint(stored: Pick<EmailAccount, 'label' | 'fileLabel'> | null, label: string): string | undefined {
  if (stored === null) return undefined;
  if (stored.fileLabel) return `Statement files keep the name they were saved with: “${stored.fileLabel} - …”.`;
  if (label.trim() !== stored.label.trim()) return 'Statement files already saved keep their names, so they stay listed.';
  return undefined;
}
