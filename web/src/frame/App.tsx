import { lazy, useCallback, useEffect, useState, type ComponentType } from 'react';
import { GuidePage } from '../pages/guide/GuidePage';
import { ParsersPage } from '../pages/parsers/ParsersPage';
import { RulesPage } from '../pages/rules/RulesPage';
import { SettingsPage } from '../pages/settings/SettingsPage';
import { SourcesPage } from '../pages/sources/SourcesPage';
import { StatementsPage } from '../pages/statements/StatementsPage';
import { DataPage } from '../pages/data/DataPage';
import { ExportPage } from '../pages/export/ExportPage';
import { KvrPage } from '../pages/kvr/KvrPage';
import { sync, unsaved } from './app';
import { NavigateContext } from './navigation';
import type { PageId } from './pages';
import { Rail } from './Rail';
import { listen } from './shell';
import { ToastHost } from './ToastHost';

// Loaded only when a statement is first opened.
export const StatementViewer = lazy(() => import('../pages/statements/StatementViewer'));

// Each page by its id.
const PAGES: Record<PageId, ComponentType> = {
  guide: GuidePage,
  rules: RulesPage,
  parsers: ParsersPage,
  settings: SettingsPage,
  kvr: KvrPage,
  export: ExportPage,
  data: DataPage,
  statements: StatementsPage,
  sources: SourcesPage,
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
          <Page />
        </main>
        <ToastHost />
      </div>
    </NavigateContext.Provider>
  );
}
