// The "Set up once" checklist, from the accounts, plugin files and settings.
import type { EmailAccount, PluginFileInfo, Settings } from '../../frame/records';
import type { PageId } from '../../frame/pages';

export interface ChecklistItem {
  text: string;
  done: boolean;
  value: string;
  page: PageId;
}

export function checklist(accounts: EmailAccount[], plugins: PluginFileInfo[], settings: Settings | null): ChecklistItem[] {
  const senders = accounts.flatMap((a) => a.senders);
  const without = senders.filter((s) => !s.parserPlugin);
  const rules = plugins.filter((p) => p.kind === 'rule').length;
  const folderSet = !!settings && settings.kvrFolder !== '';
  const parsers =
    without.length > 0
      ? `${senders.length - without.length} of ${senders.length} · missing: ${without
          .map((s) => s.institution || s.address)
          .join(', ')}`
      : String(senders.length);
  return [
    { text: 'Email accounts connected', done: accounts.length > 0, value: String(accounts.length), page: 'sources' },
    { text: 'Banks and cards (institutions)', done: senders.length > 0, value: String(senders.length), page: 'sources' },
    {
      text: 'A parser for each institution',
      done: senders.length > 0 && without.length === 0,
      value: parsers,
      page: 'parsers',
    },
    { text: 'Rule plugins', done: rules > 0, value: String(rules), page: 'rules' },
    { text: 'Kavero data folder set', done: folderSet, value: folderSet ? 'set' : 'not set', page: 'export' },
  ];
}
