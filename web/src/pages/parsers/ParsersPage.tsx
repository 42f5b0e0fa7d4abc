import { useCallback, useEffect, useState } from 'react';
import { unsaved } from '../../frame/app';
import { commands } from '../../frame/commands';
import { PageHeader } from '../../frame/controls';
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
  const [parsers, setParsers] = useState<PluginFileInfo[]>([]);
  const [accounts, setAccounts] = useState<EmailAccount[]>([]);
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
      setListError(errorText(e));
    }
    const chosen = then?.(list);
    setSelection((current) => settleSelection(chosen ?? current, list, readPref<unknown>('parser.selected', null)));
  }, []);

  useEffect(() => {
    commands.getSettings().then(setSettings, (e) => setPageError(errorText(e)));
    commands.listAccounts().then(setAccounts, () => undefined);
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

  const current = selection.kind === 'file' ? parsers.find((p) => p.fileName === selection.fileName) : undefined;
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
          plugins={parsers}
          selected={selection.kind === 'file' ? selection.fileName : null}
          creating={selection.kind === 'new'}
          newLabel="New parser"
          detail={(p) => detailLine(usageTexts(accounts, p.fileName), installed[p.fileName]?.version)}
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
          {settings && selection.kind !== 'none' && (selection.kind === 'new' || current) && (
            <ParserEditor
              key={editorKey}
              info={current ?? null}
              usages={current ? usageTexts(accounts, current.fileName) : []}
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
