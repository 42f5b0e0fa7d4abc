import { Card, Loading, LOADING_TEXT, Pills, StatusChip } from '../../frame/controls';
import { formatCount, formatMonth, formatNumber } from '../../frame/formats';
import type { KvrExportResult } from '../../frame/records';
import {
  filterOptions,
  noChangesText,
  shownChanges,
  skippedList,
  skippedSummary,
  TABLE_LABELS,
  type ChangeCounts,
  type ChangeFilter,
  type TableChange,
} from './exportView';
import { ListTable } from '../shared/ListTable';

export function PreviewCard(props: {
  preview: KvrExportResult | null;
  waiting: boolean;
  hasFolder: boolean;
  list: TableChange[];
  counts: ChangeCounts;
  filter: ChangeFilter;
  onFilter: (filter: ChangeFilter) => void;
  shown: number;
  onShowMore: () => void;
}) {
  const { preview } = props;
  const meta = preview ? `Data set ${preview.suffix}${preview.newDataSet ? ' (new)' : ''}` : undefined;
  return (
    <Card title="Preview" meta={meta} className="preview-card">
      {props.waiting ? (
        <Loading />
      ) : !props.hasFolder ? (
        <p className="muted">Choose Kavero's data folder (Destination) to see what an export would change.</p>
      ) : !preview ? (
        // After a failed load, told in the alert above, until the next load.
        <p className="muted">{LOADING_TEXT}</p>
      ) : (
        <PreviewBody {...props} preview={preview} />
      )}
    </Card>
  );
}

function PreviewBody(props: Parameters<typeof PreviewCard>[0] & { preview: KvrExportResult }) {
  const rows = shownChanges(props.list, props.filter);
  const skipped = skippedList(props.preview);
  return (
    <>
      <div className="filter-row">
        <span className="filter-label">Show</span>
        <Pills label="Show" options={filterOptions(props.counts)} value={props.filter} onChange={props.onFilter} />
      </div>
      {rows.length === 0 ? (
        <p className="muted">{noChangesText(props.filter)}</p>
      ) : (
        <ListTable head={['Month', 'File', 'Entry', { text: 'Amount', num: true }, 'Change']} stickyEnd={1}>
          {rows.slice(0, props.shown).map((row, index) => (
            <tr key={index}>
              <td className="nowrap">{formatMonth(row.monthYear)}</td>
              <td className="nowrap">{TABLE_LABELS[row.table]}</td>
              <td>
                <span className="cell-text">{row.description}</span>
                <div className="small muted cell-text cell-line">
                  {row.type} · {row.category}
                </div>
              </td>
              <td className="num mono">{formatNumber(row.amount)}</td>
              <td className="sticky-end">
                {row.change === 'removed' ? (
                  <StatusChip status="missing">Removed</StatusChip>
                ) : (
                  <StatusChip status={row.change} />
                )}
              </td>
            </tr>
          ))}
        </ListTable>
      )}
      {rows.length > props.shown && (
        <button type="button" className="button show-more" onClick={props.onShowMore}>
          Show more ({formatCount(rows.length - props.shown)} more)
        </button>
      )}
      {skipped.length > 0 && (
        <details className="skipped">
          <summary className="small">{skippedSummary(skipped.length)}</summary>
          <ul className="small">
            {skipped.map((text, index) => (
              <li key={index}>{text}</li>
            ))}
          </ul>
        </details>
      )}
    </>
  );
}
