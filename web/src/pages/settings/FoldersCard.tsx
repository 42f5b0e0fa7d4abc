import { useEffect, useId, useState } from 'react';
import { commands } from '../../frame/commands';
import { Card, Loading } from '../../frame/controls';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import { useUnsavedMark } from '../../frame/navigation';
import type { Settings } from '../../frame/records';
import { showToast } from '../../frame/toasts';

// Only the two folders are edited here; the draft is changed while either
// text differs from the saved settings.
const foldersChanged = (draft: Settings | null, saved: Settings | null): boolean =>
  !!draft && !!saved && (draft.pluginsDir !== saved.pluginsDir || draft.databasePath !== saved.databasePath);

const DATABASE_FILTER = [{ name: 'SQLite database', extensions: ['sqlite', 'db'] }];

function FolderField(props: { label: string; value: string; onChange: (value: string) => void; onBrowse: () => void }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      <div className="field-row">
        <input
          id={id}
          type="text"
          className="text-input mono"
          spellCheck={false}
          value={props.value}
          onChange={(e) => props.onChange(e.target.value)}
        />
        <button type="button" className="button" onClick={props.onBrowse}>
          Browse…
        </button>
      </div>
    </div>
  );
}

// `waiting`: the settings are on their way (not after a failed load, which the page tells).
export function FoldersCard(props: { settings: Settings | null; waiting: boolean; reload: () => unknown }) {
  const { settings } = props;
  // Every reload of the settings replaces the draft, edited or not.
  const [draft, setDraft] = useState<Settings | null>(settings);
  useEffect(() => setDraft(settings), [settings]);
  const changed = foldersChanged(draft, settings);
  useUnsavedMark('folders', changed);

  const edit = (change: Partial<Settings>) => setDraft((now) => (now ? { ...now, ...change } : now));

  // Only a chosen path changes the draft; a dialog that fails says why.
  const choose = async (ask: () => Promise<string | string[] | null>, apply: (path: string) => void) => {
    try {
      const path = await ask();
      if (typeof path === 'string' && path) apply(path);
    } catch (e) {
      showToast(errorText(e), 'error');
    }
  };

  const save = async () => {
    if (!draft) return;
    try {
      await commands.saveSettings(draft);
    } catch (e) {
      showToast(errorText(e), 'error');
      return;
    }
    showToast('Folders saved.');
    await props.reload();
  };

  return (
    <Card title="Plugins and database">
      {draft ? (
        <>
          <FolderField
            label="Plugins folder"
            value={draft.pluginsDir}
            onChange={(pluginsDir) => edit({ pluginsDir })}
            onBrowse={() =>
              void choose(
                () => dialogs.openDialog({ title: 'Plugins folder', directory: true, defaultPath: draft.pluginsDir }),
                (pluginsDir) => edit({ pluginsDir }),
              )
            }
          />
          <FolderField
            label="Database file"
            value={draft.databasePath}
            onChange={(databasePath) => edit({ databasePath })}
            onBrowse={() =>
              void choose(
                () =>
                  dialogs.saveDialog({ title: 'Database file', defaultPath: draft.databasePath, filters: DATABASE_FILTER }),
                (databasePath) => edit({ databasePath }),
              )
            }
          />
          {changed && (
            <div className="action-row">
              <span className="muted">Parsers and Rules reload from the new plugins folder.</span>
              <button type="button" className="button primary" onClick={() => void save()}>
                Save folders
              </button>
            </div>
          )}
        </>
      ) : (
        props.waiting && <Loading />
      )}
    </Card>
  );
}
