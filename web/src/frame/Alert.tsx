// An inline message in a card or above a form: error, warning, info or
// success. The text is shown as text; `pre` keeps its line breaks.
import type { ReactNode } from 'react';
import './alert.css';

export type AlertKind = 'error' | 'warning' | 'info' | 'ok';

export function Alert(props: { kind: AlertKind; pre?: boolean; title?: ReactNode; children?: ReactNode }) {
  return (
    <div className={`alert alert-${props.kind}${props.pre ? ' alert-pre' : ''}`} role={props.kind === 'error' ? 'alert' : 'status'}>
      {props.title && <div className="alert-title">{props.title}</div>}
      {props.children}
    </div>
  );
}

// Problem texts as a list of preformatted lines, so a pattern or a YAML path
// keeps its spacing.
export function ProblemList({ lines }: { lines: readonly string[] }) {
  return (
    <ul className="problem-lines">
      {lines.map((line, i) => (
        <li key={i}>
          <pre>{line}</pre>
        </li>
      ))}
    </ul>
  );
}
