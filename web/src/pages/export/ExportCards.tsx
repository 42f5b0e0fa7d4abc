import { Card, Loading, StatusChip } from '../../frame/controls';
import { formatCount, formatMonth, formatNumber } from '../../frame/formats';
import type { ExportHistory, KvrExportResult } from '../../frame/records';
import { ListTable } from '../shared/ListTable';
import { backupCell, monthsText, whenDate, whenTime } from './exportView';

// While the settings are on their way (`known` false) the folder is not
// told, and not offered to be set.
export function DestinationCard(props: {
  known: boolean;
  folder: string | null;
  otherSuffixes: string[];
  onChoose: () => void;
  onOpen: () => void;
}) {
  if (!props.known) {
    return (
      <Card title="Destination">
        <Loading />
      </Card>
    );
  }
  return (
    <Card title="Destination">
      <p className={props.folder ? 'mono folder-path' : 'muted'}>{props.folder ?? 'Not set'}</p>
      <p className="small muted">
        The folder chosen in Kavero's settings (with its networth_…, income_… and expense_….csv files).
      </p>
      <div className="button-row">
        <button type="button" className="button" onClick={props.onChoose}>
          {props.folder ? 'Change…' : 'Choose…'}
        </button>
        {props.folder && (
          <button type="button" className="button" onClick={props.onOpen}>
            Open
          </button>
        )}
      </div>
      {props.otherSuffixes.length > 0 && (
        <p className="small muted">
          Other data sets in the folder are left alone: {props.otherSuffixes.join(', ')}.
        </p>
      )}
    </Card>
  );
}

export function GoalsAccountsCard(props: { preview: KvrExportResult | null; waiting: boolean; onRuleTags: () => void }) {
  const { preview, onRuleTags } = props;
  const goals = preview?.goals.added ?? [];
  const added = preview?.accounts.added ?? [];
  const updated = preview?.accounts.updated ?? [];
  return (
    <Card title="Goals & accounts">
      {props.waiting ? (
        <Loading />
      ) : goals.length + added.length + updated.length === 0 ? (
        <p className="muted">
          Nothing to add or update. Goals and accounts come from your{' '}
          <button type="button" className="link-button" onClick={onRuleTags}>
            rule tags
          </button>
          .
        </p>
      ) : (
        <ul className="goal-lines">
          {goals.map((name, i) => (
            <li key={`g${i}`}>
              Goal <b>{name}</b> <StatusChip status="new" />
            </li>
          ))}
          {added.map((a, i) => (
            <li key={`a${i}`}>
              Account <b>{a.name}</b>: {formatNumber(a.balance)} ({formatMonth(a.monthYear)}) <StatusChip status="new" />
            </li>
          ))}
          {updated.map((a, i) => (
            <li key={`u${i}`}>
              Account <b>{a.name}</b>: {a.previous === null ? 'none' : formatNumber(a.previous)} →{' '}
              {formatNumber(a.balance)} <StatusChip status="updated" />
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}

export function HistoryCard(props: {
  info: ExportHistory | null;
  waiting: boolean;
  onRestore: (backup: string) => void;
}) {
  const { info, onRestore } = props;
  const history = info?.history ?? [];
  return (
    <Card title="Export history">
      {props.waiting ? (
        <Loading />
      ) : history.length === 0 ? (
        <p className="muted">No exports recorded yet.</p>
      ) : (
        <ListTable className="history-table" head={['When', 'Months', { text: 'Changes', num: true }, 'Backup']} stickyEnd={1}>
          {history.map((record, index) => {
            const cell = backupCell(record, info!.backups);
            return (
              <tr key={index}>
                <td className="nowrap">
                  {whenDate(record.when)} {whenTime(record.when)}
                </td>
                <td>{monthsText(record.months)}</td>
                <td className="num mono">{formatCount(record.changes)}</td>
                <td className="row-actions sticky-end">
                  {'restore' in cell ? (
                    <button type="button" className="link-button" onClick={() => onRestore(cell.restore)}>
                      Restore
                    </button>
                  ) : (
                    <span className="muted">{cell.text}</span>
                  )}
                </td>
              </tr>
            );
          })}
        </ListTable>
      )}
    </Card>
  );
}
