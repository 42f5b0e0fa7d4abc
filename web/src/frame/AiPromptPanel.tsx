// The "Improve with AI" tab of both plugin editors: lists the problems of the
// edited YAML, has the back end build a prompt for an AI assistant outside the
// application, and takes the assistant's reply back into the editor.
import { useEffect, useId, useState, type ReactNode } from 'react';
import { Alert, ProblemList } from './Alert';
import { holdsPlugin, NO_PLUGIN_IN_REPLY } from './aiReply';
import { commands } from './commands';
import { errorText } from './errorText';
import { plural } from './formats';
import { pluginFileName } from './pluginNames';
import type { PluginKind } from './records';
import './aiPanel.css';

export const COPY_REFUSED = "Couldn't copy; select the text and copy it instead.";

// What differs between the two kinds of plugin. The rule editor names the
// problems before the request; the parser editor after it, beside the
// choices that shape the prompt. A parser is checked as a text alone.
const KINDS: Record<
  PluginKind,
  {
    subject: string;
    newPlugin: string;
    what: string;
    placeholders: [saved: string, fresh: string];
    example: string;
    problemsFirst: boolean;
    checkWithFileName: boolean;
  }
> = {
  parser: {
    subject: 'the plugin as it is',
    newPlugin: 'a new plugin',
    what: 'plugin',
    placeholders: ['e.g. also read the IFSC code; ignore the B/F line', 'e.g. savings account statements, monthly PDF'],
    example: 'the B/F line is unmatched, fix it',
    problemsFirst: false,
    checkWithFileName: false,
  },
  rule: {
    subject: 'the rules as they are',
    newPlugin: 'a new rule plugin',
    what: 'rules',
    placeholders: [
      'e.g. rent is an essential expense; Zerodha transfers should be ignored',
      'e.g. salary is active income; ignore transfers to my own accounts',
    ],
    example: 'move Zerodha to Investments',
    problemsFirst: true,
    checkWithFileName: true,
  },
};

const problemsTitle = (n: number) => `${plural(n, 'problem')} in the current YAML: included in the prompt automatically`;

// The problems of the text, checked again whenever it changes; an answer for
// a text since replaced is dropped, and a failed check shows none.
function useProblems(kind: PluginKind, yaml: string, fileName: string | null, worthChecking: boolean): string[] {
  const [problems, setProblems] = useState<string[]>([]);
  useEffect(() => {
    if (!worthChecking) {
      setProblems([]);
      return;
    }
    let live = true;
    commands.validatePlugin(yaml, kind, fileName).then(
      (found) => live && setProblems(found),
      () => live && setProblems([]),
    );
    return () => {
      live = false;
    };
  }, [kind, yaml, fileName, worthChecking]);
  return problems;
}

export function AiPromptPanel(props: {
  kind: PluginKind;
  fileName: string | null;
  name: string;
  yaml: string;
  // Whether the text is worth checking: a saved plugin, or one with entries.
  worthChecking: boolean;
  initialRequest?: string;
  // The kind's own choices, between the request and the Generate button.
  options: ReactNode;
  // What the prompt includes, shown once the plugin has a name.
  includes: ReactNode;
  canGenerate: boolean;
  build: (request: string) => Promise<string>;
  onUseText: (text: string) => Promise<void> | void;
}) {
  const texts = KINDS[props.kind];
  const [request, setRequest] = useState(props.initialRequest ?? '');
  const [prompt, setPrompt] = useState('');
  const [reply, setReply] = useState('');
  const [generating, setGenerating] = useState(false);
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState('');
  const problems = useProblems(
    props.kind,
    props.yaml,
    texts.checkWithFileName ? props.fileName : null,
    props.worthChecking,
  );
  const named = props.name.trim() !== '';
  const id = useId();

  const generate = async () => {
    setGenerating(true);
    setError('');
    setCopied(false);
    try {
      setPrompt(await props.build(request));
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
      const yaml = await commands.yamlFromAiReply(reply);
      if (!holdsPlugin(yaml)) {
        setError(NO_PLUGIN_IN_REPLY);
        return;
      }
      await props.onUseText(yaml);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const problemAlert = problems.length > 0 && (
    <Alert kind="error" title={problemsTitle(problems.length)}>
      <ProblemList lines={problems} />
    </Alert>
  );

  return (
    <div className="ai-panel">
      {error && <Alert kind="error">{error}</Alert>}
      <fieldset className="ai-group">
        <legend>1. Generate the prompt</legend>
        {props.fileName ? (
          <p>
            <b>Update prompt</b> for <span className="mono">{props.fileName}</span>: the AI gets {texts.subject} in the
            editor (unsaved edits included) and returns the complete updated file.
          </p>
        ) : (
          <p>
            <b>Create prompt</b> for {texts.newPlugin}
            {named && (
              <>
                {' ('}
                <span className="mono">{pluginFileName(props.name, props.kind)}</span>
                {')'}
              </>
            )}
            . After you save it, prompts for this plugin become update prompts.
          </p>
        )}
        {texts.problemsFirst && problemAlert}
        <label className="field-label" htmlFor={`${id}-request`}>
          What should the {texts.what} do or change? <span className="muted">(optional)</span>
        </label>
        <textarea
          id={`${id}-request`}
          className="text-area"
          rows={3}
          value={request}
          placeholder={texts.placeholders[props.fileName ? 0 : 1]}
          onChange={(e) => setRequest(e.target.value)}
        />
        {!texts.problemsFirst && problemAlert}
        {props.options}
        <div className="ai-generate-row">
          {named ? (
            <p className="small">{props.includes}</p>
          ) : (
            <p className="small error-text">Enter the plugin name at the top first.</p>
          )}
          <button
            type="button"
            className="button primary"
            disabled={generating || !named || !props.canGenerate}
            onClick={() => void generate()}
          >
            {generating ? 'Generating…' : 'Generate prompt'}
          </button>
        </div>
        {prompt && (
          <>
            <textarea
              className="text-area mono ai-prompt"
              aria-label="AI prompt"
              readOnly
              rows={10}
              spellCheck={false}
              value={prompt}
            />
            <p className="small">
              Paste it into your AI. It replies with the whole plugin in one YAML code block: copy that (or the whole
              reply) and paste it below.
              <br />
              After this first prompt, you can keep asking the same AI for changes yourself if required (e.g. “
              {texts.example}”). Ask it to reply with the complete YAML in one code block each time.
            </p>
            <div className="button-row">
              <button type="button" className="button" onClick={() => void copy()}>
                {copied ? 'Copied ✓' : 'Copy prompt'}
              </button>
            </div>
          </>
        )}
      </fieldset>
      <fieldset className="ai-group">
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
