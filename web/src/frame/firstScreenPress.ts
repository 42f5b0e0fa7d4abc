// A rail button pressed on the entry document's copy of the first screen,
// before the interface had taken its place (see src/entry/first-screen.js):
// the page it names, taken once.
import { PAGES, type PageId } from './pages';

const ATTRIBUTE = 'data-first-screen-press';

export function takeFirstScreenPress(root: Element = document.documentElement): PageId | null {
  const label = root.getAttribute(ATTRIBUTE);
  root.removeAttribute(ATTRIBUTE);
  return PAGES.find((p) => p.label === label)?.id ?? null;
}
