import { Alert } from '../../frame/Alert';
import type { FilePreview } from '../../frame/records';
import { hasParsingRules } from './editorTexts';
import { formatAmount, previewFigures, searchRows } from './previewFigures';

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function ParsedRowsTab(props: {
  chosen: boolean;
  preview: FilePreview | null;
  ranYaml: string | null;
  search: string;
  onSearch: (text: string) => void;
  onPage: (page: number) => void;
}) {
  const { preview } = props;
  if (!props.chosen) return <p className="muted tab-body">No statement chosen yet.</p>;
  const rules = props.ranYaml !== null && hasParsingRules(props.ranYaml);
  const output = rules ? preview?.output : null;
  return (
    <div className="tab-body">
      {preview?.readError && <Alert kind="error">{preview.readError}</Alert>}
      {preview && !rules && (
        <div>
          <p>No parsing rules yet, so nothing is parsed.</p>
          <p className="small">
            Use the <b>Improve with AI</b> tab, or write the rules in the <b>YAML</b> tab and re-run. The Text tab
            shows exactly what the plugin will see.
          </p>
        </div>
      )}
      {rules && preview && preview.pluginErrors.length > 0 && (
        <Alert kind="error" pre title="Plugin problems">
          {preview.pluginErrors.join('\n')}
        </Alert>
      )}
      {output && <ParsedOutput {...props} output={output} />}
    </div>
  );
}

function ParsedOutput(props: {
  output: NonNullable<FilePreview['output']>;
  search: string;
  onSearch: (text: string) => void;
  onPage: (page: number) => void;
}) {
  const { output } = props;
  const figures = previewFigures(output);
  const kept = searchRows(output.rows, props.search);
  const query = props.search.trim();
  return (
    <>
      {output.fields.length > 0 && (
        <div className="field-cards">
          {output.fields.map(([name, value]) => (
            <div key={name} className="field-card">
              <div className="small muted">{name}</div>
              <div className="mono">{value}</div>
            </div>
          ))}
        </div>
      )}
      <div className="figures">
        <span>
          <b className="mono">{figures.transactions}</b> transactions
        </span>
        {figures.balanceRows > 0 && (
          <span>
            <b className="mono">{figures.balanceRows}</b> balance rows
          </span>
        )}
        <span>
          <b className="mono">{formatAmount(figures.moneyIn)}</b> money in
        </span>
        <span>
          <b className="mono">{formatAmount(figures.moneyOut)}</b> money out
        </span>
        <span className={figures.unmatched > 0 ? 'error-text' : undefined}>
          <b className="mono">{figures.unmatched}</b> unmatched
        </span>
      </div>
      {output.warnings.length > 0 && (
        <details className="preview-section">
          <summary>{plural(output.warnings.length, 'warning', 'warnings')}</summary>
          <ul>
            {output.warnings.map((w, i) => (
              <li key={i}>{w}</li>
            ))}
          </ul>
        </details>
      )}
      {output.unmatched.length > 0 && (
        <details className="preview-section" open>
          <summary>{plural(output.unmatched.length, 'unmatched record', 'unmatched records')}</summary>
          <ul className="unmatched-list">
            {output.unmatched.map((u, i) => (
              <li key={i}>
                <span className="small muted">
                  {u.page !== null && `p${u.page} · `}
                  {u.reason}
                </span>
                <pre className="mono unmatched-text">{u.text}</pre>
              </li>
            ))}
          </ul>
        </details>
      )}
      <div className="search-row">
        <input
          className="text-input"
          aria-label="Search transactions"
          placeholder="Search description, date or amount"
          value={props.search}
          onChange={(e) => props.onSearch(e.target.value)}
        />
        {query && (
          <span className="muted small">
            {kept.length} of {output.rows.length}
          </span>
        )}
      </div>
      <div className="rows-scroll">
        <table className="plain-table parsed-rows">
          <thead>
            <tr>
              {['Date', 'Row type', 'Description', 'Out', 'In', 'Balance', 'Pg'].map((h) => (
                <th key={h}>{h}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {kept.map((row) => (
              <tr
                key={row.seq}
                className={(row.rowType === 'balance' ? 'balance-row' : '') + (row.page !== null ? ' has-page' : '')}
                tabIndex={row.page !== null ? 0 : undefined}
                onClick={row.page !== null ? () => props.onPage(row.page as number) : undefined}
                onKeyDown={
                  row.page !== null
                    ? (e) => {
                        if (e.key === 'Enter' || e.key === ' ') {
                          e.preventDefault();
                          props.onPage(row.page as number);
                        }
                      }
                    : undefined
                }
              >
                <td className="mono nowrap">{row.date}</td>
                <td>
                  <span className={`row-type row-type-${row.rowType}`}>{row.rowType}</span>
                </td>
                <td>
                  <span className="cell-text">{row.description}</span>
                </td>
                <td className="mono num">{formatAmount(row.debit)}</td>
                <td className="mono num">{formatAmount(row.credit)}</td>
                <td className="mono num">{formatAmount(row.balance)}</td>
                <td className="mono num">{row.page ?? ''}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {query && kept.length === 0 && <p className="muted">No transactions match.</p>}
    </>
  );
}
