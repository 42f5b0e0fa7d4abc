import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useState, type ComponentType } from 'react';
import { GuidePage } from '../pages/guide/GuidePage';
import { sync, unsaved } from './app';
import { NavigateContext } from './navigation';
import type { PageId } from './pages';
import { Rail } from './Rail';
import { listen } from './shell';
import { ToastHost } from './ToastHost';

// Loaded only when a statement is first opened.
export const StatementViewer = lazy(() => import('../pages/statements/StatementViewer'));

// Each page by its id. The Guide, which the window opens on, is part of the
// main script; every other page is a script of its own, loaded when it is
// first shown, so the first paint waits for no page but the Guide.
const lazyPage = <K extends string>(load: () => Promise<Record<K, ComponentType>>, name: K) =>
  lazy(() => load().then((m) => ({ default: m[name] })));

const PAGES: Record<PageId, ComponentType> = {
  guide: GuidePage,
  rules: lazyPage(() => import('../pages/rules/RulesPage'), 'RulesPage'),
  parsers: lazyPage(() => import('../pages/parsers/ParsersPage'), 'ParsersPage'),
  settings: lazyPage(() => import('../pages/settings/SettingsPage'), 'SettingsPage'),
  kvr: lazyPage(() => import('../pages/kvr/KvrPage'), 'KvrPage'),
  export: lazyPage(() => import('../pages/export/ExportPage'), 'ExportPage'),
  data: lazyPage(() => import('../pages/data/DataPage'), 'DataPage'),
  statements: lazyPage(() => import('../pages/statements/StatementsPage'), 'StatementsPage'),
  sources: lazyPage(() => import('../pages/sources/SourcesPage'), 'SourcesPage'),
};

// However often the root re-renders, the start-up sync is considered once
// per window load.
let startupConsidered = false;

export function App() {
  const [page, setPage] = useState<PageId>('guide');

  const navigate = useCallback(
    (next: PageId) => {
      if (next === page) return;
      void unsaved.guard().then((allowed) => {
        if (allowed) setPage(next);
      });
    },
    [page],
  );

  // The entry document's copy of the first screen gives way in the commit
  // that draws the live one, so no frame shows both or neither.
  useLayoutEffect(() => document.getElementById('first-screen')?.remove(), []);

  useEffect(() => {
    if (!startupConsidered) {
      startupConsidered = true;
      void sync.startupSync();
    }
    return listen<unknown>('close-requested', (_payload, event) => unsaved.onCloseRequested(event));
  }, []);

  const Page = PAGES[page];
  return (
    <NavigateContext.Provider value={navigate}>
      <div className="frame">
        <Rail current={page} navigate={navigate} />
        <main className="page" data-page={page} key={page}>
          <Suspense fallback={null}>
            <Page />
          </Suspense>
        </main>
        <ToastHost />
      </div>
    </NavigateContext.Provider>
  );
}
