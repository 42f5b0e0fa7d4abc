import { describe, expect, it } from 'vitest';
import type { FileParseResult, ParseRunResult } from '../../frame/records';
import { csvPathFor, rereadConfirm, rereadLink, rulesLine, runFigures, storedByOthers, storedByWarning } from './runSummary';

const file = (relative: string, over: Partial<FileParseResult> = {}): FileParseResult => ({
  path: `/s/${relative}`,
  relative,
  transactions: 0,
  categorised: 0,
  networth: false,
  unmatched: 0,
  error: null,
  skipped: null,
  storedBy: null,
  ...over,
});

const RESULT: ParseRunResult = {
  database: '/d/transactions.sqlite',
  files: [
    file('a.pdf', { transactions: 10, categorised: 7 }),
    file('b.pdf', { transactions: 5, categorised: 5, networth: true }),
    file('c.pdf', { error: 'bad' }),
    file('d.pdf', { skipped: 'stored by other', storedBy: 'x-parser.yaml' }),
    file('e.pdf', { skipped: 'stored by other', storedBy: 'y-parser.yaml' }),
    file('f.pdf', { skipped: 'stored by other', storedBy: 'x-parser.yaml' }),
    file('g.pdf', { skipped: 'nothing read' }),
  ],
  ruleFiles: [],
  ruleProblems: [],
  backup: null,
};

describe('the run summary', () => {
  it('counts stored, skipped and failed files', () => {
    expect(runFigures(RESULT)).toEqual({ stored: 2, rows: 15, categorised: 12, skipped: 4, failed: 1 });
  });

  it('names the parsers that had stored skipped files, in order of first appearance', () => {
    const others = storedByOthers(RESULT.files);
    expect(others).toEqual({ count: 3, parsers: ['x-parser.yaml', 'y-parser.yaml'] });
    expect(storedByWarning(2, ['x-parser.yaml']) + rereadLink(2)).toBe(
      '2 statements were already read by x-parser.yaml and were left alone. Re-read them with this plugin…',
    );
    expect(storedByWarning(1, ['x-parser.yaml']) + rereadLink(1)).toBe(
      '1 statement was already read by x-parser.yaml and was left alone. Re-read it with this plugin…',
    );
    expect(rereadConfirm(3, others.parsers, 'me-parser.yaml')).toBe(
      "Re-read 3 statements now stored by x-parser.yaml, y-parser.yaml with me-parser.yaml? Their rows are replaced with this plugin's result (statements it reads nothing from are still left alone).",
    );
    expect(rereadConfirm(1, ['x'], 'm')).toMatch(/^Re-read 1 statement now stored by x with m\?/);
  });

  it('says which rule plugins ran and which were skipped', () => {
    expect(rulesLine(RESULT)).toBe(
      'No rule plugins yet, so nothing was categorised. Create a rule plugin to add categories.',
    );
    expect(rulesLine({ ...RESULT, ruleFiles: ['a-rule.yaml', 'b-rule.yaml'], ruleProblems: ['c-rule.yaml: bad', 'd'] })).toBe(
      'Rule plugins applied after parsing: a-rule.yaml → b-rule.yaml. Skipped (invalid): c-rule.yaml: bad; d.',
    );
  });

  it('proposes the CSV beside the database', () => {
    expect(csvPathFor('/d/transactions.sqlite')).toBe('/d/transactions.csv');
    expect(csvPathFor('/d/data.db')).toBe('/d/data.db.csv');
  });
});
