// The statement-file password choices of the editor and what each sends.
import type { EmailAccount, PasswordSource } from '../../frame/records';

export interface PasswordChoice {
  key: string;
  text: string; // plain text: tooltip and type-to-find
  main: string; // shown as is
  muted?: string; // shown muted after the main part
}

export const AUTO_KEY = 'auto';
export const TYPED_KEY = 'typed';

const senderKey = (accountId: string, senderId: string) => `sender:${JSON.stringify([accountId, senderId])}`;

export function passwordChoices(accounts: EmailAccount[]): PasswordChoice[] {
  const senders = accounts.flatMap((account) =>
    account.senders
      .filter((s) => s.hasFilePassword)
      .map((sender) => {
        const main = `${account.label || account.email} · ${sender.institution || sender.address}`;
        return { key: senderKey(account.id, sender.id), text: main, main, muted: 'saved password' };
      }),
  );
  return [
    { key: AUTO_KEY, text: "Automatic (each file's sender)", main: 'Automatic', muted: "each file's sender" },
    { key: 'none', text: 'No password', main: 'No password' },
    ...senders,
    { key: TYPED_KEY, text: 'Type a password', main: 'Type a password…' },
  ];
}

export function passwordSource(key: string, typed: string): PasswordSource {
  if (key === TYPED_KEY) return { kind: 'typed', password: typed };
  if (key === 'none') return { kind: 'none' };
  if (key.startsWith('sender:')) {
    const [accountId, senderId] = JSON.parse(key.slice('sender:'.length)) as [string, string];
    return { kind: 'sender', accountId, senderId };
  }
  return { kind: 'auto' };
}
