// Draws a PDF's pages into their placeholders while they are near the
// visible part of the pages area, one page after another in page order, and
// gives a canvas's memory back once its page has scrolled far away. The
// placeholders keep every page's size, so the scroll bar and the page
// numbers stay those of the whole document.
import type { PDFDocumentProxy, RenderTask } from 'pdfjs-dist';
import { nextToDraw, toRelease } from './viewerLayout';

// Pages within one height of the area above and below it count as near.
const NEAR_MARGIN = '100% 0px';

const isCancellation = (failure: unknown): boolean =>
  typeof failure === 'object' && failure !== null && (failure as { name?: unknown }).name === 'RenderingCancelledException';

export class PageDrawer {
  private readonly near = new Set<number>();
  private readonly drawn = new Map<number, HTMLCanvasElement>();
  private readonly observer: IntersectionObserver;
  private task: RenderTask | null = null;
  private busy = false;
  private stopped = false;

  constructor(
    private readonly doc: PDFDocumentProxy,
    private readonly area: HTMLElement,
    private readonly scale: number,
    private readonly pixelRatio: number,
    private readonly onFailure: (failure: unknown) => void,
  ) {
    this.observer = new IntersectionObserver((entries) => this.seen(entries), { root: area, rootMargin: NEAR_MARGIN });
    for (const placeholder of this.placeholders()) this.observer.observe(placeholder);
  }

  stop(): void {
    this.stopped = true;
    this.observer.disconnect();
    this.task?.cancel();
    for (const page of [...this.drawn.keys()]) this.release(page);
  }

  private placeholders(): HTMLElement[] {
    return [...this.area.querySelectorAll<HTMLElement>('.pdf-page')];
  }

  private seen(entries: IntersectionObserverEntry[]): void {
    for (const entry of entries) {
      const page = Number((entry.target as HTMLElement).dataset.page);
      if (entry.isIntersecting) this.near.add(page);
      else this.near.delete(page);
    }
    void this.pump();
  }

  private async pump(): Promise<void> {
    if (this.busy || this.stopped) return;
    this.busy = true;
    try {
      for (;;) {
        for (const page of toRelease(this.near, new Set(this.drawn.keys()))) this.release(page);
        const next = nextToDraw(this.near, new Set(this.drawn.keys()));
        if (next === null || this.stopped) break;
        await this.draw(next);
      }
    } catch (failure) {
      // a cancelled drawing was superseded, not failed
      if (!this.stopped && !isCancellation(failure)) this.onFailure(failure);
    } finally {
      this.busy = false;
    }
  }

  private async draw(pageNumber: number): Promise<void> {
    const placeholder = this.placeholders()[pageNumber - 1];
    const page = await this.doc.getPage(pageNumber);
    if (this.stopped || !placeholder) return;
    const viewport = page.getViewport({ scale: this.scale * this.pixelRatio });
    const canvas = document.createElement('canvas');
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    canvas.style.width = `${viewport.width / this.pixelRatio}px`;
    canvas.className = 'pdf-canvas';
    canvas.dataset.page = String(pageNumber);
    placeholder.append(canvas);
    this.drawn.set(pageNumber, canvas);
    this.task = page.render({ canvas, viewport });
    try {
      await this.task.promise;
    } finally {
      this.task = null;
      page.cleanup();
    }
  }

  // A canvas of zero size holds no pixels; removing it alone would leave
  // them to the collector.
  private release(page: number): void {
    const canvas = this.drawn.get(page);
    if (!canvas) return;
    canvas.width = 0;
    canvas.height = 0;
    canvas.remove();
    this.drawn.delete(page);
  }
}
