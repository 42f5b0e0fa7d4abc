// The statement viewer, fetched as a chunk of its own the first time it is
// shown: PdfViewer draws a PDF statement page by page, TableViewer shows the
// cells read from a CSV or workbook statement. Every text is rendered as text.
import { useCallback, useEffect, useRef, useState } from 'react';
import { GlobalWorkerOptions, getDocument, type PDFDocumentProxy } from 'pdfjs-dist';
import { commands } from '../../frame/commands';
import { errorText } from '../../frame/errorText';
import { PageDrawer } from './pageDrawer';
import { passwordsToTry } from './pdfPassword';
import {
  INITIAL_ZOOM,
  NEEDS_PASSWORD,
  ZOOM_STEPS,
  paddedRows,
  pixelDensityOf,
  placeholderSizes,
  rowsShownText,
  toolbarText,
  zoomLabel,
  type Size,
} from './viewerLayout';

// The renderer's worker is embedded at the root of the application's origin.
GlobalWorkerOptions.workerSrc = '/pdf.worker.min.mjs';

// Statement files come from outside: the renderer never compiles code from
// them. Renderer versions without the eval paths ignore the switch; it stays
// for any that has them, and the page's security policy refuses eval anyway.
const OPEN_OPTIONS: NonNullable<Parameters<typeof getDocument>[0]> & { isEvalSupported: false } = {
  isEvalSupported: false,
  enableXfa: false,
};

export interface PdfViewerProps {
  path: string;
  password?: string | null;
  page?: number | null;
}

function isPasswordFailure(failure: unknown): boolean {
  return typeof failure === 'object' && failure !== null && (failure as { name?: unknown }).name === 'PasswordException';
}

// Opens the document for the current path and password; a result for
// inputs that have changed meanwhile is dropped, and the document is
// released when the inputs change again or the viewer goes away. A drawing
// failure counts only while its document is still the one shown.
function useDocument(path: string, password: string | null | undefined) {
  const [doc, setDoc] = useState<PDFDocumentProxy | null>(null);
  const [error, setError] = useState('');
  const shown = useRef<PDFDocumentProxy | null>(null);
  useEffect(() => {
    setDoc(null);
    setError('');
    let current = true;
    let task: ReturnType<typeof getDocument> | null = null;
    void (async () => {
      try {
        const bytes = await commands.readFileBytes(path);
        if (!current) return;
        const candidates = passwordsToTry(password);
        for (const [i, candidate] of candidates.entries()) {
          // The renderer takes the bytes over: an attempt that another may follow gets a copy.
          const data = i + 1 < candidates.length ? bytes.slice() : bytes;
          task = getDocument({ ...OPEN_OPTIONS, data, ...(candidate ? { password: candidate } : {}) });
          try {
            const opened = await task.promise;
            if (!current) return;
            shown.current = opened;
            setDoc(opened);
            return;
          } catch (failure) {
            if (!isPasswordFailure(failure) || i + 1 === candidates.length) throw failure;
            void task.destroy();
          }
          if (!current) return;
        }
      } catch (failure) {
        if (current) setError(isPasswordFailure(failure) ? NEEDS_PASSWORD : errorText(failure));
      }
    })();
    return () => {
      current = false;
      shown.current = null;
      void task?.destroy();
    };
  }, [path, password]);
  const drawingFailed = useCallback((of: PDFDocumentProxy, failure: unknown) => {
    if (shown.current === of) setError(errorText(failure));
  }, []);
  return { doc, error, drawingFailed };
}

// Page sizes at 100 %, measured one page after another; until a page is
// measured its placeholder takes the first page's size.
function usePageSizes(doc: PDFDocumentProxy | null) {
  const [sizes, setSizes] = useState<Map<number, Size>>(new Map());
  useEffect(() => {
    setSizes(new Map());
    if (!doc) return;
    let current = true;
    void (async () => {
      const known = new Map<number, Size>();
      for (let n = 1; n <= doc.numPages && current; n++) {
        try {
          const { width, height } = (await doc.getPage(n)).getViewport({ scale: 1 });
          known.set(n, { width, height });
        } catch {
          break; // the drawing reports the page's failure
        }
        // the first page at once, so the placeholders get their size early
        if (n === 1 && current) setSizes(new Map(known));
      }
      if (current) setSizes(known);
    })();
    return () => {
      current = false;
    };
  }, [doc]);
  return sizes;
}

export function PdfViewer({ path, password, page }: PdfViewerProps) {
  const { doc, error, drawingFailed } = useDocument(path, password);
  const [zoom, setZoom] = useState(INITIAL_ZOOM);
  const sizes = usePageSizes(doc);
  const area = useRef<HTMLDivElement>(null);
  const drawer = useRef<PageDrawer | null>(null);

  // One drawer per document and zoom: a new zoom redraws from the first page.
  // Placeholders appear once the first page is measured, so none starts out
  // empty and every page counts as near.
  const measured = sizes.has(1);

  useEffect(() => {
    if (!doc || !measured || !area.current) return;
    const scale = ZOOM_STEPS[zoom];
    const d = new PageDrawer(doc, area.current, scale, pixelDensityOf(window), (failure) =>
      drawingFailed(doc, failure),
    );
    drawer.current = d;
    return () => {
      d.stop();
      if (drawer.current === d) drawer.current = null;
    };
  }, [doc, measured, zoom, drawingFailed]);

  useEffect(() => {
    if (!doc || !measured || !page || !area.current) return;
    const target = area.current.querySelector<HTMLElement>(`.pdf-page[data-page="${page}"]`);
    if (target) area.current.scrollTo({ top: target.offsetTop - area.current.offsetTop, behavior: 'smooth' });
  }, [doc, measured, page]);

  const scale = ZOOM_STEPS[zoom];
  const placeholders = doc && measured ? placeholderSizes(doc.numPages, sizes) : [];

  return (
    <div className="statement-viewer">
      <div className="viewer-toolbar">
        <span className="viewer-status">{toolbarText(doc ? doc.numPages : null, error)}</span>
        <span className="viewer-zoom">
          <button
            type="button"
            className="button small"
            aria-label="Zoom out"
            disabled={zoom === 0}
            onClick={() => setZoom(zoom - 1)}
          >
            −
          </button>
          <span className="viewer-zoom-value">{zoomLabel(zoom)}</span>
          <button
            type="button"
            className="button small"
            aria-label="Zoom in"
            disabled={zoom === ZOOM_STEPS.length - 1}
            onClick={() => setZoom(zoom + 1)}
          >
            +
          </button>
        </span>
      </div>
      {error ? (
        <div className="viewer-error" role="alert">
          {error}
        </div>
      ) : (
        <div className="viewer-pages" ref={area} tabIndex={0} role="group" aria-label="Statement pages">
          {placeholders.map((size, i) => (
            <div
              key={i + 1}
              className="pdf-page"
              data-page={i + 1}
              role="group"
              aria-label={`Page ${i + 1}`}
              style={{ width: `${size.width * scale}px`, height: `${size.height * scale}px` }}
            />
          ))}
        </div>
      )}
    </div>
  );
}

export interface TableViewerProps {
  rows: string[][];
}

export function TableViewer({ rows }: TableViewerProps) {
  const padded = paddedRows(rows);
  return (
    <div className="statement-viewer">
      <div className="viewer-toolbar">
        <span>{rowsShownText(rows.length)}</span>
      </div>
      <div className="viewer-pages" tabIndex={0} role="group" aria-label="Statement cells">
        <table className="table-viewer">
          <tbody>
            {padded.map((row, r) => (
              <tr key={r}>
                <th scope="row">{r + 1}</th>
                {row.map((cell, c) => (
                  <td key={c}>{cell}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}

// The chunk's one default export: the table viewer when given rows, else the
// PDF viewer.
export type StatementViewerProps = PdfViewerProps | TableViewerProps;

export default function StatementViewer(props: StatementViewerProps) {
  return 'rows' in props ? <TableViewer rows={props.rows} /> : <PdfViewer {...props} />;
}
