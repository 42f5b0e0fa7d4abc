import { describe, expect, it } from 'vitest';
import {
  INITIAL_ZOOM,
  ZOOM_STEPS,
  devicePixelRatioOf,
  nextToDraw,
  pixelDensityOf,
  pageCountText,
  paddedRows,
  placeholderSizes,
  rowsShownText,
  toRelease,
  toolbarText,
  zoomLabel,
} from './viewerLayout';

describe('the viewer toolbar', () => {
  it('labels the zoom steps as whole percentages and starts at 100 %', () => {
    expect(ZOOM_STEPS.map((_, i) => zoomLabel(i))).toEqual(['60%', '80%', '100%', '125%', '150%', '200%']);
    expect(zoomLabel(INITIAL_ZOOM)).toBe('100%');
  });

  it('counts pages and rows', () => {
    expect([pageCountText(1), pageCountText(10)]).toEqual(['1 page', '10 pages']);
    expect([rowsShownText(1), rowsShownText(0)]).toEqual(['1 rows shown', '0 rows shown']);
  });

  it('says Loading… only while the document is being opened', () => {
    expect(toolbarText(null, '')).toBe('Loading…');
    expect(toolbarText(null, 'This PDF needs a password: choose one above.')).toBe('');
    expect(toolbarText(3, '')).toBe('3 pages');
    // a page that failed to draw leaves the count of the open document
    expect(toolbarText(1, 'bad page')).toBe('1 page');
  });

  it('takes 1 when the window reports no pixel ratio', () => {
    expect([devicePixelRatioOf({}), devicePixelRatioOf({ devicePixelRatio: 0 }), devicePixelRatioOf({ devicePixelRatio: 2 })]).toEqual([
      1, 1, 2,
    ]);
  });

  it('takes the zoom of a desktop text scale into the pixel density', () => {
    const win = (devicePixelRatio: number, outerWidth: number, innerWidth: number, visual?: number) => ({
      devicePixelRatio,
      outerWidth,
      innerWidth,
      visualViewport: visual === undefined ? null : { width: visual },
    });
    const cases: [string, Parameters<typeof pixelDensityOf>[0], number][] = [
      ['unscaled', win(1, 1100, 1100, 1100), 1],
      // 1100 device pixels show 733.33 CSS pixels; the inner width drops the third
      ['a text scale of 1.5', win(1, 1100, 733, 733.3333129882812), 1.5],
      ['without a visual viewport', win(1, 1100, 550), 2],
      ['a doubled screen without a text scale', win(2, 700, 700, 700), 2],
      ['both', win(2, 1400, 933, 933.3333), 3],
      ['no widths reported', { devicePixelRatio: 2 }, 2],
      ['a window not laid out yet', win(1, 0, 0, 0), 1],
    ];
    for (const [what, metrics, density] of cases) expect([what, pixelDensityOf(metrics)]).toEqual([what, density]);
  });
});

describe('the table viewer', () => {
  it('pads short rows to the longest', () => {
    expect(paddedRows([['a', 'b'], ['1', '2', '3', '4', '5'], ['x', 'y', 'z']])).toEqual([
      ['a', 'b', '', '', ''],
      ['1', '2', '3', '4', '5'],
      ['x', 'y', 'z', '', ''],
    ]);
    expect(paddedRows([])).toEqual([]);
  });
});

describe('drawing near the visible area', () => {
  it('gives unmeasured pages the first page size', () => {
    const sizes = placeholderSizes(
      3,
      new Map([
        [1, { width: 595, height: 842 }],
        [3, { width: 842, height: 595 }],
      ]),
    );
    expect(sizes).toEqual([
      { width: 595, height: 842 },
      { width: 595, height: 842 },
      { width: 842, height: 595 },
    ]);
  });

  it('draws near pages lowest first and releases the ones that left', () => {
    const near = new Set([7, 5, 6]);
    expect(nextToDraw(near, new Set([1, 2, 6]))).toBe(5);
    expect(nextToDraw(near, new Set([5, 6, 7]))).toBeNull();
    expect(toRelease(near, new Set([2, 1, 6]))).toEqual([1, 2]);
    expect(toRelease(new Set(), new Set())).toEqual([]);
  });
});
