// The tags that add the emergency fund, goals and accounts to net-worth rows.
import { StatTile } from '../../frame/controls';
import type { RulePlugin, RulePreviewResult } from '../../frame/records';
import { Count, Dash, LongTable, Parts } from './parts';
import { countOf, emergencyCell, emergencyNote, namesNote, tagLabel, tagParts, tagTiles } from './ruleTexts';

const HEAD = [
  { text: '#' },
  { text: 'When' },
  { text: 'Emergency fund' },
  { text: 'Goal' },
  { text: 'Account' },
  { text: 'Rows', numeric: true },
];

export function TagsTab(props: {
  plugin: RulePlugin | null;
  preview: RulePreviewResult | null;
  previewFile: string;
  onAskAi: () => void;
}) {
  const tags = props.plugin?.tags ?? [];
  const tiles = tagTiles(tags);
  return (
    <>
      <div className="rule-tiles">
        <StatTile label="isEmergencyFund" value={tiles.emergency} note={emergencyNote(tiles.emergency)} />
        <StatTile label="goal" value={tiles.goals.length} note={namesNote(tiles.goals)} />
        <StatTile label="account" value={tiles.accounts.length} note={namesNote(tiles.accounts)} />
      </div>
      <p className="rule-note">
        Tags run after the rules, on assets (and liabilities, for account). Each field comes from the first matching
        tag that sets it.{' '}
        <button type="button" className="link-button" onClick={props.onAskAi}>
          Add or change tags with AI
        </button>
      </p>
      {tags.length > 0 && (
        <LongTable
          head={HEAD}
          rows={tags}
          row={(tag, i) => {
            const parts = tagParts(tag);
            const emergency = emergencyCell(tag);
            return (
              <tr key={i}>
                <td className="num">{i + 1}</td>
                <td>{parts.length > 0 ? <Parts parts={parts} /> : <span className="muted">every asset</span>}</td>
                <td>{emergency ?? <Dash />}</td>
                <td>{tag.goal ? tag.goal : <Dash />}</td>
                <td>{tag.account ? tag.account : <Dash />}</td>
                <td className="num">
                  <Count value={countOf(props.preview?.tagCounts, tagLabel(props.previewFile, i + 1))} />
                </td>
              </tr>
            );
          }}
        />
      )}
    </>
  );
}
