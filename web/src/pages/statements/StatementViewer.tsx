import { useEffect, useRef, useState } from 'react';
import { GlobalWorkerOptions, getDocument, type PDFDocumentProxy } from 'pdfjs-dist';
import { commands } from '../../frame/commands';
import { errorText } from '../../frame/errorText';

// The renderer's worker is embedded at the root of the application's origin.
GlobalWorkerOptions.workerSrc = '/pdf.worker.min.mjs';

export interface PdfViewerProps {
  path: string;
  password?: string | null;
  page?: number | null;
  scale?: number;
}

const PASSWORD_NEEDED = 'This PDF needs a password: choose one above.';

// Draws every page of a PDF, one after another, and brings the asked page into view.
export function PdfViewer({ path, password, page, scale = 1 }: PdfViewerProps) {
  const pages = useRef<HTMLDivElement>(null);
  const [doc, setDoc] = useState<PDFDocumentProxy | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let stale = false;
    let opened: PDFDocumentProxy | null = null;
    setDoc(null);
    setFailure(null);
    commands
      .readFileBytes(path)
      .then((bytes) => getDocument({ data: bytes, password: password ?? undefined }).promise)
      .then(
        (d) => {
          opened = d;
          if (stale) void d.destroy();
          else setDoc(d);
        },
        (e: unknown) => {
          if (stale) return;
          setFailure(e instanceof Error && e.name === 'PasswordException' ? PASSWORD_NEEDED : errorText(e instanceof Error ? e.message : e));
        },
      );
    return () => {
      stale = true;
      void opened?.destroy();
    };
  }, [path, password]);

  useEffect(() => {
    const area = pages.current;
    if (!doc || !area) return;
    let cancelled = false;
    area.replaceChildren();
    const ratio = window.devicePixelRatio || 1;
    void (async () => {
      for (let n = 1; n <= doc.numPages && !cancelled; n++) {
        const p = await doc.getPage(n);
        if (cancelled) return;
        const viewport = p.getViewport({ scale: scale * ratio });
        const canvas = document.createElement('canvas');
        canvas.width = viewport.width;
        canvas.height = viewport.height;
        canvas.style.width = `${viewport.width / ratio}px`;
        canvas.className = 'pdf-page';
        canvas.dataset.page = String(n);
        area.append(canvas);
        await p.render({ canvas, viewport }).promise;
      }
    })().catch((e: unknown) => !cancelled && setFailure(errorText(e instanceof Error ? e.message : e)));
    return () => {
      cancelled = true;
    };
  }, [doc, scale]);

  useEffect(() => {
    if (!doc || !page) return;
    pages.current?.querySelector(`canvas[data-page="${page}"]`)?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  }, [doc, page]);

  return (
    <div className="pdf-viewer">
      <div className="pdf-toolbar small muted">
        {doc ? `${doc.numPages} page${doc.numPages === 1 ? '' : 's'}` : 'Loading…'}
      </div>
      {failure ? <p role="alert" className="error-text">{failure}</p> : <div className="pdf-pages" ref={pages} />}
    </div>
  );
}

export interface TableViewerProps {
  rows: string[][];
}

// Shows a sheet or CSV file as a plain table; every cell is rendered as text.
export function TableViewer({ rows }: TableViewerProps) {
  return (
    <table className="table-viewer">
      <tbody>
        {rows.map((row, r) => (
          <tr key={r}>
            {row.map((cell, c) => (
              <td key={c}>{cell}</td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export default function StatementViewer(props: PdfViewerProps) {
  return <PdfViewer {...props} />;
}
