// The Rules page's texts and derived values, kept apart from the components
// so that they can be checked without a window.
import { formatCount, formatMonth, formatNumber, plural } from '../../frame/formats';
import { pluginFileName, pluginNameOf, setPluginName } from '../../frame/pluginNames';
import { oneOf } from '../../frame/prefs';
import type {
  ApplyRulesSummary,
  PluginFileInfo,
  Rule,
  RulePlugin,
  RulePreviewResult,
  Tag,
  TransactionRow,
} from '../../frame/records';

export const NEW_RULE_TEMPLATE = 'name: ""\ndescription: ""\npriority: 100\nrules: []\n';

export const RULE_TABS = [
  { id: 'rules', text: 'Rules' },
  { id: 'tags', text: 'Tags' },
  { id: 'unmatched', text: 'Unmatched rows' },
  { id: 'yaml', text: 'YAML' },
  { id: 'ai', text: 'Improve with AI' },
] as const;

export type RuleTab = (typeof RULE_TABS)[number]['id'];
export const isRuleTab = oneOf<RuleTab>(RULE_TABS.map((t) => t.id));

const s = (count: number) => (count === 1 ? '' : 's');

// ---- the list and the selection ----

// Applied plugins in the back end's order, then the skipped ones by name.
export function sortByRuleFiles(entries: readonly PluginFileInfo[], ruleFiles: readonly string[]): PluginFileInfo[] {
  const position = (file: string) => {
    const at = ruleFiles.indexOf(file);
    return at < 0 ? ruleFiles.length : at;
  };
  return [...entries].sort(
    (a, b) => position(a.fileName) - position(b.fileName) || a.fileName.localeCompare(b.fileName),
  );
}

export type Selection = { mode: 'edit'; fileName: string } | { mode: 'new' } | null;

export function sameSelection(a: Selection, b: Selection): boolean {
  if (a === null || b === null) return a === b;
  if (a.mode === 'new' || b.mode === 'new') return a.mode === b.mode;
  return a.fileName === b.fileName;
}

export function initialSelection(
  current: Selection,
  stored: string | null,
  list: readonly PluginFileInfo[],
): Exclude<Selection, null> {
  if (current) return current;
  if (stored && list.some((p) => p.fileName === stored)) return { mode: 'edit', fileName: stored };
  if (list.length > 0) return { mode: 'edit', fileName: list[0].fileName };
  return { mode: 'new' };
}

// ---- the editor ----

export function previewFileName(fileName: string | null, text: string): string {
  return fileName ?? pluginFileName(pluginNameOf(text) || 'new', 'rule');
}

export function isUnsaved(loaded: boolean, fileName: string | null, text: string, savedText: string): boolean {
  if (!loaded) return false;
  return fileName ? text !== savedText : text !== NEW_RULE_TEMPLATE;
}

export function fileLine(fileName: string | null, name: string, unsaved: boolean): string {
  const where = fileName
    ? `File ${fileName}`
    : name.trim()
      ? `Will be saved as ${pluginFileName(name, 'rule')}`
      : 'Name the plugin; it also decides the file name.';
  const state = unsaved ? 'Unsaved changes' : fileName ? 'Saved' : 'Not saved yet';
  return `${where} · ${state}`;
}

export function monthsText(months: readonly string[]): string {
  const sorted = [...months].sort();
  if (sorted.length > 4) return `${formatMonth(sorted[0])} – ${formatMonth(sorted[sorted.length - 1])}`;
  return sorted.map(formatMonth).join(', ');
}

export function changeSummary(changed: number, months: readonly string[]): string {
  const across = months.length > 0 ? ` across ${plural(months.length, 'month')} (${monthsText(months)})` : '';
  return `Re-classifies ${plural(changed, 'row')}${across}.`;
}

export const unclassifiedCount = (preview: RulePreviewResult): number => preview.total - preview.categorised;

export function tabText(id: RuleTab, preview: RulePreviewResult | null): string {
  const text = RULE_TABS.find((t) => t.id === id)!.text;
  return id === 'unmatched' && preview ? `${text} (${formatCount(unclassifiedCount(preview))})` : text;
}

// ---- notices and confirmations ----

export function savedNotice(fileName: string, summary: ApplyRulesSummary): string {
  return `Saved ${fileName} and applied the rules: ${summary.categorised} of ${summary.total} rows classified. A database backup was taken first.`;
}

export const applyFailedNotice = (fileName: string, error: string): string =>
  `Saved ${fileName}, but applying the rules failed: ${error}`;

export function reappliedNotice(summary: ApplyRulesSummary): string {
  const skipped = summary.ruleProblems.length > 0 ? ` Skipped: ${summary.ruleProblems.join('; ')}` : '';
  return `Re-applied the rules to all history: ${summary.categorised} of ${summary.total} rows classified.${skipped}`;
}

export const REAPPLY_CONFIRM = 'Apply all rule plugins to every stored row again? The database is backed up first.';
export const RESTORE_CONFIRM =
  'Restore the database from the backup taken before applying the rules? The current database is backed up first.';

export function deleteConfirmText(name: string, fileName: string, plugin: RulePlugin | null): string {
  const rules = plugin?.rules?.length ?? 0;
  const tags = plugin?.tags?.length ?? 0;
  return [
    `Delete the rule plugin “${name.trim() ? name : fileName}” (${fileName}) with ${plural(rules, 'rule')} and ${plural(tags, 'tag')}?`,
    "Rows it classified keep their categories until the rules are applied again. Then they're classified by your other rule plugins, or left unclassified (unclassified rows aren't exported to Kavero).",
    "The file is moved to the plugins folder's .deleted folder, so it can be put back.",
  ].join('\n\n');
}

export function deletedNotice(name: string, fileName: string, path: string): string {
  const moved = path ? ` The file was moved to ${path}.` : '';
  return `Deleted the rule plugin “${name.trim() ? name : fileName}”.${moved}`;
}

// ---- the Rules tab ----

export const ruleLabel = (file: string, n: number): string => `${file}#${n}`;
export const tagLabel = (file: string, n: number): string => `${file} tag#${n}`;

// A part of a match description; `code` is shown in code style after `text`.
export interface MatchPart {
  text: string;
  code?: string;
}

const isSet = <T,>(value: T | null | undefined): value is T => value !== undefined && value !== null;

export function matchParts(rule: Rule): MatchPart[] | null {
  const m = rule.match ?? { direction: 'any' };
  const parts: MatchPart[] = [];
  if (isSet(m.description) && m.description !== '') parts.push({ text: 'matches ', code: m.description });
  if (m.direction === 'in') parts.push({ text: 'money in' });
  if (m.direction === 'out') parts.push({ text: 'money out' });
  if (isSet(m.amountMin)) parts.push({ text: `at least ${formatNumber(m.amountMin)}` });
  if (isSet(m.amountMax)) parts.push({ text: `at most ${formatNumber(m.amountMax)}` });
  if (isSet(m.dayMin) && isSet(m.dayMax)) parts.push({ text: `on day ${m.dayMin}–${m.dayMax}` });
  else if (isSet(m.dayMin)) parts.push({ text: `on day ${m.dayMin} or later` });
  else if (isSet(m.dayMax)) parts.push({ text: `on day ${m.dayMax} or earlier` });
  return parts.length > 0 ? parts : null;
}

// What a rule with no match part at all reads.
export function catchAllText(rule: Rule): string {
  const balance = rule.kind === 'asset' || rule.kind === 'liability' ? ' (any balance row)' : '';
  return `anything${balance}: a catch-all`;
}

// The kind tag's text, or null for a rule without a kind.
export function kindTagText(rule: Rule): string | null {
  if (!rule.kind) return null;
  return isSet(rule.type) && rule.type !== '' ? `${rule.kind} · ${rule.type}` : rule.kind;
}

export function rulesNote(plugin: RulePlugin, ruleFiles: readonly string[]): string {
  const parsers = plugin.appliesTo?.parsers ?? [];
  const only = parsers.length > 0 ? ` Only for statements read by ${parsers.join(', ')}.` : '';
  const order = ruleFiles.length > 1 ? ` Rule plugins in order: ${ruleFiles.join(' → ')}.` : '';
  return `Checked top to bottom; the first rule that matches decides.${only}${order}`;
}

export const countOf = (counts: Record<string, number> | undefined, label: string): number => counts?.[label] ?? 0;

// ---- the Tags tab ----

export interface TagTiles {
  emergency: number;
  goals: string[];
  accounts: string[];
}

function distinct(values: (string | null | undefined)[]): string[] {
  return [...new Set(values.filter((v): v is string => isSet(v) && v !== ''))];
}

export function tagTiles(tags: readonly Tag[]): TagTiles {
  return {
    emergency: tags.filter((t) => t.isEmergencyFund === true).length,
    goals: distinct(tags.map((t) => t.goal)),
    accounts: distinct(tags.map((t) => t.account)),
  };
}

export const emergencyNote = (count: number): string => `tag${s(count)} marking the emergency fund`;
export const namesNote = (names: readonly string[]): string => (names.length > 0 ? names.join(', ') : 'none');

export function tagParts(tag: Tag): MatchPart[] {
  const m = tag.match ?? {};
  const parts: MatchPart[] = [];
  if (isSet(m.description) && m.description !== '') parts.push({ text: 'description ', code: m.description });
  if (isSet(m.category) && m.category !== '') parts.push({ text: 'category ', code: m.category });
  if (isSet(m.subcategory) && m.subcategory !== '') parts.push({ text: 'subcategory ', code: m.subcategory });
  if (isSet(m.parser) && m.parser !== '') parts.push({ text: 'read by ', code: m.parser });
  return parts;
}

export const emergencyCell = (tag: Tag): string | null =>
  isSet(tag.isEmergencyFund) ? (tag.isEmergencyFund ? 'Yes' : 'No') : null;

export const TAGS_REQUEST = [
  'Add tags for my net worth rows:',
  '- Emergency fund: <which accounts>',
  '- Goals: <account → goal name in Kavero>',
  '- Accounts: <holdings → Kavero account name>',
].join('\n');

// ---- the Unmatched rows tab ----

export const unmatchedRows = (preview: RulePreviewResult): TransactionRow[] => preview.rows.filter((r) => !r.kind);

export function unmatchedSentence(count: number): string {
  return `${plural(count, 'row')} no rule matches. They're left out of Kavero until a rule classifies them.`;
}

// The preview carries a bounded number of rows; beyond them the count
// still covers every stored row.
export const listedNote = (listed: number): string => `The first ${listed} are listed.`;

export const REQUEST_ROWS = 40;

export function unmatchedRequest(rows: readonly TransactionRow[]): string {
  const lines = rows
    .slice(0, REQUEST_ROWS)
    .map((r) => `- ${r.date} · ${formatNumber(r.amount)} · ${r.description}`);
  return [
    'Add rules for these rows that no rule matches yet (one rule per merchant or kind of payment, matching the stable part of the text):',
    ...lines,
  ].join('\n');
}

// A name of three or more parts joined by " - " shows only what follows the
// last separator; one of one or two parts shows whole.
export function shortStatementName(name: string): string {
  const first = name.indexOf(' - ');
  if (first < 0) return name;
  const last = name.lastIndexOf(' - ');
  return last > first ? name.slice(last + 3) : name;
}

// Long tables show this many rows at first and this many more at each press.
export const TABLE_STEP = 200;

export const showMoreText = (rest: number): string => `Show more (${formatCount(rest)} more rows)`;

// ---- the AI tab ----

const LIST_KEY = /^(rules|tags|networth):[ \t]*(.*)$/;
const BLANK_OR_COMMENT = /^\s*(#.*)?$/;

// Whether the text has at least one list entry under rules:, tags: or
// networth:, in block or flow style.
export function hasListEntry(text: string): boolean {
  const lines = text.split(/\r?\n/);
  for (let i = 0; i < lines.length; i++) {
    const key = LIST_KEY.exec(lines[i]);
    if (!key) continue;
    const rest = key[2];
    if (rest.startsWith('[')) {
      const after = [rest.slice(1), ...lines.slice(i + 1)].join('\n').replace(/#.*$/gm, '').trimStart();
      if (after !== '' && !after.startsWith(']')) return true;
      continue;
    }
    if (!BLANK_OR_COMMENT.test(rest)) continue;
    let j = i + 1;
    while (j < lines.length && BLANK_OR_COMMENT.test(lines[j])) j++;
    if (j < lines.length && lines[j].trimStart().startsWith('-')) return true;
  }
  return false;
}

// A new plugin keeps the name typed in its name field whatever the reply
// names it.
export function textFromReply(given: string, fileName: string | null, name: string): string {
  return fileName === null && name.trim() !== '' ? setPluginName(given, name) : given;
}
