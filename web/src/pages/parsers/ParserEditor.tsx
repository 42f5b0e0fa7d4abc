import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Alert, type AlertKind } from '../../frame/Alert';
import { commands } from '../../frame/commands';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import { useUnsavedMark } from '../../frame/navigation';
import { pluginNameOf, setPluginName } from '../../frame/pluginNames';
import { readPref, useRemembered, writePref } from '../../frame/prefs';
import type { EmailAccount, PluginFileInfo, StatementFileEntry } from '../../frame/records';
import { ShareDialog } from '../../frame/ShareDialog';
import { showToast } from '../../frame/toasts';
import { deleteConfirmText, deletedToast, fileLine, hasParsingRules, NEW_PARSER_YAML, NO_RULES_TO_SAVE } from './editorTexts';
import { named } from '../../frame/isolate';
import { isPreviewTab, ParserPreview, type LastPreview, type PreviewTab } from './ParserPreview';
import { TestWithStatement } from './TestWithStatement';
import { passwordSource, AUTO_KEY } from './passwordChoices';
import { storedTestFolder, writeTestFolder } from './testFolderStore';
import { suggestedTestFolder } from './usage';

export interface Status {
  kind: AlertKind;
  text: string;
}

const FILE_SEARCH_DELAY = 300;

export function ParserEditor(props: {
  info: PluginFileInfo | null;
  usages: string[];
  databasePath: string;
  onSaved: (info: PluginFileInfo) => void;
  onDeleted: () => void;
}) {
  const [fileName, setFileName] = useState<string | null>(props.info?.fileName ?? null);
  const [yaml, setYaml] = useState(props.info ? '' : NEW_PARSER_YAML);
  const [saved, setSaved] = useState('');
  const [loaded, setLoaded] = useState(!props.info);
  const [accounts, setAccounts] = useState<EmailAccount[]>([]);
  const [testFolder, setTestFolder] = useState(() => (fileName ? (storedTestFolder(fileName) ?? '') : ''));
  const [files, setFiles] = useState<StatementFileEntry[]>([]);
  const [filesError, setFilesError] = useState('');
  const [chosen, setChosen] = useState<string | null>(null);
  const [passwordKey, setPasswordKey] = useState(AUTO_KEY);
  const [typed, setTyped] = useState('');
  const [runSignal, setRunSignal] = useState(0);
  const [tab, setTab] = useRemembered<PreviewTab>('parser.tab', 'parsed', isPreviewTab);
  const [lastPreview, setLastPreview] = useState<LastPreview | null>(null);
  const [status, setStatus] = useState<Status | null>(null);
  const [sharing, setSharing] = useState(false);

  const name = pluginNameOf(yaml);
  const dirty = loaded && (fileName ? yaml !== saved : yaml !== NEW_PARSER_YAML);
  useUnsavedMark('plugin', dirty);
  const source = useMemo(() => passwordSource(passwordKey, typed), [passwordKey, typed]);

  // Start: the accounts (and from them a first test folder), then the file.
  useEffect(() => {
    const start = props.info?.fileName ?? null;
    commands.listAccounts().then(
      (list) => {
        setAccounts(list);
        if (start && storedTestFolder(start) === null) {
          const suggested = suggestedTestFolder(list, start);
          if (suggested) setTestFolder(suggested);
        }
      },
      () => undefined,
    );
    if (!start) return;
    commands.readPlugin(start).then(
      (text) => {
        setYaml(text);
        setSaved(text);
        setLoaded(true);
      },
      (e) => {
        setStatus({ kind: 'error', text: errorText(e) });
        setLoaded(true);
      },
    );
  }, [props.info?.fileName]);

  // Finding statement files, 300 ms after the last change of the folder.
  const chosenRef = useRef(chosen);
  chosenRef.current = chosen;
  useEffect(() => {
    if (!testFolder.trim()) {
      setFiles([]);
      setFilesError('');
      return;
    }
    let stale = false;
    const timer = setTimeout(() => {
      commands.listStatementFiles(testFolder).then(
        (list) => {
          if (stale) return;
          setFiles(list);
          setFilesError('');
          if (fileName) writeTestFolder(fileName, testFolder);
          const listed = (path: unknown) => typeof path === 'string' && list.some((f) => f.path === path);
          const stored = readPref<unknown>(`parser.file.${fileName ?? 'new'}`, null);
          const current = chosenRef.current;
          setChosen(listed(current) ? current : listed(stored) ? (stored as string) : (list[0]?.path ?? null));
        },
        (e) => {
          if (stale) return;
          setFiles([]);
          setFilesError(errorText(e));
        },
      );
    }, FILE_SEARCH_DELAY);
    return () => {
      stale = true;
      clearTimeout(timer);
    };
    // The file name only changes with the first save, which stores the folder itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [testFolder]);

  useEffect(() => {
    if (fileName) writePref(`parser.file.${fileName}`, chosen);
  }, [fileName, chosen]);

  const save = useCallback(
    async (text: string = yaml): Promise<boolean> => {
      setStatus(null);
      if (!fileName && !hasParsingRules(text)) {
        setStatus({ kind: 'info', text: NO_RULES_TO_SAVE });
        return false;
      }
      try {
        const info = await commands.savePlugin(fileName, text, 'parser');
        setFileName(info.fileName);
        if (testFolder.trim()) writeTestFolder(info.fileName, testFolder);
        setYaml(text);
        setSaved(text);
        setStatus({ kind: 'ok', text: `Saved ${info.fileName}` });
        props.onSaved(info);
        return true;
      } catch (e) {
        setStatus({ kind: 'error', text: errorText(e) });
        return false;
      }
    },
    [yaml, fileName, testFolder, props],
  );

  const remove = async () => {
    if (!fileName) return;
    const ok = await dialogs.confirm(deleteConfirmText(name, fileName, props.usages), {
      danger: true,
      okLabel: 'Delete parser',
    });
    if (!ok) return;
    try {
      const movedTo = await commands.deletePlugin(fileName);
      showToast(named(deletedToast(name, fileName, movedTo), name || fileName, movedTo));
      props.onDeleted();
    } catch (e) {
      setStatus({ kind: 'error', text: errorText(e) });
    }
  };

  // The AI's reply replaces the text; a name typed for a new parser wins.
  const useYaml = async (answer: string) => {
    if (dirty) {
      const replace = await dialogs.confirm(
        "Replace the YAML in the editor with the AI's reply? Your unsaved edits will be lost.",
        { danger: true, okLabel: 'Replace', cancelLabel: 'Keep my edits' },
      );
      if (!replace) return;
    }
    setYaml(!fileName && name ? setPluginName(answer, name) : answer);
    setTab('parsed');
    setRunSignal((n) => n + 1);
  };

  const reloadAfterShare = () => {
    if (!fileName) return;
    commands.readPlugin(fileName).then(
      (text) => {
        setYaml(text);
        setSaved(text);
      },
      () => undefined,
    );
  };

  const line = fileLine(fileName, yaml, dirty);

  return (
    <section className="card parser-editor">
      <div className="editor-head">
        <div className="editor-name">
          <label className="field">
            <span className="field-label">Plugin name</span>
            <input
              className="text-input"
              value={name}
              placeholder="e.g. ICICI Savings Account"
              autoFocus={!props.info}
              onChange={(e) => setYaml(setPluginName(yaml, e.target.value))}
            />
          </label>
          <p className="small muted file-line">
            {line.text}
            {line.file && <span className="mono">{line.file}</span>}
            {' · '}
            <span className={dirty ? 'unsaved-text' : undefined}>{line.state}</span>
          </p>
        </div>
        <div className="editor-actions">
          {fileName && (
            <button
              type="button"
              className="button"
              title="Share this parser with the community plugin library"
              aria-expanded={sharing}
              onClick={() => setSharing((s) => !s)}
            >
              Share…
            </button>
          )}
          {fileName && (
            <button type="button" className="button danger" onClick={() => void remove()}>
              Delete
            </button>
          )}
          <button
            type="button"
            className="button primary"
            disabled={(fileName !== null && !dirty) || !name.trim()}
            onClick={() => void save()}
          >
            Save
          </button>
        </div>
      </div>
      {sharing && fileName && (
        <ShareDialog
          fileName={fileName}
          kind="parser"
          dirty={dirty}
          onClose={() => setSharing(false)}
          onSavedDetails={reloadAfterShare}
        />
      )}
      {status && <Alert kind={status.kind}>{status.text}</Alert>}
      <TestWithStatement
        testFolder={testFolder}
        onTestFolder={setTestFolder}
        files={files}
        filesError={filesError}
        accounts={accounts}
        passwordKey={passwordKey}
        onPasswordKey={setPasswordKey}
        typed={typed}
        onTyped={setTyped}
      />
      {loaded && (
        <ParserPreview
          fileName={fileName}
          name={name}
          yaml={yaml}
          onYaml={setYaml}
          dirty={dirty}
          save={save}
          files={files}
          chosen={chosen}
          onChosen={setChosen}
          source={source}
          runSignal={runSignal}
          onRunSignal={() => setRunSignal((n) => n + 1)}
          tab={tab}
          onTab={setTab}
          lastPreview={lastPreview}
          onPreview={setLastPreview}
          testFolder={testFolder}
          databasePath={props.databasePath}
          accounts={accounts}
          useYaml={useYaml}
        />
      )}
    </section>
  );
}
