// The parser editor's "Improve with AI" tab: the shared panel, with the
// choices of sending the statement's text and the latest preview along.
import { useState } from 'react';
import { AiPromptPanel } from '../../frame/AiPromptPanel';
import { commands } from '../../frame/commands';
import type { PasswordSource } from '../../frame/records';
import { hasParsingRules } from './editorTexts';
import type { LastPreview } from './ParserPreview';
import { previewResults } from './previewFigures';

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
  const [includeText, setIncludeText] = useState(false);
  const [includeResults, setIncludeResults] = useState(false);

  const checked = props.fileName !== null || hasParsingRules(props.yaml);
  const last = props.lastPreview;
  const output = last?.preview.output ?? null;
  const resultsOn = includeResults && output !== null;

  return (
    <AiPromptPanel
      kind="parser"
      fileName={props.fileName}
      name={props.name}
      yaml={props.yaml}
      worthChecking={checked}
      canGenerate={props.testFolder.trim() !== ''}
      includes={
        <>
          The prompt includes the plugin format, the statements path, the plugin file path
          {checked && ', and the plugin as it is in the editor (unsaved edits included)'}.
        </>
      }
      build={(request) =>
        commands.buildPrompt({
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
        })
      }
      onUseText={props.useYaml}
      options={
        <>
          <label className="check">
            <input type="checkbox" checked={includeText} onChange={(e) => setIncludeText(e.target.checked)} />
            <span>Include the statement's extracted text in the prompt</span>
          </label>
          <p className="small muted check-hint">
            Needed for chat AIs that can't open your files (or locked PDFs). This sends your statement's contents to
            the AI. Uses the statement selected on the left.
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
            {output && last
              ? `From ${last.relative}: ${output.rows.length} transactions, ${output.unmatched.length} unmatched` +
                (last.yaml === props.yaml
                  ? ''
                  : ' (made with an earlier version of the YAML; re-run the preview to refresh)') +
                '. Unmatched records contain statement text, which is sent to the AI.'
              : 'Open a statement first (the Parsed tab); then the AI can see exactly what went wrong.'}
          </p>
        </>
      }
    />
  );
}
