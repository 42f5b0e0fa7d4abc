import { useCallback, useEffect, useState } from 'react';
import { unsaved } from '../../frame/app';
import { commands } from '../../frame/commands';
import { Card, Loading, PageHeader } from '../../frame/controls';
import { Alert } from '../../frame/Alert';
import { errorText } from '../../frame/errorText';
import { LibraryUpdates } from '../../frame/LibraryUpdates';
import { PluginList } from '../../frame/PluginList';
import { PluginsFolderError } from '../../frame/PluginsFolderError';
import { readPref, writePref } from '../../frame/prefs';
import type { EmailAccount, InstalledEntry, PluginFileInfo, Settings } from '../../frame/records';
import { ParserEditor } from './ParserEditor';
import { fileSelection, NEW, NONE, sameSelection, settleSelection, type Selection } from './selection';
import { detailLine, usageTexts } from './usage';
import '../../frame/fields.css';
import './parsers.css';

export function ParsersPage() {
  const [settings, setSettings] = useState<Settings | null>(null);
  // Each list is null until its first answer; a failed first load leaves it empty.
  const [parsers, setParsers] = useState<PluginFileInfo[] | null>(null);
  const [accounts, setAccounts] = useState<EmailAccount[] | null>(null);
  const [installed, setInstalled] = useState<Record<string, InstalledEntry>>({});
  const [selection, setSelection] = useState<Selection>(NONE);
  const [showLibrary, setShowLibrary] = useState(false);
  const [pageError, setPageError] = useState('');
  const [listError, setListError] = useState('');

  // Reloads the lists; `then` decides the selection once they are in.
  const reload = useCallback(async (then?: (parsers: PluginFileInfo[]) => Selection | null) => {
    setInstalled(await commands.libraryInstalled().catch(() => ({})));
    let list: PluginFileInfo[] = [];
    try {
      list = (await commands.listPlugins()).filter((p) => p.kind === 'parser');
      setParsers(list);
      setListError('');
    } catch (e) {
      setParsers((last) => last ?? []);
      setListError(errorText(e));
    }
    const chosen = then?.(list);
    setSelection((current) => settleSelection(chosen ?? current, list, readPref<unknown>('parser.selected', null)));
  }, []);

  useEffect(() => {
    commands.getSettings().then(setSettings, (e) => setPageError(errorText(e)));
    commands.listAccounts().then(setAccounts, () => setAccounts((last) => last ?? []));
    void reload();
  }, [reload]);

  useEffect(() => {
    if (selection.kind === 'file') writePref('parser.selected', selection.fileName);
  }, [selection]);

  const choose = (next: Selection) => {
    if (sameSelection(next, selection)) return;
    void unsaved.guard().then((allowed) => {
      if (allowed) setSelection(next);
    });
  };

  const current = selection.kind === 'file' ? parsers?.find((p) => p.fileName === selection.fileName) : undefined;
  // Each entry tells the senders that use it: the list waits for the accounts too.
  const listed = accounts === null ? null : parsers;
  const chosen = selection.kind === 'new' || current !== undefined;
  const editorKey = selection.kind === 'file' ? `file:${selection.fileName}` : selection.kind;

  return (
    <>
      <PageHeader
        title="Parsers"
        subtitle="Each parser reads one bank's statements into rows: transactions and account balances."
      />
      {pageError && <Alert kind="error">{pageError}</Alert>}
      {listError && <PluginsFolderError text={listError} />}
      <div className="parsers-columns">
        <PluginList
          plugins={listed}
          selected={selection.kind === 'file' ? selection.fileName : null}
          creating={selection.kind === 'new'}
          newLabel="New parser"
          detail={(p) => detailLine(usageTexts(accounts ?? [], p.fileName), installed[p.fileName]?.version)}
          note={
            <button type="button" className="link-button" onClick={() => setShowLibrary((s) => !s)}>
              Check the plugin library for updates
            </button>
          }
          onSelect={(fileName) => choose(fileSelection(fileName))}
          onNew={() => choose(NEW)}
        />
        <div className="parsers-main">
          {showLibrary && (
            <LibraryUpdates kind="parser" onClose={() => setShowLibrary(false)} onChanged={() => void reload()} />
          )}
          {chosen && !settings && !pageError && (
            <Card>
              <Loading />
            </Card>
          )}
          {settings && chosen && (
            <ParserEditor
              key={editorKey}
              info={current ?? null}
              usages={current ? usageTexts(accounts ?? [], current.fileName) : []}
              databasePath={settings.databasePath}
              onSaved={(info) => void reload(() => fileSelection(info.fileName))}
              onDeleted={() => void reload(() => NONE)}
            />
          )}
        </div>
      </div>
    </>
  );
}
