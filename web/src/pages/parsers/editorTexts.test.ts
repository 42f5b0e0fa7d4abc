import { describe, expect, it } from 'vitest';
import { deleteConfirmText, deletedToast, fileLine, hasParsingRules, NEW_PARSER_YAML } from './editorTexts';

describe('the parser editor texts', () => {
  it('finds parsing rules only in a top-level pdf: or table: line', () => {
    expect(hasParsingRules(NEW_PARSER_YAML)).toBe(false);
    expect(hasParsingRules('name: x\npdf:\n  start: a\n')).toBe(true);
    expect(hasParsingRules('name: x\ntable:\n')).toBe(true);
    expect(hasParsingRules('name: x\n  pdf: nested\n# table:\n')).toBe(false);
  });

  it.each([
    ['bank-parser.yaml', 'name: Bank\n', false, { text: 'File ', file: 'bank-parser.yaml', state: 'Saved' }],
    ['bank-parser.yaml', 'name: Bank\n', true, { text: 'File ', file: 'bank-parser.yaml', state: 'Unsaved changes' }],
    [null, 'name: ICICI Savings\n', true, { text: 'Will be saved as ', file: 'icici-savings-parser.yaml', state: 'Unsaved changes' }],
    [null, NEW_PARSER_YAML, false, { text: 'Name the plugin; it also decides the file name.', file: null, state: 'Not saved yet' }],
  ] as const)('file line of %s', (fileName, yaml, unsaved, line) => {
    expect(fileLine(fileName, yaml, unsaved)).toEqual(line);
  });

  it('asks before deleting, naming who uses the parser', () => {
    expect(deleteConfirmText('Bank', 'bank-parser.yaml', ['A (B)', 'C (D)'])).toBe(
      'Delete the parser “Bank” (bank-parser.yaml)?\n\n' +
        "It's used by: A (B), C (D). Their new statements can't be read until you link another parser (Sources → Edit).\n" +
        'Rows it already read stay in your data.\n\n' +
        "The file is moved to the plugins folder's .deleted folder, so it can be put back.",
    );
    expect(deleteConfirmText('', 'x-parser.yaml', [])).toContain('“x-parser.yaml” (x-parser.yaml)?\n\nNo institution uses it.\n');
    expect(deletedToast('', 'x-parser.yaml', '')).toBe('Deleted the parser “x-parser.yaml”.');
    expect(deletedToast('Bank', 'b.yaml', '/p/.deleted/b.yaml')).toBe(
      'Deleted the parser “Bank”. The file was moved to /p/.deleted/b.yaml.',
    );
  });
});
