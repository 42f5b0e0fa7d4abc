import { useEffect, useState } from 'react';
import { commands } from '../../frame/commands';
import { Card, Loading } from '../../frame/controls';
import type { EmailAccount, PluginFileInfo, Settings } from '../../frame/records';
import { checklist } from './checklist';
import { PageLink } from './PageLink';

// Loaded once each time the tab is built; it never shows an error. A failed
// load counts as an empty list, or as settings not known.
export function SetupChecklist() {
  const [accounts, setAccounts] = useState<EmailAccount[] | null>(null);
  const [plugins, setPlugins] = useState<PluginFileInfo[] | null>(null);
  // undefined until the answer, null after a failed one.
  const [settings, setSettings] = useState<Settings | null | undefined>(undefined);

  useEffect(() => {
    let live = true;
    commands.listAccounts().then(
      (list) => live && setAccounts(list),
      () => live && setAccounts([]),
    );
    commands.listPlugins().then(
      (list) => live && setPlugins(list),
      () => live && setPlugins([]),
    );
    commands.getSettings().then(
      (s) => live && setSettings(s),
      () => live && setSettings(null),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <Card title="Set up once" className="checklist-card">
      {accounts === null || plugins === null || settings === undefined ? (
        <Loading />
      ) : (
        <ul className="checklist">
          {checklist(accounts, plugins, settings).map((item) => (
            <li key={item.text} className={item.done ? 'done' : undefined}>
              <span className="check-mark" role="img" aria-label={item.done ? 'Done' : 'Not done'}>
                {item.done ? '✓' : ''}
              </span>
              <span className="check-text">{item.text}</span>
              <span className="check-value">{item.value}</span>
              <PageLink page={item.page} />
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
