// An inline alert inside a card: a tinted block with a coloured edge. Errors
// and warnings are announced at once, the others politely.
import type { ReactNode } from 'react';
import './alert.css';

export type AlertKind = 'error' | 'warning' | 'success' | 'info';

export function Alert(props: { kind: AlertKind; children: ReactNode }) {
  const urgent = props.kind === 'error' || props.kind === 'warning';
  return (
    <div className={`alert alert-${props.kind}`} role={urgent ? 'alert' : 'status'}>
      {props.children}
    </div>
  );
}
