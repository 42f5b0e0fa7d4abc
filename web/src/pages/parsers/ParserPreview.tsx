import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { Alert } from '../../frame/Alert';
import { commands } from '../../frame/commands';
import { Tabs } from '../../frame/controls';
import { Dropdown } from '../../frame/Dropdown';
import { errorText } from '../../frame/errorText';
import { isText, oneOf, useRemembered } from '../../frame/prefs';
import type { EmailAccount, FilePreview, PasswordSource, StatementFileEntry } from '../../frame/records';
import { ParserAiPanel } from './ParserAiPanel';
import { ParsedRowsTab } from './ParsedRowsTab';
import { ParserRunPanel } from './ParserRunPanel';
import { YamlTab } from './YamlTab';
import { makeLatest } from './latest';

const PdfViewer = lazy(() => import('../statements/StatementViewer').then((m) => ({ default: m.PdfViewer })));
const TableViewer = lazy(() => import('../statements/StatementViewer').then((m) => ({ default: m.TableViewer })));

export const PREVIEW_TABS = [
  { id: 'parsed', text: 'Parsed rows' },
  { id: 'yaml', text: 'YAML' },
  { id: 'text', text: 'Extracted text' },
  { id: 'ai', text: 'Improve with AI' },
  { id: 'run', text: 'Run on a folder' },
] as const;

export type PreviewTab = (typeof PREVIEW_TABS)[number]['id'];
export const isPreviewTab = oneOf<PreviewTab>(PREVIEW_TABS.map((t) => t.id));

// The last successful preview, with its file's relative path and the YAML it ran.
export interface LastPreview {
  preview: FilePreview;
  relative: string;
  yaml: string;
}

const TABLE_VIEWER_ROWS = 500;

export function ParserPreview(props: {
  fileName: string | null;
  name: string;
  yaml: string;
  onYaml: (yaml: string) => void;
  dirty: boolean;
  save: (text?: string) => Promise<boolean>;
  files: StatementFileEntry[];
  chosen: string | null;
  onChosen: (path: string) => void;
  source: PasswordSource;
  runSignal: number;
  onRunSignal: () => void;
  tab: PreviewTab;
  onTab: (tab: PreviewTab) => void;
  lastPreview: LastPreview | null;
  onPreview: (last: LastPreview) => void;
  testFolder: string;
  databasePath: string;
  accounts: EmailAccount[];
  useYaml: (answer: string) => Promise<void>;
}) {
  const [preview, setPreview] = useState<FilePreview | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  const [ranYaml, setRanYaml] = useState<string | null>(null);
  const [viewerPassword, setViewerPassword] = useState<string | null>(null);
  const [viewerPage, setViewerPage] = useState<number | null>(null);
  const [search, setSearch] = useRemembered<string>(`parser.search.${props.fileName ?? 'new'}`, '', isText);
  const latest = useRef(makeLatest());
  const yamlRef = useRef(props.yaml);
  yamlRef.current = props.yaml;

  const file = props.files.find((f) => f.path === props.chosen) ?? null;
  const sourceText = JSON.stringify(props.source);

  // Runs the text as it stands; an answer to an older request is dropped,
  // so the preview always belongs to the newest text asked for.
  const run = (text: string) => {
    if (!file) return;
    const request = latest.current.next();
    setRunning(true);
    setError('');
    commands.previewParse(text, file.path, props.source).then(
      (result) => {
        if (!latest.current.isLatest(request)) return;
        setPreview(result);
        setRanYaml(text);
        props.onPreview({ preview: result, relative: file.relative, yaml: text });
        setRunning(false);
      },
      (e) => {
        if (!latest.current.isLatest(request)) return;
        setError(errorText(e));
        setRunning(false);
      },
    );
  };

  useEffect(() => {
    run(yamlRef.current);
    // Editing the YAML alone never runs the preview.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [file?.path, sourceText, props.runSignal]);

  useEffect(() => {
    if (!file) return;
    let stale = false;
    commands.resolvePassword(props.source, file.path).then(
      (p) => !stale && setViewerPassword(p),
      () => !stale && setViewerPassword(null),
    );
    return () => {
      stale = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [file?.path, sourceText]);

  const rerun = () => {
    props.onTab('parsed');
    props.onRunSignal();
  };

  const fileOptions = props.files.map((f) => ({
    value: f.path,
    text: f.relative,
    label: <span className="mono">{f.relative}</span>,
  }));

  return (
    <div className="parser-preview">
      <div className="preview-bar">
        <div className="preview-file">
          <Dropdown
            value={props.chosen}
            options={fileOptions}
            onChange={props.onChosen}
            label="Statement file"
            placeholder="Choose a statement file"
          />
        </div>
        <button type="button" className="button" disabled={running || !file} onClick={rerun}>
          {running ? 'Parsing…' : ranYaml !== null && props.yaml !== ranYaml ? 'Re-run with edits' : 'Re-run'}
        </button>
      </div>
      {error && <Alert kind="error">{error}</Alert>}
      <div className="preview-halves">
        <div className="preview-viewer">
          {file ? (
            <Suspense fallback={<p className="muted">Loading viewer…</p>}>
              {file.fileType === 'pdf' ? (
                <PdfViewer path={file.path} password={viewerPassword} page={viewerPage} />
              ) : (
                <TableViewer rows={(preview?.rows ?? []).slice(0, TABLE_VIEWER_ROWS)} />
              )}
            </Suspense>
          ) : (
            <div className="viewer-empty">
              <p>Choose this plugin's statements folder or a file above.</p>
              <p className="small muted">
                For example the folder a watched sender saves to, such as Statements/ICICI Bank in the app folder.
              </p>
            </div>
          )}
        </div>
        <div className="preview-tabs">
          <Tabs label="Preview" tabs={PREVIEW_TABS} value={props.tab} onChange={props.onTab}>
            {props.tab === 'parsed' && (
              <ParsedRowsTab
                chosen={file !== null}
                preview={preview}
                ranYaml={ranYaml}
                search={search}
                onSearch={setSearch}
                onPage={setViewerPage}
              />
            )}
            {props.tab === 'yaml' && (
              <YamlTab yaml={props.yaml} onYaml={props.onYaml} running={running} onRerun={rerun} onSave={() => void props.save()} />
            )}
            {props.tab === 'text' && <ExtractedText preview={preview} />}
            {props.tab === 'ai' && (
              <ParserAiPanel
                fileName={props.fileName}
                name={props.name}
                yaml={props.yaml}
                lastPreview={props.lastPreview}
                testFolder={props.testFolder}
                source={props.source}
                chosen={props.chosen}
                useYaml={props.useYaml}
              />
            )}
            {props.tab === 'run' && (
              <ParserRunPanel
                fileName={props.fileName}
                dirty={props.dirty}
                save={props.save}
                testFolder={props.testFolder}
                source={props.source}
                databasePath={props.databasePath}
                accounts={props.accounts}
              />
            )}
          </Tabs>
        </div>
      </div>
    </div>
  );
}

function ExtractedText({ preview }: { preview: FilePreview | null }) {
  const pdf = preview?.fileType === 'pdf';
  return (
    <div className="tab-body">
      <p className="muted">Exactly the text the plugin sees{pdf ? ', page by page' : ''}.</p>
      {preview?.pages.map((page, i) => (
        <div key={i} className="extracted-page">
          {pdf && <h3 className="small">Page {i + 1}</h3>}
          <pre className="code-block">{page}</pre>
        </div>
      ))}
    </div>
  );
}
