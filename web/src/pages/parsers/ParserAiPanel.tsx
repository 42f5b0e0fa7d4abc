import { useEffect, useState } from 'react';
import { Alert } from '../../frame/Alert';
import { commands } from '../../frame/commands';
import { errorText } from '../../frame/errorText';
import { pluginFileName } from '../../frame/pluginNames';
import type { PasswordSource } from '../../frame/records';
import { hasParsingRules } from './editorTexts';
import type { LastPreview } from './ParserPreview';
import { previewResults } from './previewFigures';

export const COPY_REFUSED = "Couldn't copy; select the text and copy it instead.";

export function ParserAiPanel(props: {
  fileName: string | null;
  name: string;
  yaml: string;
  lastPreview: LastPreview | null;
  testFolder: string;
  source: PasswordSource;
  chosen: string | null;
  useYaml: (answer: string) => Promise<void>;
}) {
  const [request, setRequest] = useState('');
  const [includeText, setIncludeText] = useState(false);
  const [includeResults, setIncludeResults] = useState(false);
  const [prompt, setPrompt] = useState('');
  const [reply, setReply] = useState('');
  const [generating, setGenerating] = useState(false);
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState('');
  const [problems, setProblems] = useState<string[]>([]);

  const checked = props.fileName !== null || hasParsingRules(props.yaml);
  useEffect(() => {
    if (!checked) {
      setProblems([]);
      return;
    }
    let stale = false;
    commands.validatePlugin(props.yaml, 'parser', null).then(
      (list) => !stale && setProblems(list),
      () => !stale && setProblems([]),
    );
    return () => {
      stale = true;
    };
  }, [props.yaml, checked]);

  const output = props.lastPreview?.preview.output ?? null;
  const resultsOn = includeResults && output !== null;
  const named = props.name.trim() !== '';

  const generate = async () => {
    setGenerating(true);
    setError('');
    setCopied(false);
    try {
      const last = props.lastPreview;
      setPrompt(
        await commands.buildPrompt({
          fileName: props.fileName,
          newName: props.name,
          statementsPath: props.testFolder,
          password: props.source,
          includeSample: includeText,
          sampleFile: props.chosen,
          request,
          currentYaml: props.yaml,
          previewResults:
            resultsOn && last && output ? previewResults(output, last.relative, last.yaml, props.yaml) : null,
        }),
      );
    } catch (e) {
      setError(errorText(e));
    } finally {
      setGenerating(false);
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(prompt);
      setCopied(true);
    } catch {
      setError(COPY_REFUSED);
    }
  };

  const takeReply = async () => {
    setError('');
    try {
      await props.useYaml(await commands.yamlFromAiReply(reply));
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <div className="tab-body ai-panel">
      {error && <Alert kind="error">{error}</Alert>}
      <fieldset className="group">
        <legend>1. Generate the prompt</legend>
        {props.fileName ? (
          <p>
            <b>Update prompt</b> for <span className="mono">{props.fileName}</span>: the AI gets the plugin as it is in
            the editor (unsaved edits included) and returns the complete updated file.
          </p>
        ) : (
          <p>
            <b>Create prompt</b> for a new plugin
            {named && (
              <>
                {' ('}
                <span className="mono">{pluginFileName(props.name, 'parser')}</span>
                {')'}
              </>
            )}
            . After you save it, prompts for this plugin become update prompts.
          </p>
        )}
        <label className="field">
          <span className="field-label">
            What should the plugin do or change? <span className="muted">(optional)</span>
          </span>
          <textarea
            className="text-area"
            rows={3}
            value={request}
            placeholder={
              props.fileName
                ? 'e.g. also read the IFSC code; ignore the B/F line'
                : 'e.g. savings account statements, monthly PDF'
            }
            onChange={(e) => setRequest(e.target.value)}
          />
        </label>
        {problems.length > 0 && (
          <Alert
            kind="error"
            title={`${problems.length} problem${problems.length === 1 ? '' : 's'} in the current YAML: included in the prompt automatically`}
          >
            <pre className="alert-list">{problems.join('\n')}</pre>
          </Alert>
        )}
        <label className="check">
          <input type="checkbox" checked={includeText} onChange={(e) => setIncludeText(e.target.checked)} />
          <span>Include the statement's extracted text in the prompt</span>
        </label>
        <p className="small muted check-hint">
          Needed for chat AIs that can't open your files (or locked PDFs). This sends your statement's contents to the
          AI. Uses the statement selected on the left.
        </p>
        <label className="check">
          <input
            type="checkbox"
            checked={resultsOn}
            disabled={output === null}
            onChange={(e) => setIncludeResults(e.target.checked)}
          />
          <span>Include the latest preview results (totals, warnings, unmatched records)</span>
        </label>
        <p className="small muted check-hint">
          {output && props.lastPreview
            ? `From ${props.lastPreview.relative}: ${output.rows.length} transactions, ${output.unmatched.length} unmatched` +
              (props.lastPreview.yaml === props.yaml
                ? ''
                : ' (made with an earlier version of the YAML; re-run the preview to refresh)') +
              '. Unmatched records contain statement text, which is sent to the AI.'
            : 'Open a statement first (the Parsed tab); then the AI can see exactly what went wrong.'}
        </p>
        <div className="generate-row">
          {named ? (
            <p className="small">
              The prompt includes the plugin format, the statements path, the plugin file path
              {checked && ', and the plugin as it is in the editor (unsaved edits included)'}.
            </p>
          ) : (
            <p className="small error-text">Enter the plugin name at the top first.</p>
          )}
          <button
            type="button"
            className="button primary"
            disabled={generating || !props.testFolder.trim() || !named}
            onClick={() => void generate()}
          >
            {generating ? 'Generating…' : 'Generate prompt'}
          </button>
        </div>
        {prompt && (
          <>
            <textarea
              className="text-area mono prompt-text"
              aria-label="AI prompt"
              readOnly
              rows={10}
              value={prompt}
            />
            <p className="small">
              Paste it into your AI. It replies with the whole plugin in one YAML code block: copy that (or the whole
              reply) and paste it below.
              <br />
              After this first prompt, you can keep asking the same AI for changes yourself if required (e.g. “the B/F
              line is unmatched, fix it”). Ask it to reply with the complete YAML in one code block each time.
            </p>
            <div className="button-row">
              <button type="button" className="button" onClick={() => void copy()}>
                {copied ? 'Copied ✓' : 'Copy prompt'}
              </button>
            </div>
          </>
        )}
      </fieldset>
      <fieldset className="group">
        <legend>2. Paste the AI's reply</legend>
        <textarea
          className="text-area mono"
          aria-label="AI reply"
          rows={8}
          spellCheck={false}
          placeholder="Paste the AI's YAML code block (or its whole reply; the YAML is taken out of it)."
          value={reply}
          onChange={(e) => setReply(e.target.value)}
        />
        <p className="small">The YAML goes into the editor and the preview re-runs. Check it, then Save plugin.</p>
        <div className="button-row">
          <button type="button" className="button primary" disabled={!reply.trim()} onClick={() => void takeReply()}>
            Use this YAML
          </button>
        </div>
      </fieldset>
    </div>
  );
}
