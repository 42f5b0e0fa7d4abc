import { describe, expect, it } from 'vitest';
import type { PluginFileInfo, Rule, RulePlugin, RulePreviewResult, TransactionRow } from '../../frame/records';
import {
  NEW_RULE_TEMPLATE,
  catchAllText,
  changeSummary,
  deleteConfirmText,
  deletedNotice,
  fileLine,
  hasListEntry,
  initialSelection,
  isUnsaved,
  kindTagText,
  matchParts,
  previewFileName,
  reappliedNotice,
  rulesNote,
  shortStatementName,
  sortByRuleFiles,
  tabText,
  tagParts,
  tagTiles,
  textFromReply,
  unmatchedRequest,
  emergencyCell,
} from './ruleTexts';

const entry = (fileName: string): PluginFileInfo => ({
  fileName,
  path: `/p/${fileName}`,
  kind: 'rule',
  name: null,
  description: null,
  errors: [],
});

const rule = (r: Omit<Partial<Rule>, 'match'> & { match?: Partial<Rule['match']> }): Rule =>
  ({ kind: 'expense', category: 'Food', ...r, match: { direction: 'any', ...r.match } }) as Rule;

const preview = (p: Partial<RulePreviewResult>): RulePreviewResult => ({
  databaseMissing: false,
  errors: [],
  otherProblems: [],
  ruleFiles: [],
  total: 0,
  categorised: 0,
  rows: [],
  ruleCounts: {},
  tagCounts: {},
  changed: 0,
  changedMonths: [],
  changedRows: [],
  ...p,
});

describe('the list', () => {
  it('sorts applied plugins in the order of application, then the skipped ones by name', () => {
    const sorted = sortByRuleFiles(
      [entry('zeta-rule.yaml'), entry('broken-rule.yaml'), entry('b-rule.yaml'), entry('a-rule.yaml')],
      ['zeta-rule.yaml', 'a-rule.yaml'],
    );
    expect(sorted.map((p) => p.fileName)).toEqual(['zeta-rule.yaml', 'a-rule.yaml', 'b-rule.yaml', 'broken-rule.yaml']);
  });

  it.each([
    ['keeps the current selection', { mode: 'edit', fileName: 'x' } as const, 'a-rule.yaml', ['a-rule.yaml'], { mode: 'edit', fileName: 'x' }],
    ['takes the stored plugin when listed', null, 'b-rule.yaml', ['a-rule.yaml', 'b-rule.yaml'], { mode: 'edit', fileName: 'b-rule.yaml' }],
    ['else the first', null, 'gone-rule.yaml', ['a-rule.yaml', 'b-rule.yaml'], { mode: 'edit', fileName: 'a-rule.yaml' }],
    ['else a new plugin', null, null, [], { mode: 'new' }],
  ])('%s', (_what, current, stored, files, expected) => {
    expect(initialSelection(current, stored, files.map(entry))).toEqual(expected);
  });
});

describe('the editor header', () => {
  it('names the preview file after the plugin until it is saved', () => {
    expect(previewFileName(null, NEW_RULE_TEMPLATE)).toBe('new-rule.yaml');
    expect(previewFileName(null, 'name: My categories\n')).toBe('my-categories-rule.yaml');
    expect(previewFileName('kept-rule.yaml', 'name: Other\n')).toBe('kept-rule.yaml');
  });

  it.each([
    ['a new plugin equal to the template', false, null, NEW_RULE_TEMPLATE, '', false],
    ['a new plugin changed', false, null, 'name: x\n', '', true],
    ['a saved plugin edited back to its text', false, 'a-rule.yaml', 'same', 'same', false],
    ['a saved plugin edited', false, 'a-rule.yaml', 'changed', 'same', true],
    ['nothing before the text is read', true, 'a-rule.yaml', 'changed', 'same', false],
  ])('unsaved: %s', (_what, notLoaded, fileName, text, saved, expected) => {
    expect(isUnsaved(!notLoaded, fileName, text, saved)).toBe(expected);
  });

  it.each([
    [null, '', false, 'Name the plugin; it also decides the file name. · Not saved yet'],
    [null, 'My categories', true, 'Will be saved as my-categories-rule.yaml · Unsaved changes'],
    ['a-rule.yaml', 'A', false, 'File a-rule.yaml · Saved'],
    ['a-rule.yaml', 'A', true, 'File a-rule.yaml · Unsaved changes'],
  ])('the file line of %s named %j', (fileName, name, unsaved, line) => {
    expect(fileLine(fileName, name, unsaved)).toBe(line);
  });

  it('counts the unclassified rows in the tab label once a preview exists', () => {
    expect(tabText('unmatched', null)).toBe('Unmatched rows');
    expect(tabText('unmatched', preview({ total: 12, categorised: 9 }))).toBe('Unmatched rows (3)');
    expect(tabText('ai', preview({ total: 12 }))).toBe('Improve with AI');
  });
});

describe('Before you save', () => {
  it.each([
    [1, [], 'Re-classifies 1 row.'],
    [0, [], 'Re-classifies 0 rows.'],
    [3, ['2026-03', '2026-01', '2026-02'], 'Re-classifies 3 rows across 3 months (Jan 2026, Feb 2026, Mar 2026).'],
    [
      9,
      ['2025-12', '2026-04', '2026-01', '2026-03', '2026-02', '2025-11'],
      'Re-classifies 9 rows across 6 months (Nov 2025 – Apr 2026).',
    ],
    [2, ['2026-05'], 'Re-classifies 2 rows across 1 month (May 2026).'],
  ])('%i rows over %j', (changed, months, text) => {
    expect(changeSummary(changed, months)).toBe(text);
  });
});

describe('notices and confirmations', () => {
  const summary = {
    total: 10,
    categorised: 7,
    income: 1,
    expense: 6,
    ignored: 0,
    networth: 0,
    ruleFiles: [],
    ruleProblems: [] as string[],
    backup: '/b',
  };

  it('lists skipped plugins after a re-apply', () => {
    expect(reappliedNotice(summary)).toBe('Re-applied the rules to all history: 7 of 10 rows classified.');
    expect(reappliedNotice({ ...summary, ruleProblems: ['a: bad', 'b: worse'] })).toBe(
      'Re-applied the rules to all history: 7 of 10 rows classified. Skipped: a: bad; b: worse',
    );
  });

  it('counts the rules and tags of the plugin to delete, 0 when it does not parse', () => {
    const plugin: RulePlugin = { rules: [rule({})], tags: [], appliesTo: { parsers: [] } };
    expect(deleteConfirmText('Food', 'food-rule.yaml', plugin).split('\n\n')[0]).toBe(
      'Delete the rule plugin “Food” (food-rule.yaml) with 1 rule and 0 tags?',
    );
    const text = deleteConfirmText('', 'broken-rule.yaml', null);
    expect(text.split('\n\n')).toHaveLength(3);
    expect(text.startsWith('Delete the rule plugin “broken-rule.yaml” (broken-rule.yaml) with 0 rules and 0 tags?')).toBe(true);
  });

  it('names where a deleted file went', () => {
    expect(deletedNotice('Food', 'food-rule.yaml', '/p/.deleted/food-rule.yaml')).toBe(
      'Deleted the rule plugin “Food”. The file was moved to /p/.deleted/food-rule.yaml.',
    );
    expect(deletedNotice('Food', 'food-rule.yaml', '')).toBe('Deleted the rule plugin “Food”.');
  });
});

describe('the Rules tab', () => {
  const text = (r: Rule) => matchParts(r)?.map((p) => p.text + (p.code ?? '')).join(' · ') ?? null;

  it.each([
    ['a day from 25 on', rule({ match: { dayMin: 25 } }), 'on day 25 or later'],
    ['a day up to 5', rule({ match: { dayMax: 5 } }), 'on day 5 or earlier'],
    ['a day range', rule({ match: { dayMin: 1, dayMax: 5 } }), 'on day 1–5'],
    [
      'every part',
      rule({ match: { description: '(?i)rent', direction: 'out', amountMin: 1000, amountMax: 112512.375 } }),
      'matches (?i)rent · money out · at least 1,000.00 · at most 1,12,512.38',
    ],
    ['money in', rule({ match: { direction: 'in' } }), 'money in'],
    ['null values are unset', rule({ match: { amountMin: null, dayMax: null } as never }), null],
    ['nothing', rule({}), null],
  ])('%s', (_what, r, expected) => {
    expect(text(r)).toBe(expected);
  });

  it.each([
    ['asset', 'anything (any balance row): a catch-all'],
    ['liability', 'anything (any balance row): a catch-all'],
    ['expense', 'anything: a catch-all'],
  ] as const)('a catch-all %s rule', (kind, expected) => {
    expect(catchAllText(rule({ kind }))).toBe(expected);
  });

  it('tags a rule by its kind and type', () => {
    expect(kindTagText(rule({ kind: 'expense', type: 'essential' }))).toBe('expense · essential');
    expect(kindTagText(rule({ kind: 'ignore', type: null as never }))).toBe('ignore');
    expect(kindTagText(rule({ kind: undefined as never }))).toBeNull();
  });

  it('notes the parsers and the order of the rule plugins', () => {
    const plugin: RulePlugin = { rules: [], tags: [], appliesTo: { parsers: ['a-parser.yaml', 'b-parser.yaml'] } };
    expect(rulesNote(plugin, ['x-rule.yaml', 'y-rule.yaml'])).toBe(
      'Checked top to bottom; the first rule that matches decides. Only for statements read by a-parser.yaml, b-parser.yaml. Rule plugins in order: x-rule.yaml → y-rule.yaml.',
    );
    expect(rulesNote({ ...plugin, appliesTo: { parsers: [] } }, ['x-rule.yaml'])).toBe(
      'Checked top to bottom; the first rule that matches decides.',
    );
  });
});

describe('the Tags tab', () => {
  it('counts the emergency fund tags and the distinct goals and accounts', () => {
    const tiles = tagTiles([
      { isEmergencyFund: true, goal: 'House', match: {} },
      { isEmergencyFund: false, goal: 'House', account: 'Demat', match: {} },
      { goal: 'Car', account: null as never, match: {} },
    ]);
    expect(tiles).toEqual({ emergency: 1, goals: ['House', 'Car'], accounts: ['Demat'] });
  });

  it('describes what a tag matches', () => {
    const parts = tagParts({ match: { description: '1234$', parser: 'x-parser.yaml', category: null as never } });
    expect(parts).toEqual([
      { text: 'description ', code: '1234$' },
      { text: 'read by ', code: 'x-parser.yaml' },
    ]);
    expect(tagParts({ match: {} })).toEqual([]);
  });

  it.each([
    [true, 'Yes'],
    [false, 'No'],
    [undefined, null],
    [null, null],
  ])('isEmergencyFund %s reads %s', (flag, cell) => {
    expect(emergencyCell({ isEmergencyFund: flag as boolean | undefined, match: {} })).toBe(cell);
  });
});

describe('the Unmatched rows tab', () => {
  it('asks the AI about the first 40 rows only', () => {
    const rows: TransactionRow[] = Array.from({ length: 55 }, (_, i) => ({
      date: `2026-01-${String((i % 28) + 1).padStart(2, '0')}`,
      rowType: 'transaction',
      description: `SHOP ${i}`,
      amount: -1234.5,
      statement: 's.pdf',
    }));
    const lines = unmatchedRequest(rows).split('\n');
    expect(lines).toHaveLength(41);
    expect(lines[0]).toBe(
      'Add rules for these rows that no rule matches yet (one rule per merchant or kind of payment, matching the stable part of the text):',
    );
    expect(lines[1]).toBe('- 2026-01-01 · -1,234.50 · SHOP 0');
    expect(lines[40]).toBe('- 2026-01-12 · -1,234.50 · SHOP 39');
  });

  it.each([
    ['HDFC Bank - Savings - March.pdf', 'March.pdf'],
    ['a - b - c - d.pdf', 'd.pdf'],
    ['HDFC Bank - March.pdf', 'HDFC Bank - March.pdf'],
    ['march.pdf', 'march.pdf'],
  ])('shortens %s', (name, short) => {
    expect(shortStatementName(name)).toBe(short);
  });
});

describe('the AI tab', () => {
  it.each([
    ['a new named plugin keeps its name', null, 'Mine', 'name: Mine\nrules: []\n'],
    ['a new plugin without a name takes the reply as it is', null, ' ', 'name: Theirs\nrules: []\n'],
    ['a saved plugin takes the reply as it is', 'mine-rule.yaml', 'Mine', 'name: Theirs\nrules: []\n'],
  ])('%s', (_what, fileName, name, expected) => {
    expect(textFromReply('name: Theirs\nrules: []\n', fileName, name)).toBe(expected);
  });

  it.each([
    ['the template', NEW_RULE_TEMPLATE, false],
    ['an empty flow list with blanks', 'rules: [ ]\n', false],
    ['a flow list entry', 'rules: [{kind: ignore, match: {}}]\n', true],
    ['a flow list over lines', 'tags: [\n  {goal: House}\n]\n', true],
    ['a block entry after a comment and a blank', 'rules: # mine\n\n  # first\n  - kind: ignore\n', true],
    ['a key with a value is no list', 'rules: 3\n- x\n', false],
    ['an indented key is not the top level', 'library:\n  tags:\n  - x\n', false],
    ['networth entries', 'networth:\n- x\n', true],
    ['a block key with nothing after it', 'rules:\n', false],
  ])('%s', (_what, text, expected) => {
    expect(hasListEntry(text)).toBe(expected);
  });
});
