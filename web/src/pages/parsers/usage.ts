// Which watched senders use a parser, and the folders their statements are
// saved in: the texts of the plugin list and the editor's first test folder.
import type { EmailAccount, WatchedSender } from '../../frame/records';

export function usageText(sender: WatchedSender, account: EmailAccount): string {
  return `${sender.institution || sender.address} (${account.label || account.email})`;
}

// Every sender linked to the file, in account order, then sender order.
export function linkedSenders(accounts: EmailAccount[], fileName: string) {
  return accounts.flatMap((account) =>
    account.senders.filter((s) => s.parserPlugin === fileName).map((sender) => ({ account, sender })),
  );
}

export const usageTexts = (accounts: EmailAccount[], fileName: string): string[] =>
  linkedSenders(accounts, fileName).map(({ account, sender }) => usageText(sender, account));

export function detailLine(usages: string[], libraryVersion: number | undefined): string {
  const used = usages.length > 0 ? `Used by ${usages.join(', ')}` : 'Not linked to an institution';
  return libraryVersion === undefined ? used : `${used} · Library v${libraryVersion}`;
}

// The folder name the mail collection gives an institution's statements.
export function statementFolderName(name: string): string {
  const safe = name
    .trim()
    .replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, '_')
    .replace(/^[. ]+|[. ]+$/g, '');
  return safe || 'unnamed';
}

const withoutTrailingSlashes = (path: string) => path.replace(/\/+$/, '');

export function suggestedTestFolder(accounts: EmailAccount[], fileName: string): string | null {
  const first = linkedSenders(accounts, fileName)[0];
  if (!first) return null;
  const { account, sender } = first;
  return `${withoutTrailingSlashes(account.savePath)}/${statementFolderName(sender.institution || sender.address)}`;
}

// The whole statements folder of some mailbox, not one institution's.
export function isWholeStatementsFolder(folder: string, accounts: EmailAccount[]): boolean {
  const chosen = withoutTrailingSlashes(folder.trim());
  return chosen !== '' && accounts.some((a) => withoutTrailingSlashes(a.savePath) === chosen);
}
