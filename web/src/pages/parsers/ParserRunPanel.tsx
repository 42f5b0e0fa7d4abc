import { useState } from 'react';
import { Alert } from '../../frame/Alert';
import { commands } from '../../frame/commands';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import type { EmailAccount, ParseRunResult, PasswordSource } from '../../frame/records';
import {
  csvPathFor,
  rereadConfirm,
  rereadLink,
  rulesLine,
  runFigures,
  storedByOthers,
  storedByWarning,
} from './runSummary';
import { isWholeStatementsFolder } from './usage';

export function ParserRunPanel(props: {
  fileName: string | null;
  dirty: boolean;
  save: () => Promise<boolean>;
  testFolder: string;
  source: PasswordSource;
  databasePath: string;
  accounts: EmailAccount[];
}) {
  const [result, setResult] = useState<ParseRunResult | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  const [exported, setExported] = useState('');

  const run = async (replaceOther: boolean) => {
    const { fileName } = props;
    if (!fileName) return;
    if (props.dirty) {
      const ok = await dialogs.confirm('The plugin has unsaved changes. Save them and run?', { okLabel: 'Save and run' });
      if (!ok || !(await props.save())) return;
    }
    setRunning(true);
    setError('');
    setResult(null);
    try {
      setResult(await commands.runPlugin(fileName, props.testFolder, props.source, replaceOther));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setRunning(false);
    }
  };

  const others = result ? storedByOthers(result.files) : { count: 0, parsers: [] };

  const reread = async () => {
    const ok = await dialogs.confirm(rereadConfirm(others.count, others.parsers, props.fileName ?? ''), {
      danger: true,
      okLabel: 'Re-read them',
    });
    if (ok) await run(true);
  };

  const exportCsv = async () => {
    const path = await dialogs
      .saveDialog({ defaultPath: csvPathFor(props.databasePath), filters: [{ name: 'CSV', extensions: ['csv'] }] })
      .catch(() => null);
    if (!path) return;
    try {
      const count = await commands.exportCsv(path);
      setExported(`Exported ${count} transactions to ${path}`);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const figures = result ? runFigures(result) : null;

  return (
    <div className="tab-body run-panel">
      <p className="small muted">
        Reads every file of this plugin's types under <span className="mono">{props.testFolder || '—'}</span> and
        stores the rows in <span className="mono">{props.databasePath}</span>. Parsing a file again replaces its
        earlier rows.
      </p>
      <ul className="bullets small">
        <li>Statements already read by another parser plugin are left alone.</li>
        <li>A statement this plugin reads nothing from is left alone (its stored rows stay).</li>
        <li>
          The database is copied to <span className="mono">{props.databasePath}.bak</span> first.
        </li>
      </ul>
      {isWholeStatementsFolder(props.testFolder, props.accounts) && (
        <Alert kind="warning">
          This is the whole statements folder, with every institution's files. Other institutions' statements are
          skipped, but choosing this plugin's own folder (e.g. <span className="mono">…/ICICI Bank</span>) is quicker
          and clearer.
        </Alert>
      )}
      {!props.fileName ? (
        <Alert kind="error">Save the plugin first.</Alert>
      ) : (
        props.dirty && (
          <Alert kind="error">The plugin has unsaved changes. You'll be asked to save them before it runs.</Alert>
        )
      )}
      <div className="button-row">
        <button type="button" className="button" onClick={() => void exportCsv()}>
          Export CSV…
        </button>
        <button
          type="button"
          className="button primary"
          disabled={running || !props.fileName || !props.testFolder.trim()}
          onClick={() => void run(false)}
        >
          {running ? 'Parsing…' : 'Parse statements'}
        </button>
      </div>
      {exported && <Alert kind="ok">{exported}</Alert>}
      {error && (
        <Alert kind="error" pre>
          {error}
        </Alert>
      )}
      {result && figures && (
        <>
          <div className="figures">
            <span>
              <b className="mono">{figures.stored}</b> files stored
            </span>
            <span>
              <b className="mono">{figures.rows}</b> rows stored
            </span>
            <span>
              <b className="mono">{figures.categorised}</b> categorised
            </span>
            <span>
              <b className="mono">{figures.skipped}</b> skipped
            </span>
            <span className={figures.failed > 0 ? 'error-text' : undefined}>
              <b className="mono">{figures.failed}</b> failed
            </span>
          </div>
          {others.count > 0 && (
            <Alert kind="warning">
              {storedByWarning(others.count, others.parsers)}
              <button type="button" className="link-button" onClick={() => void reread()}>
                {rereadLink(others.count)}
              </button>
            </Alert>
          )}
          <div className="rows-scroll">
            <table className="plain-table">
              <thead>
                <tr>
                  {['File', 'Rows', 'Categorised', 'Unmatched', 'Result'].map((h) => (
                    <th key={h}>{h}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {result.files.map((f) => (
                  <tr key={f.path}>
                    <td>
                      <button
                        type="button"
                        className="link-button mono"
                        onClick={() => void dialogs.reveal(f.path).catch(() => undefined)}
                      >
                        {f.relative}
                      </button>
                    </td>
                    <td className="mono num">{f.skipped ? '' : f.transactions}</td>
                    <td className="mono num">{f.skipped ? '' : f.categorised}</td>
                    <td className="mono num">{f.skipped ? '' : f.unmatched}</td>
                    <td>
                      {f.error ? (
                        <span className="error-text">{f.error}</span>
                      ) : f.skipped ? (
                        <span className="muted">Skipped: {f.skipped}</span>
                      ) : (
                        <span className="ok-text">Stored{f.networth ? ' · net worth' : ''}</span>
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <p className="small">
            {rulesLine(result)}
            {result.backup && (
              <>
                {' The database before this run was copied to '}
                <span className="mono">{result.backup}</span>.
              </>
            )}
          </p>
        </>
      )}
    </div>
  );
}
