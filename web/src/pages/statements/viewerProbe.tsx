// Under WebDriver automation only: the end-to-end tests show the statement
// viewer on its own, as the pages that host it do, through the same lazy chunk.
import { lazy, Suspense } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import type { StatementViewerProps } from './StatementViewer';

const StatementViewer = lazy(() => import('./StatementViewer'));

let root: Root | null = null;

function show(props: StatementViewerProps): void {
  let host = document.getElementById('viewer-probe');
  if (!host) {
    host = document.createElement('div');
    host.id = 'viewer-probe';
    host.className = 'viewer-probe';
    document.body.append(host);
    root = createRoot(host);
  }
  root!.render(
    <Suspense fallback={<p>Loading viewer…</p>}>
      <StatementViewer {...props} />
    </Suspense>,
  );
}

function close(): void {
  root?.unmount();
  root = null;
  document.getElementById('viewer-probe')?.remove();
}

if (navigator.webdriver) Object.assign(window, { kzStatementViewer: { show, close } });
