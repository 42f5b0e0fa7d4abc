// Where statement files that no parser reads are mended: with no parser yet,
// the Parsers page, where one is made or installed; else the institution's
// parser field on Sources, focused, for the institution named or the first
// one without a parser.
import type { Commands } from './commands';
import { pendingParserField } from './handoff';
import type { Navigate } from './navigation';
import { plural } from './formats';
import type { EmailAccount } from './records';

export type Institution = { accountId: string; senderId: string };

export function firstWithoutParser(accounts: readonly EmailAccount[]): Institution | null {
  for (const account of accounts) {
    const sender = account.senders.find((s) => !s.parserPlugin);
    if (sender) return { accountId: account.id, senderId: sender.id };
  }
  return null;
}

export async function openParserLink(
  navigate: Navigate,
  commands: Pick<Commands, 'listAccounts' | 'listPlugins'>,
  institution?: Institution,
): Promise<void> {
  const [accounts, plugins] = await Promise.all([
    institution ? Promise.resolve([]) : commands.listAccounts().catch(() => []),
    commands.listPlugins().catch(() => []),
  ]);
  const target = institution ?? firstWithoutParser(accounts);
  if (!target || !plugins.some((p) => p.kind === 'parser')) {
    navigate('parsers');
    return;
  }
  pendingParserField.put(target);
  navigate('sources');
}

export const LINK_A_PARSER = 'Link a parser';

// Said after a sync or a read that left files unread for want of a parser.
export const noParserText = (files: number): string => `${plural(files, 'file')} not read: no parser linked yet.`;
