import { lazy, useCallback, useEffect, useLayoutEffect, useRef, useState, type ComponentType } from 'react';
import { GuidePage } from '../pages/guide/GuidePage';
import { sync, unsaved } from './app';
import { NavigateContext } from './navigation';
import { pageScript, preloadInTurn } from './pageScript';
import { takeFirstScreenPress } from './firstScreenPress';
import { focusHeadingWhenShown } from './panelFocus';
import { PAGES as RAIL_ORDER, type PageId } from './pages';
import { Rail } from './Rail';
import { listen } from './shell';
import { ToastHost } from './ToastHost';

// Loaded only when a statement is first opened.
export const StatementViewer = lazy(() => import('../pages/statements/StatementViewer'));

// Each page by its id. The Guide, which the window opens on, is part of the
// main script; every other page is a script of its own, so the first paint
// waits for no page but the Guide. Those scripts are loaded a while after
// start-up, in the rail's order, so a page opened later is drawn at once.
const SCRIPTS = {
  rules: pageScript(() => import('../pages/rules/RulesPage'), 'RulesPage'),
  parsers: pageScript(() => import('../pages/parsers/ParsersPage'), 'ParsersPage'),
  settings: pageScript(() => import('../pages/settings/SettingsPage'), 'SettingsPage'),
  kvr: pageScript(() => import('../pages/kvr/KvrPage'), 'KvrPage'),
  export: pageScript(() => import('../pages/export/ExportPage'), 'ExportPage'),
  data: pageScript(() => import('../pages/data/DataPage'), 'DataPage'),
  statements: pageScript(() => import('../pages/statements/StatementsPage'), 'StatementsPage'),
  sources: pageScript(() => import('../pages/sources/SourcesPage'), 'SourcesPage'),
};

const PAGES: Record<PageId, ComponentType> = {
  guide: GuidePage,
  ...(Object.fromEntries(Object.entries(SCRIPTS).map(([id, script]) => [id, script.Page])) as Record<
    keyof typeof SCRIPTS,
    ComponentType
  >),
};

// Long enough after the first render for the start-up's own work (the first
// screen, the setup checks, a start-up sync's first steps) to have gone first.
const PRELOAD_AFTER_MS = 1500;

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
      setTimeout(() => preloadInTurn(RAIL_ORDER.flatMap((p) => (p.id === 'guide' ? [] : [SCRIPTS[p.id]]))), PRELOAD_AFTER_MS);
    }
    return listen<unknown>('close-requested', (_payload, event) => unsaved.onCloseRequested(event));
  }, []);

  // A page opened from the rail takes the focus to its heading.
  const main = useRef<HTMLElement>(null);
  const fromRail = useRef(false);
  const openFromRail = useCallback(
    (next: PageId) => {
      fromRail.current = next !== page;
      navigate(next);
    },
    [navigate, page],
  );

  // The entry document's copy of the first screen gives way in the commit
  // that draws the live one, so no frame shows both or neither; a rail
  // button pressed on the copy opens its page now.
  useLayoutEffect(() => {
    document.getElementById('first-screen')?.remove();
    const pressed = takeFirstScreenPress();
    if (pressed) openFromRail(pressed);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, as the live page takes the copy's place
  }, []);

  useEffect(() => {
    if (!fromRail.current || !main.current) return;
    fromRail.current = false;
    return focusHeadingWhenShown(main.current);
  }, [page]);

  const Page = PAGES[page];
  return (
    <NavigateContext.Provider value={navigate}>
      <div className="frame">
        <Rail current={page} navigate={openFromRail} />
        <main className="page" data-page={page} key={page} ref={main}>
          <Page />
        </main>
        <ToastHost />
      </div>
    </NavigateContext.Provider>
  );
}
