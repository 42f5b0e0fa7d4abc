import { describe, expect, it } from 'vitest';
import type { LibrarySuggestion } from '../../frame/records';
import {
  NEW_SENDER,
  canSearch,
  installedToast,
  markInstalled,
  matchesLibrary,
  passwordHint,
  searchesOnLeave,
  suggestionLine,
} from './senderForm';

describe('the library pattern and the search', () => {
  it.each([
    ['statements@hdfcbank.net', true],
    ['  @hdfcbank.net  ', true],
    ['@mail.hdfc.co.in', true],
    ['@hdfc', false],
    ['hdfcbank.net', false],
    ['a@b.', false],
    ['a@.b', false],
    ['a b@bank.example x', false],
    ['', false],
  ])('%j matches: %s', (address, matches) => {
    expect(matchesLibrary(address)).toBe(matches);
  });

  it('may search by the institution alone once it is longer than one character', () => {
    expect(canSearch('@hdfc', 'H')).toBe(false);
    expect(canSearch('@hdfc', ' HD ')).toBe(true);
    expect(canSearch('@hdfc.example', '')).toBe(true);
  });

  it('searches by itself only for a new sender without a parser, and only once', () => {
    const draft = { ...NEW_SENDER, address: 'statements@bank.example' };
    expect(searchesOnLeave(true, draft, 0)).toBe(true);
    expect(searchesOnLeave(true, draft, 1)).toBe(false);
    expect(searchesOnLeave(false, draft, 0)).toBe(false);
    expect(searchesOnLeave(true, { ...draft, parserPlugin: 'bank.yaml' }, 0)).toBe(false);
    expect(searchesOnLeave(true, { ...draft, address: '@bank' }, 0)).toBe(false);
  });
});

describe('the statement-file password hint', () => {
  it('warns only when a saved password is about to be deleted', () => {
    const saved = { ...NEW_SENDER, id: 's1', hasFilePassword: true };
    expect(passwordHint(saved, { ...saved, hasFilePassword: false })).toBe('The saved password is deleted when you save.');
    expect(passwordHint(saved, saved)).toBe('For password-protected PDF, CSV or Excel statements from this sender.');
    expect(passwordHint(null, NEW_SENDER)).toBe('For password-protected PDF, CSV or Excel statements from this sender.');
  });
});

const suggestion = (change: Partial<LibrarySuggestion>): LibrarySuggestion =>
  ({
    path: 'parsers/in/hdfc.yaml',
    name: 'HDFC credit card',
    institution: 'HDFC Bank',
    statementType: 'Credit card',
    fileTypes: ['pdf', 'excel'],
    version: 3,
    author: null,
    installedAs: null,
    ...change,
  }) as LibrarySuggestion;

describe('the library suggestions', () => {
  it.each([
    [null, ''],
    [{ name: 'Anonymous', link: '' }, ''],
    [{ name: '', link: '' }, ''],
    [{ name: 'Asha', link: 'https://asha.example' }, ' · by Asha'],
  ])('author %j adds %j', (author, by) => {
    expect(suggestionLine(suggestion({ author }))).toBe(`HDFC Bank · Credit card · PDF, EXCEL · version 3${by}`);
  });

  it('says which file was written, and that an edited copy was kept', () => {
    const tail = ' Save the bank to use it, and check its preview on the Parsers page with one of your statements.';
    expect(installedToast({ fileName: 'hdfc.yaml', version: 3, changed: true, keptYours: null })).toBe(`Installed hdfc.yaml.${tail}`);
    expect(installedToast({ fileName: 'hdfc-v3.yaml', version: 3, changed: true, keptYours: 'hdfc.yaml' })).toBe(
      `Saved version 3 as hdfc-v3.yaml; your edited hdfc.yaml is unchanged.${tail}`,
    );
  });

  it('marks every result of the installed path', () => {
    const list = [suggestion({}), suggestion({ path: 'other.yaml' })];
    expect(markInstalled(list, 'parsers/in/hdfc.yaml', 'hdfc.yaml').map((r) => r.installedAs)).toEqual(['hdfc.yaml', null]);
  });
});
