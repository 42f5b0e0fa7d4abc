// The card of updates for the plugins of one kind installed from the public
// plugin library.
import { useCallback, useEffect, useState } from 'react';
import { Alert } from './Alert';
import { commands } from './commands';
import { Card } from './controls';
import { dialogs } from './dialogs';
import { errorText } from './errorText';
import { entryStanding, installedToast, ofKind } from './libraryUpdates';
import { LIBRARY_PAGE_URL } from './librarySite';
import type { InstalledPluginStatus, PluginKind } from './records';
import { named } from './isolate';
import { showToast } from './toasts';
import './plugins.css';

const TOAST_LIFE = 15000;

export function LibraryUpdates(props: { kind: PluginKind; onClose: () => void; onChanged: () => void }) {
  const [entries, setEntries] = useState<InstalledPluginStatus[] | null>(null);
  const [error, setError] = useState('');
  const [updating, setUpdating] = useState<string | null>(null);
  const { kind } = props;

  const check = useCallback(() => {
    commands.libraryCheck().then(
      (list) => {
        setEntries(ofKind(list, kind));
        setError('');
      },
      (e) => {
        setEntries(null);
        setError(errorText(e));
      },
    );
  }, [kind]);

  useEffect(check, [check]);

  const update = async (entry: InstalledPluginStatus) => {
    setUpdating(entry.fileName);
    try {
      const result = await commands.libraryInstall(entry.path);
      showToast(named(installedToast(result), result.fileName, result.keptYours ?? ''), 'ok', undefined, TOAST_LIFE);
      props.onChanged();
      check();
    } catch (e) {
      showToast(errorText(e), 'error', undefined, TOAST_LIFE);
    } finally {
      setUpdating(null);
    }
  };

  const browse = () => void dialogs.openUrl(LIBRARY_PAGE_URL).catch((e) => showToast(errorText(e), 'error'));

  return (
    <Card title="Plugin library" meta="updates for plugins you installed from it" className="library-updates">
      {error && <Alert kind="error">{error}</Alert>}
      {!error && entries === null && <p className="muted">Checking the library…</p>}
      {entries && entries.length === 0 && (
        <p>
          None of your {kind === 'parser' ? 'parsers' : 'rule plugins'} came from the library yet.{' '}
          {kind === 'parser' && 'Find plugins for your banks on Sources (add or edit a bank), or '}
          <button type="button" className="link-button" onClick={browse}>
            browse the library
          </button>
          .
        </p>
      )}
      {entries && entries.length > 0 && (
        <table className="plain-table">
          <tbody>
            {entries.map((entry) => {
              const standing = entryStanding(entry, entries);
              return (
                <tr key={entry.fileName}>
                  <td>
                    <div>{entry.name}</div>
                    <div className="mono small muted">{entry.fileName}</div>
                    {standing.editedNote && <div className="small">{standing.editedNote}</div>}
                    {standing.copy && (
                      <div className="small">
                        Your edited copy. Version {entry.libraryVersion} is saved as{' '}
                        <span className="mono">{standing.copy.fileName}</span>; link a bank to it on Sources to use it.
                      </div>
                    )}
                  </td>
                  <td className="nowrap">{standing.version}</td>
                  <td className="library-action">
                    {standing.action === 'update' && (
                      <button
                        type="button"
                        className="button primary"
                        disabled={updating !== null}
                        onClick={() => void update(entry)}
                      >
                        {updating === entry.fileName ? 'Updating…' : 'Update'}
                      </button>
                    )}
                    {standing.action === 'upToDate' && <span className="chip chip-read">Up to date</span>}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <div className="button-row">
        <button type="button" className="button" onClick={props.onClose}>
          Close
        </button>
      </div>
    </Card>
  );
}
