// The stored rows that no rule would classify.
import { useMemo } from 'react';
import { formatDate, formatNumber } from '../../frame/formats';
import type { RulePreviewResult } from '../../frame/records';
import { LongTable } from './parts';
import { listedNote, shortStatementName, unclassifiedCount, unmatchedRequest, unmatchedRows, unmatchedSentence } from './ruleTexts';

const HEAD = [
  { text: 'Date' },
  { text: 'Row' },
  { text: 'Description' },
  { text: 'Amount', numeric: true },
  { text: 'Statement' },
];

export function UnmatchedTab(props: { preview: RulePreviewResult | null; onAskAi: (request: string) => void }) {
  const rows = useMemo(() => (props.preview ? unmatchedRows(props.preview) : []), [props.preview]);
  if (!props.preview) return <p className="muted">Checking…</p>;
  // The count covers every stored row, also those beyond the rows the
  // preview carries.
  const count = Math.max(unclassifiedCount(props.preview), rows.length);
  if (count === 0) return <p>Every stored row matches a rule.</p>;
  return (
    <>
      <div className="rule-row-between">
        <p>
          {unmatchedSentence(count)}
          {rows.length < count && <span className="muted"> {listedNote(rows.length)}</span>}
        </p>
        <button type="button" className="button" onClick={() => props.onAskAi(unmatchedRequest(rows))}>
          Ask AI to classify these
        </button>
      </div>
      <LongTable
        head={HEAD}
        rows={rows}
        row={(row, i) => (
          <tr key={i}>
            <td className="nowrap">{formatDate(row.date)}</td>
            <td>{row.rowType}</td>
            <td>{row.description}</td>
            <td className="num">{formatNumber(row.amount)}</td>
            <td title={row.statement}>{shortStatementName(row.statement)}</td>
          </tr>
        )}
      />
    </>
  );
}
