import { Fragment, memo } from 'react';
import { pendingRuleRequest } from '../../frame/handoff';
import { formatDate, formatNumber } from '../../frame/formats';
import { useNavigate, type Navigate } from '../../frame/navigation';
import { writePref } from '../../frame/prefs';
import { ListTable } from '../shared/ListTable';
import {
  changeCategoryRequest,
  isAssetRow,
  isManual,
  kindLabel,
  movedByRule,
  sourceLinkParts,
  type DataRow,
  type KindFilter,
} from './dataView';

const NA = <span className="muted">n/a</span>;

// The rows as given (the page passes the ones shown); every text from a
// statement or a rule is rendered as text. A row drawn before is drawn again
// only when it or the columns change: a search keystroke keeps most of the
// rows on screen.
export function DataTable({ rows, kind }: { rows: DataRow[]; kind: KindFilter }) {
  const navigate = useNavigate();
  const assets = kind === 'all' || kind === 'networth';
  return (
    <ListTable
      className="data-table"
      stickyEnd={2}
      head={[
        'kind',
        'type',
        'category',
        'description',
        { text: 'amount', num: true },
        'date',
        'monthYear',
        ...(assets ? ['isEmergencyFund', 'goal'] : []),
        'Source',
        '',
      ]}
    >
      {rows.map((row) => (
        <DataTableRow key={`${row.kind}:${row.sourceId}`} row={row} assets={assets} navigate={navigate} />
      ))}
    </ListTable>
  );
}

const DataTableRow = memo(function DataTableRow({
  row,
  assets,
  navigate,
}: {
  row: DataRow;
  assets: boolean;
  navigate: Navigate;
}) {
  const s = row.source;
  const manual = isManual(row);
  const changeCategory = () => {
    pendingRuleRequest.put(changeCategoryRequest(row));
    writePref('rules.tab', 'ai');
    navigate('rules');
  };
  return (
    <tr>
      <td className="nowrap">{kindLabel(row.kind)}</td>
      <td>{row.type}</td>
      <td>{row.category}</td>
      <td>
        <span className="cell-text">{row.description}</span>
        {s && s.text && s.text !== row.description && <div className="small muted cell-text cell-line">{s.text}</div>}
      </td>
      <td className="num mono">{formatNumber(row.amount)}</td>
      <td className="nowrap">{s ? formatDate(s.date) : ''}</td>
      <td className="nowrap">
        {row.monthYear}
        {movedByRule(row) && (
          <div className="small muted" title="A rule's month: moves this row to another month">
            moved by rule
          </div>
        )}
      </td>
      {assets && <td>{isAssetRow(row) ? (row.isEmergencyFund ? 'Yes' : 'No') : NA}</td>}
      {assets && <td>{isAssetRow(row) ? (row.goal ?? '') : NA}</td>}
      <td className="sticky-end-2">
        {manual ? (
          <button type="button" className="link-button" onClick={() => navigate('sources')}>
            Manual item
          </button>
        ) : (
          s && (
            <button type="button" className="link-button" title="Open the Statements page" onClick={() => navigate('statements')}>
              {sourceLinkParts(row).map((part, i) => (
                <Fragment key={i}>
                  {i > 0 && ' · '}
                  <span className={i === 0 ? 'cell-text' : 'nowrap'}>{part}</span>
                </Fragment>
              ))}
            </button>
          )
        )}
      </td>
      <td className="row-actions sticky-end">
        {!manual && (
          <button type="button" className="link-button" onClick={changeCategory}>
            Change category
          </button>
        )}
      </td>
    </tr>
  );
});
