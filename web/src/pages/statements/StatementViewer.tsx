import { useEffect, useRef, useState } from 'react';
import { GlobalWorkerOptions, getDocument, type PDFDocumentProxy } from 'pdfjs-dist';

// The renderer's worker is embedded at the root of the application's origin.
GlobalWorkerOptions.workerSrc = '/pdf.worker.min.mjs';

export interface PdfViewerProps {
  bytes: Uint8Array;
  password?: string;
  scale?: number;
}

// Draws one page of a PDF at a time onto a canvas.
export function PdfViewer({ bytes, password, scale = 1.25 }: PdfViewerProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [doc, setDoc] = useState<PDFDocumentProxy | null>(null);
  const [page, setPage] = useState(1);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    const task = getDocument({ data: bytes.slice(), password });
    task.promise.then(setDoc, (e: unknown) => setFailure(e instanceof Error ? e.message : String(e)));
    return () => {
      void task.destroy();
    };
  }, [bytes, password]);

  useEffect(() => {
    if (!doc || !canvas.current) return;
    let cancelled = false;
    void doc.getPage(page).then((p) => {
      if (cancelled || !canvas.current) return;
      const viewport = p.getViewport({ scale });
      canvas.current.width = viewport.width;
      canvas.current.height = viewport.height;
      return p.render({ canvas: canvas.current, viewport }).promise;
    });
    return () => {
      cancelled = true;
    };
  }, [doc, page, scale]);

  if (failure) return <p role="alert">{failure}</p>;
  return (
    <div className="pdf-viewer">
      <div className="pdf-pages">
        <button disabled={page <= 1} onClick={() => setPage(page - 1)}>
          Previous
        </button>
        <span>
          {page} / {doc?.numPages ?? '…'}
        </span>
        <button disabled={!doc || page >= doc.numPages} onClick={() => setPage(page + 1)}>
          Next
        </button>
      </div>
      <canvas ref={canvas} />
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
