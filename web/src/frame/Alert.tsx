// An error alert inside a page or card; its text is rendered as text.
import type { ReactNode } from 'react';
import './alert.css';

export function ErrorAlert({ children }: { children: ReactNode }) {
  return (
    <div className="alert alert-error" role="alert">
      {children}
    </div>
  );
}
