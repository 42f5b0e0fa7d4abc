// Small pieces the rule editor's tabs share.
import { useState, type ReactNode } from 'react';
import { TABLE_STEP, showMoreText, type MatchPart } from './ruleTexts';

// Match parts joined by " · ", each pattern in code style.
export function Parts({ parts }: { parts: readonly MatchPart[] }) {
  return (
    <>
      {parts.map((part, i) => (
        <span key={i}>
          {i > 0 && ' · '}
          {part.text}
          {part.code !== undefined && <code>{part.code}</code>}
        </span>
      ))}
    </>
  );
}

export const Dash = () => <span className="muted">—</span>;

export function Count({ value }: { value: number }) {
  return <span className={value === 0 ? 'muted' : undefined}>{value}</span>;
}

// A table of many rows: the first 200, and 200 more at each press.
export function LongTable<T>(props: {
  head: readonly { text: string; numeric?: boolean }[];
  rows: readonly T[];
  row: (item: T, index: number) => ReactNode;
}) {
  const [shown, setShown] = useState(TABLE_STEP);
  const rest = props.rows.length - shown;
  return (
    <div className="rule-table-wrap">
      <table className="plain-table rule-table">
        <thead>
          <tr>
            {props.head.map((h) => (
              <th key={h.text} className={h.numeric ? 'num' : undefined}>
                {h.text}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>{props.rows.slice(0, shown).map(props.row)}</tbody>
      </table>
      {rest > 0 && (
        <button type="button" className="button small rule-more" onClick={() => setShown(shown + TABLE_STEP)}>
          {showMoreText(rest)}
        </button>
      )}
    </div>
  );
}
