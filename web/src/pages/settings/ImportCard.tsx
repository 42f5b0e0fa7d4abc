import { useId, useState } from 'react';
import { Alert } from '../../frame/Alert';
import { commands } from '../../frame/commands';
import { Card } from '../../frame/controls';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import type { Manifest } from '../../frame/records';
import { importedText, importPassphrase, importQuestion, manifestLines, ZIP_FILTER } from './backupTexts';

// The whole interface starts again, so every page reads the restored data.
const restartInterface = () => window.location.reload();

export function ImportCard() {
  const [path, setPath] = useState('');
  const [manifest, setManifest] = useState<Manifest | null>(null);
  const [passphrase, setPassphrase] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const passphraseId = useId();

  const choose = async () => {
    setError('');
    setManifest(null);
    setPassphrase('');
    try {
      const chosen = await dialogs.openDialog({ title: 'Import from', multiple: false, filters: ZIP_FILTER });
      if (typeof chosen !== 'string' || !chosen) return;
      setManifest(await commands.inspectBackup(chosen));
      setPath(chosen);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const run = async (backup: Manifest) => {
    if (!(await dialogs.confirm(importQuestion(backup), { danger: true, okLabel: 'Import' }))) return;
    setBusy(true);
    setError('');
    try {
      const result = await commands.importBackup(path, importPassphrase(backup, passphrase));
      await dialogs.message(importedText(result));
      restartInterface();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };

  return (
    <Card title="Backup & restore: import" className="backup-card">
      <p>Restores an export from this or another device.</p>
      <div className="chosen-row">
        {path ? <span className="mono chosen-path">{path}</span> : <span className="muted">No file chosen</span>}
        <button type="button" className="button" disabled={busy} onClick={() => void choose()}>
          Choose…
        </button>
      </div>
      {manifest && (
        <>
          <ul className="manifest-list">
            {manifestLines(manifest).map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
          {manifest.includesPasswords && (
            <div className="field">
              <label htmlFor={passphraseId}>Passphrase</label>
              <input
                id={passphraseId}
                type="password"
                className="text-input"
                autoComplete="off"
                value={passphrase}
                aria-describedby={`${passphraseId}-hint`}
                onChange={(e) => setPassphrase(e.target.value)}
              />
              <div id={`${passphraseId}-hint`} className="muted small">
                Leave empty to import without the passwords (you can type them in the app later).
              </div>
            </div>
          )}
          <div className="button-row">
            <button type="button" className="button primary" disabled={busy} onClick={() => void run(manifest)}>
              {busy ? 'Importing…' : 'Import'}
            </button>
          </div>
        </>
      )}
      {error && <Alert kind="error">{error}</Alert>}
    </Card>
  );
}
