// Builds a prompt for an AI assistant from the edited plugin and takes the
// assistant's reply back into the editor.
import { useEffect, useId, useState } from 'react';
import { commands } from '../../frame/commands';
import { errorText } from '../../frame/errorText';
import { pendingRuleRequest } from '../../frame/handoff';
import { pluginFileName } from '../../frame/pluginNames';
import { Alert } from '../../frame/Alert';
import { ProblemList } from './parts';
import { hasListEntry, problemsTitle } from './ruleTexts';

function useProblems(text: string, fileName: string | null): string[] {
  const worthChecking = fileName !== null || hasListEntry(text);
  const [problems, setProblems] = useState<string[]>([]);
  useEffect(() => {
    if (!worthChecking) {
      setProblems([]);
      return;
    }
    // An answer for a text since replaced is dropped.
    let live = true;
    commands.validatePlugin(text, 'rule', fileName).then(
      (found) => live && setProblems(found),
      () => live && setProblems([]),
    );
    return () => {
      live = false;
    };
  }, [text, worthChecking, fileName]);
  return problems;
}

export function RuleAiPanel(props: {
  fileName: string | null;
  name: string;
  text: string;
  onUseText: (text: string) => void;
}) {
  const [request, setRequest] = useState(() => pendingRuleRequest.take() ?? '');
  const [includeTransactions, setIncludeTransactions] = useState(false);
  const [prompt, setPrompt] = useState<string | null>(null);
  const [generating, setGenerating] = useState(false);
  const [copied, setCopied] = useState(false);
  const [reply, setReply] = useState('');
  const [error, setError] = useState<string | null>(null);
  const problems = useProblems(props.text, props.fileName);
  const named = props.name.trim() !== '';
  const id = useId();

  const generate = async () => {
    setError(null);
    setCopied(false);
    setGenerating(true);
    try {
      setPrompt(
        await commands.buildRulePrompt({
          ...(props.fileName ? { fileName: props.fileName } : {}),
          newName: props.name,
          request,
          currentYaml: props.text,
          includeTransactions,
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
      await navigator.clipboard.writeText(prompt ?? '');
      setCopied(true);
    } catch {
      setError("Couldn't copy; select the text and copy it instead.");
    }
  };

  const useReply = async () => {
    setError(null);
    try {
      props.onUseText(await commands.yamlFromAiReply(reply));
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <div className="rule-ai">
      {error && <Alert kind="error">{error}</Alert>}
      <section className="rule-ai-group">
        <h3>1. Generate the prompt</h3>
        <p>
          {props.fileName ? (
            <>
              <b>Update prompt</b> for {props.fileName}: the AI gets the rules as they are in the editor (unsaved edits
              included) and returns the complete updated file.
            </>
          ) : (
            <>
              <b>Create prompt</b> for a new rule plugin
              {named && ` (${pluginFileName(props.name, 'rule')})`}. After you save it, prompts for this plugin become
              update prompts.
            </>
          )}
        </p>
        {problems.length > 0 && (
          <Alert kind="error" title={problemsTitle(problems.length)}>
            <ProblemList lines={problems} />
          </Alert>
        )}
        <label className="field-label" htmlFor={`${id}-request`}>
          What should the rules do or change? (optional)
        </label>
        <textarea
          id={`${id}-request`}
          className="text-area"
          rows={3}
          value={request}
          placeholder={
            props.fileName
              ? 'e.g. rent is an essential expense; Zerodha transfers should be ignored'
              : 'e.g. salary is active income; ignore transfers to my own accounts'
          }
          onChange={(e) => setRequest(e.target.value)}
        />
        <label className="check">
          <input
            type="checkbox"
            checked={includeTransactions}
            onChange={(e) => setIncludeTransactions(e.target.checked)}
            aria-describedby={`${id}-hint`}
          />
          Include transactions from the database (descriptions and amounts)
        </label>
        <p id={`${id}-hint`} className="small muted check-hint">
          Lets the AI see what to categorise: the uncategorised transactions first, plus examples of the current
          categories. This sends transaction descriptions to the AI. Category counts are always included (no
          descriptions).
        </p>
        <div className="rule-row-between">
          {named ? (
            <span className="muted">The prompt includes the rule format and the plugin file path.</span>
          ) : (
            <span className="rule-error-text">Enter the plugin name at the top first.</span>
          )}
          <button type="button" className="button primary" disabled={generating || !named} onClick={() => void generate()}>
            {generating ? 'Generating…' : 'Generate prompt'}
          </button>
        </div>
        {prompt !== null && (
          <>
            <textarea className="text-area mono" readOnly rows={12} value={prompt} aria-label="AI prompt" spellCheck={false} />
            <p className="small muted">
              Paste it into your AI. It replies with the whole plugin in one YAML code block: copy that (or the whole
              reply) and paste it below.
              <br />
              After this first prompt, you can keep asking the same AI for changes yourself if required (e.g. “move
              Zerodha to Investments”). Ask it to reply with the complete YAML in one code block each time.
            </p>
            <div>
              <button type="button" className="button" onClick={() => void copy()}>
                {copied ? 'Copied ✓' : 'Copy prompt'}
              </button>
            </div>
          </>
        )}
      </section>
      <section className="rule-ai-group">
        <h3>2. Paste the AI's reply</h3>
        <textarea
          className="text-area mono"
          rows={10}
          value={reply}
          spellCheck={false}
          aria-label="AI reply"
          placeholder="Paste the AI's YAML code block (or its whole reply; the YAML is taken out of it)."
          onChange={(e) => setReply(e.target.value)}
        />
        <div className="rule-row-between">
          <span className="small muted">The YAML goes into the editor and the preview re-runs. Check it, then Save plugin.</span>
          <button type="button" className="button primary" disabled={reply.trim() === ''} onClick={() => void useReply()}>
            Use this YAML
          </button>
        </div>
      </section>
    </div>
  );
}
