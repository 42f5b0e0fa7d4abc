// The rule editor's "Improve with AI" tab: the shared panel, with the choice
// of sending stored transactions along.
import { useId, useState } from 'react';
import { AiPromptPanel } from '../../frame/AiPromptPanel';
import { commands } from '../../frame/commands';
import { pendingRuleRequest } from '../../frame/handoff';
import { hasListEntry } from './ruleTexts';

export function RuleAiPanel(props: {
  fileName: string | null;
  name: string;
  text: string;
  onUseText: (text: string) => void;
}) {
  const [initialRequest] = useState(() => pendingRuleRequest.take() ?? '');
  const [includeTransactions, setIncludeTransactions] = useState(false);
  const id = useId();

  return (
    <AiPromptPanel
      kind="rule"
      fileName={props.fileName}
      name={props.name}
      yaml={props.text}
      worthChecking={props.fileName !== null || hasListEntry(props.text)}
      initialRequest={initialRequest}
      canGenerate
      includes={<span className="muted">The prompt includes the rule format and the plugin file path.</span>}
      build={(request) =>
        commands.buildRulePrompt({
          ...(props.fileName ? { fileName: props.fileName } : {}),
          newName: props.name,
          request,
          currentYaml: props.text,
          includeTransactions,
        })
      }
      onUseText={props.onUseText}
      options={
        <>
          <label className="check">
            <input
              type="checkbox"
              checked={includeTransactions}
              onChange={(e) => setIncludeTransactions(e.target.checked)}
              aria-describedby={`${id}-hint`}
            />
            <span>Include transactions from the database (descriptions and amounts)</span>
          </label>
          <p id={`${id}-hint`} className="small muted check-hint">
            Lets the AI see what to categorise: the uncategorised transactions first, plus examples of the current
            categories. This sends transaction descriptions to the AI. Category counts are always included (no
            descriptions).
          </p>
        </>
      }
    />
  );
}
