// Geometry of the page's SVG charts: ticks, curves, donut arcs and the line
// chart's layout.

export function niceTicks(bottom: number, top: number): number[] {
  if (!(top > bottom)) return [];
  const raw = (top - bottom) / 4;
  const base = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 2.5, 5, 10].map((f) => f * base).find((s) => s >= raw) ?? raw;
  const first = Math.ceil(bottom / step);
  const ticks: number[] = [];
  // Multiples counted, not summed, so no rounding drift; -0 reads as 0.
  for (let k = first; k * step <= top + 1e-9; k++) ticks.push(k * step + 0);
  return ticks;
}

export interface Point {
  x: number;
  y: number;
}

const f = (n: number): string => String(Math.round(n * 100) / 100);

// Monotone cubic (Fritsch–Carlson): the curve never overshoots its points.
export function smoothPath(points: Point[]): string {
  const n = points.length;
  if (n === 0) return '';
  if (n === 1) return `M${f(points[0].x)},${f(points[0].y)}`;
  const d: number[] = [];
  for (let i = 0; i < n - 1; i++) d.push((points[i + 1].y - points[i].y) / (points[i + 1].x - points[i].x));
  const m: number[] = points.map((_, i) => {
    if (i === 0) return d[0];
    if (i === n - 1) return d[n - 2];
    if (d[i - 1] === 0 || d[i] === 0 || Math.sign(d[i - 1]) !== Math.sign(d[i])) return 0;
    return (d[i - 1] + d[i]) / 2;
  });
  for (let i = 0; i < n - 1; i++) {
    if (d[i] === 0) {
      m[i] = 0;
      m[i + 1] = 0;
      continue;
    }
    const a = m[i] / d[i];
    const b = m[i + 1] / d[i];
    const h = Math.sqrt(a * a + b * b);
    if (h > 3) {
      m[i] = (3 / h) * a * d[i];
      m[i + 1] = (3 / h) * b * d[i];
    }
  }
  let path = `M${f(points[0].x)},${f(points[0].y)}`;
  for (let i = 0; i < n - 1; i++) {
    const p = points[i];
    const q = points[i + 1];
    const w = (q.x - p.x) / 3;
    path += ` C${f(p.x + w)},${f(p.y + m[i] * w)} ${f(q.x - w)},${f(q.y - m[i + 1] * w)} ${f(q.x)},${f(q.y)}`;
  }
  return path;
}

// ---- donut ----

export interface Arc {
  index: number;
  path: string;
}

const polar = (cx: number, cy: number, r: number, angle: number): Point => ({
  x: cx + r * Math.cos(angle),
  y: cy + r * Math.sin(angle),
});

function arcPath(cx: number, cy: number, r: number, from: number, to: number): string {
  const a = polar(cx, cy, r, from);
  const b = polar(cx, cy, r, to);
  const large = to - from > Math.PI ? 1 : 0;
  return `M${f(a.x)},${f(a.y)} A${f(r)},${f(r)} 0 ${large} 1 ${f(b.x)},${f(b.y)}`;
}

export const DONUT_GAP = 0.02;
const FULL = 2 * Math.PI;

// Arcs at the ring's middle radius, clockwise from the top; a hovered arc
// moves 5 pixels outward along its middle angle.
export function donutArcs(values: number[], size: number, hovered: number | null): Arc[] {
  const total = values.filter((v) => v > 0).reduce((a, b) => a + b, 0);
  if (total <= 0) return [];
  const c = size / 2;
  const r = ((0.45 + 0.28) / 2) * size;
  const arcs: Arc[] = [];
  let start = -Math.PI / 2;
  values.forEach((v, index) => {
    if (v <= 0) return;
    const sweep = (v / total) * FULL;
    const mid = start + sweep / 2;
    const shift = index === hovered ? 5 : 0;
    const cx = c + shift * Math.cos(mid);
    const cy = c + shift * Math.sin(mid);
    const path =
      sweep >= FULL - 0.05
        ? `${arcPath(cx, cy, r, start, start + Math.PI)} ${arcPath(cx, cy, r, start + Math.PI, start + FULL)}`
        : arcPath(cx, cy, r, start + DONUT_GAP, start + sweep - DONUT_GAP);
    arcs.push({ index, path });
    start += sweep;
  });
  return arcs;
}

// ---- line chart ----

export const RANGES = [
  { id: '6M', months: 6 },
  { id: '1Y', months: 12 },
  { id: '3Y', months: 36 },
  { id: 'All', months: Infinity },
] as const;
export type RangeId = (typeof RANGES)[number]['id'];

export const AXIS_WIDTH = 68;

export interface LineLayout {
  shown: string[];
  scrolls: boolean;
  height: number;
  plotWidth: number;
  plotHeight: number;
  bottom: number;
  top: number;
  x: (k: number) => number;
  y: (v: number) => number;
  ticks: number[];
  labelled: boolean[];
}

export function lineLayout(
  values: Record<string, number>[],
  months: string[],
  range: RangeId,
  width: number,
  aspectRatio: number,
): LineLayout {
  const n = RANGES.find((r) => r.id === range)!.months;
  const shown = months.length <= n ? months : months.slice(months.length - n);
  const scrolls = range !== '6M';
  const height = scrolls ? 200 : Math.max(120, width / aspectRatio);
  const plotHeight = height - 32;
  const plotWidth = Math.max(0, scrolls ? Math.max(46 * shown.length, width - AXIS_WIDTH) : width - AXIS_WIDTH);

  const all = values.flatMap((points) => shown.map((m) => points[m] ?? 0));
  let lo = 0;
  let hi = 1;
  if (shown.length > 0) {
    // 0 stays inside the range at both ends, so an all-negative series
    // still shows where zero is.
    lo = Math.min(0, ...all);
    hi = Math.max(0, ...all);
  }
  const pad = (hi - lo) * 0.12;
  const bottom = lo - pad;
  let top = hi + pad;
  if (!(top > bottom)) top = bottom + 1;

  const x = (k: number) => (shown.length === 1 ? plotWidth / 2 : 14 + (k * (plotWidth - 28)) / (shown.length - 1));
  const y = (v: number) => 6 + ((top - v) / (top - bottom)) * plotHeight;
  const step = shown.length <= 12 ? 1 : shown.length <= 24 ? 2 : 3;
  const labelled = shown.map((_, k) => (shown.length - 1 - k) % step === 0);
  return { shown, scrolls, height, plotWidth, plotHeight, bottom, top, x, y, ticks: niceTicks(bottom, top), labelled };
}

// The shown month nearest to the pointer; on a tie the older one.
export function nearestMonth(layout: LineLayout, pointerX: number): number {
  let best = 0;
  for (let k = 1; k < layout.shown.length; k++)
    if (Math.abs(layout.x(k) - pointerX) < Math.abs(layout.x(best) - pointerX)) best = k;
  return best;
}

export const tooltipLeft = (x: number, plotWidth: number): number =>
  Math.min(Math.max(0, x - 60), Math.max(0, plotWidth - 130));
