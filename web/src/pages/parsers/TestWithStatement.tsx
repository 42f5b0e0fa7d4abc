import { dialogs } from '../../frame/dialogs';
import { Dropdown } from '../../frame/Dropdown';
import type { EmailAccount, StatementFileEntry } from '../../frame/records';
import { passwordChoices, TYPED_KEY } from './passwordChoices';

const STATEMENT_FILTER = { name: 'Statements', extensions: ['pdf', 'csv', 'xls', 'xlsx'] };

// The folder or file to test with, and the password that opens it.
export function TestWithStatement(props: {
  testFolder: string;
  onTestFolder: (folder: string) => void;
  files: StatementFileEntry[];
  filesError: string;
  accounts: EmailAccount[];
  passwordKey: string;
  onPasswordKey: (key: string) => void;
  typed: string;
  onTyped: (password: string) => void;
}) {
  const choose = async (directory: boolean) => {
    const picked = await dialogs
      .openDialog({
        directory,
        defaultPath: props.testFolder || undefined,
        filters: directory ? undefined : [STATEMENT_FILTER],
      })
      .catch(() => null);
    if (typeof picked === 'string') props.onTestFolder(picked);
  };
  const count = props.files.length;
  const options = passwordChoices(props.accounts).map((c) => ({
    value: c.key,
    text: c.text,
    label: (
      <>
        {c.main}
        {c.muted && <span className="muted"> {c.muted}</span>}
      </>
    ),
  }));
  return (
    <fieldset className="test-with">
      <legend>Test with statement</legend>
      <div className="test-with-columns">
        <div className="field">
          <label className="field-label" htmlFor="parser-test-folder">
            Folder or file
          </label>
          <div className="field-row">
            <input
              id="parser-test-folder"
              className="text-input mono"
              value={props.testFolder}
              placeholder="~/Documents/Kavero Zederarevo/Statements/ICICI Bank"
              spellCheck={false}
              onChange={(e) => props.onTestFolder(e.target.value)}
            />
            <button type="button" className="button" onClick={() => void choose(true)}>
              Folder…
            </button>
            <button type="button" className="button" onClick={() => void choose(false)}>
              File…
            </button>
          </div>
          {props.filesError ? (
            <p className="small error-text">{props.filesError}</p>
          ) : (
            <p className="small muted">
              {count} PDF/CSV/Excel {count === 1 ? 'file' : 'files'} found (sub-folders included)
            </p>
          )}
        </div>
        <div className="field">
          <span className="field-label">File password</span>
          <Dropdown value={props.passwordKey} options={options} onChange={props.onPasswordKey} label="File password" />
          {props.passwordKey === TYPED_KEY && (
            <input
              type="password"
              className="text-input"
              aria-label="Typed file password"
              placeholder="Password (not saved)"
              autoComplete="off"
              value={props.typed}
              onChange={(e) => props.onTyped(e.target.value)}
            />
          )}
          <p className="small muted">Used to open protected statements. It's never written into the plugin.</p>
        </div>
      </div>
    </fieldset>
  );
}
