// The statement viewer's plain rules: zoom steps, toolbar texts, the table's
// shape, and which pages hold a drawn canvas.

export const ZOOM_STEPS = [0.6, 0.8, 1, 1.25, 1.5, 2] as const;
export const INITIAL_ZOOM = ZOOM_STEPS.indexOf(1);

export const zoomLabel = (step: number): string => `${Math.round(ZOOM_STEPS[step] * 100)}%`;

export const pageCountText = (count: number): string => `${count} page${count === 1 ? '' : 's'}`;

export const NEEDS_PASSWORD = 'This PDF needs a password: choose one above.';

// The toolbar's text: the page count once the document is open, "Loading…"
// only while it is being opened; after a failure nothing, since the alert in
// place of the pages says what went wrong and nothing is loading any more.
export function toolbarText(pageCount: number | null, error: string): string {
  if (pageCount !== null) return pageCountText(pageCount);
  return error ? '' : 'Loading…';
}

export const devicePixelRatioOf = (win: { devicePixelRatio?: number }): number =>
  win.devicePixelRatio && win.devicePixelRatio > 0 ? win.devicePixelRatio : 1;

export interface WindowMetrics {
  devicePixelRatio?: number;
  outerWidth?: number;
  innerWidth?: number;
  visualViewport?: { width: number } | null;
}

// Device pixels a CSS pixel takes: the pixel ratio times the zoom by which
// the web view enlarges the page at a desktop text scale, which the pixel
// ratio leaves out. The window's outer width stays in the desktop's pixels
// while the page's viewport is in zoomed CSS pixels; the visual viewport's
// width keeps the fraction the inner width drops. Rounded to a thousandth so
// that 1.5 stays 1.5 and a canvas edge does not lose a pixel to the last
// digit; 1 when the window reports no widths.
export function pixelDensityOf(win: WindowMetrics): number {
  const viewport = win.visualViewport?.width || win.innerWidth;
  const outer = win.outerWidth;
  const zoom = outer && viewport && outer > 0 && viewport > 0 ? Math.round((outer / viewport) * 1000) / 1000 : 1;
  return devicePixelRatioOf(win) * (Number.isFinite(zoom) && zoom > 0 ? zoom : 1);
}

// ---- table ----

export const rowsShownText = (count: number): string => `${count} rows shown`;

// Every row padded with empty cells to the longest row's length.
export function paddedRows(rows: readonly (readonly string[])[]): string[][] {
  const columns = rows.reduce((n, r) => Math.max(n, r.length), 0);
  return rows.map((r) => [...r, ...Array<string>(columns - r.length).fill('')]);
}

// ---- drawing near the visible area ----

export interface Size {
  width: number;
  height: number;
}

// Pages missing from `known` take the first page's size until measured.
export function placeholderSizes(count: number, known: ReadonlyMap<number, Size>): Size[] {
  const first = known.get(1) ?? { width: 0, height: 0 };
  return Array.from({ length: count }, (_, i) => known.get(i + 1) ?? first);
}

// The next page to draw: the lowest near page not drawn yet, so pages come
// in reading order; null when every near page is drawn.
export function nextToDraw(near: ReadonlySet<number>, drawn: ReadonlySet<number>): number | null {
  let next: number | null = null;
  for (const page of near) if (!drawn.has(page) && (next === null || page < next)) next = page;
  return next;
}

// Drawn pages that have left the near area give their canvas memory back.
export const toRelease = (near: ReadonlySet<number>, drawn: ReadonlySet<number>): number[] =>
  [...drawn].filter((page) => !near.has(page)).sort((a, b) => a - b);
