// The edited plugin's rules in order, what each matches and how many stored
// rows it would classify.
import type { Rule, RulePlugin, RulePreviewResult } from '../../frame/records';
import { Alert } from '../../frame/Alert';
import { Count, Dash, LongTable, Parts } from './parts';
import {
  catchAllText,
  countOf,
  kindTagText,
  matchParts,
  ruleLabel,
  rulesNote,
  type RuleTab,
} from './ruleTexts';

const HEAD = [
  { text: '#' },
  { text: 'When the description…' },
  { text: 'Becomes' },
  { text: 'Category' },
  { text: 'Short description' },
  { text: 'Matches', numeric: true },
];

function KindTag({ rule }: { rule: Rule }) {
  const text = kindTagText(rule);
  if (text === null) return <span className="rule-kind rule-kind-none">Uncategorised</span>;
  return <span className={`rule-kind rule-kind-${rule.kind}`}>{text}</span>;
}

function Category({ rule }: { rule: Rule }) {
  return (
    <>
      {rule.category ? rule.category : <Dash />}
      {rule.subcategory && <span className="muted"> / {rule.subcategory}</span>}
      {rule.month && <div className="small muted">counted in the {rule.month} month</div>}
    </>
  );
}

export function RulesTab(props: {
  plugin: RulePlugin | null;
  parseError: string | null;
  preview: RulePreviewResult | null;
  previewFile: string;
  onTab: (tab: RuleTab) => void;
}) {
  if (props.parseError !== null) return <Alert kind="error">The YAML can't be read: {props.parseError}</Alert>;
  if (!props.plugin) return <p className="muted">Reading the rules…</p>;
  const rules = props.plugin.rules ?? [];
  if (rules.length === 0) {
    return (
      <div className="rule-empty">
        <p>No rules yet.</p>
        <p>
          Use{' '}
          <button type="button" className="link-button" onClick={() => props.onTab('ai')}>
            Improve with AI
          </button>{' '}
          or write rules in the{' '}
          <button type="button" className="link-button" onClick={() => props.onTab('yaml')}>
            YAML
          </button>{' '}
          tab.
        </p>
      </div>
    );
  }
  return (
    <>
      <p className="rule-note">{rulesNote(props.plugin, props.preview?.ruleFiles ?? [])}</p>
      <LongTable
        head={HEAD}
        rows={rules}
        row={(rule, i) => {
          const parts = matchParts(rule);
          return (
            <tr key={i}>
              <td className="num">{i + 1}</td>
              <td>{parts ? <Parts parts={parts} /> : <span className="muted">{catchAllText(rule)}</span>}</td>
              <td>
                <KindTag rule={rule} />
              </td>
              <td>
                <Category rule={rule} />
              </td>
              <td>{rule.description ? rule.description : <span className="muted">statement text</span>}</td>
              <td className="num">
                <Count value={countOf(props.preview?.ruleCounts, ruleLabel(props.previewFile, i + 1))} />
              </td>
            </tr>
          );
        }}
      />
    </>
  );
}
