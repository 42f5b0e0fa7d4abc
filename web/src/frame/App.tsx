import { lazy } from 'react';
import mark from '../assets/kvr-icon.png';

// Loaded only when a statement is first opened.
export const StatementViewer = lazy(() => import('../pages/statements/StatementViewer'));

const PAGES = ['Guide', 'Statements', 'Data', 'Export', 'KVR', 'Sources', 'Parsers', 'Rules', 'Settings'];

export function App() {
  return (
    <div className="frame">
      <nav className="rail" aria-label="Pages">
        <img className="rail-mark" src={mark} alt="" width={40} height={40} />
        {PAGES.map((page) => (
          <span key={page} className="rail-item">
            {page}
          </span>
        ))}
      </nav>
      <main className="page">
        <h1>Kavero Zederarevo</h1>
        <p>Statements from your mailboxes, read, classified and merged into Kavero.</p>
      </main>
    </div>
  );
}
