import { useId, useState } from 'react';
import { Alert } from '../../frame/Alert';
import { commands } from '../../frame/commands';
import { Card } from '../../frame/controls';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import { formatFileSize, plural, today } from '../../frame/formats';
import type { AppFolderInfo, BackupExportResult } from '../../frame/records';
import { exportedText, exportFileName, notIncludedText, passphraseProblem, ZIP_FILTER } from './backupTexts';

function PassphraseField(props: { label: string; value: string; onChange: (value: string) => void; problem: string }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      <input
        id={id}
        type="password"
        className="text-input"
        autoComplete="new-password"
        value={props.value}
        aria-describedby={props.problem ? props.problem : undefined}
        onChange={(e) => props.onChange(e.target.value)}
      />
    </div>
  );
}

export function ExportCard(props: { info: AppFolderInfo | null }) {
  const [includeStatements, setIncludeStatements] = useState(false);
  const [includePasswords, setIncludePasswords] = useState(false);
  const [passphrase, setPassphrase] = useState('');
  const [repeated, setRepeated] = useState('');
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<BackupExportResult | null>(null);
  const [error, setError] = useState('');
  const problem = passphraseProblem(includePasswords, passphrase, repeated);
  const problemId = useId();
  const statementsId = useId();
  const passwordsId = useId();

  const emptyPassphrases = () => {
    setPassphrase('');
    setRepeated('');
  };

  const run = async () => {
    setError('');
    setResult(null);
    let dest: string | null;
    try {
      dest = await dialogs.saveDialog({ title: 'Export to', defaultPath: exportFileName(today()), filters: ZIP_FILTER });
    } catch (e) {
      setError(errorText(e));
      return;
    }
    if (typeof dest !== 'string' || !dest) return;
    setBusy(true);
    try {
      setResult(await commands.exportBackup(dest, includeStatements, includePasswords ? passphrase : null));
      emptyPassphrases();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card title="Backup & restore: export" className="backup-card">
      <p>Saves one .zip with your accounts, watched senders, settings and plugins, to set up another device or keep as a backup.</p>
      <div className="check-row">
        <input
          type="checkbox"
          id={statementsId}
          checked={includeStatements}
          onChange={(e) => setIncludeStatements(e.target.checked)}
        />
        <label htmlFor={statementsId}>
          Include statements and the database
          {props.info && (
            <span className="muted">
              {' '}
              ({plural(props.info.statementsFiles, 'file')}, {formatFileSize(props.info.statementsBytes)})
            </span>
          )}
        </label>
      </div>
      <div className="check-row">
        <input
          type="checkbox"
          id={passwordsId}
          checked={includePasswords}
          onChange={(e) => {
            setIncludePasswords(e.target.checked);
            emptyPassphrases();
          }}
        />
        <label htmlFor={passwordsId}>Include passwords (email app passwords and statement file passwords)</label>
      </div>
      {includePasswords && (
        <Alert kind="warning">
          <p>
            The passwords are encrypted with a passphrase you choose (Argon2id + AES-256-GCM). Anyone with the zip{' '}
            <b>and</b> the passphrase can read them, so pick a strong one and keep the zip safe. It can't be recovered if
            you forget it.
          </p>
          <div className="field-pair">
            <PassphraseField label="Passphrase" value={passphrase} onChange={setPassphrase} problem={problem ? problemId : ''} />
            <PassphraseField
              label="Repeat passphrase"
              value={repeated}
              onChange={setRepeated}
              problem={problem ? problemId : ''}
            />
          </div>
          {problem && (
            <div id={problemId} className="small field-hint">
              {problem}
            </div>
          )}
        </Alert>
      )}
      <div className="button-row">
        <button type="button" className="button primary" disabled={busy || problem !== null} onClick={() => void run()}>
          {busy ? 'Exporting…' : 'Export…'}
        </button>
      </div>
      {error && <Alert kind="error">{error}</Alert>}
      {result && (
        <Alert kind="ok">
          <p>
            {exportedText(result)}
            <button
              type="button"
              className="link-button mono"
              onClick={() => void dialogs.reveal(result.path).catch(() => undefined)}
            >
              {result.path}
            </button>
            .
          </p>
          {result.notIncluded.length > 0 && <p>{notIncludedText(result.notIncluded)}</p>}
        </Alert>
      )}
    </Card>
  );
}
