import { describe, expect, it } from 'vitest';
import type { ShareCheck } from './records';
import { detailsFromForm, formFromLibrary, shareProblemLines, shareView, shownLibraryPath } from './share';

describe('the share form', () => {
  it('fills from the library block, leaving out the anonymous author and the owner as maintainer', () => {
    expect(
      formFromLibrary({
        country: 'India',
        emailDomains: ['@a.example', '@b.example'],
        author: { name: 'Anonymous', link: '' },
        maintainer: 'kavero-library',
      }),
    ).toEqual({
      country: 'India',
      institution: '',
      statementType: '',
      emailDomains: '@a.example, @b.example',
      authorName: '',
      authorLink: '',
      github: '',
    });
    expect(formFromLibrary({ author: { name: 'Asha', link: 'https://a.example' }, maintainer: 'kavero-library' }).github).toBe(
      'kavero-library',
    );
  });

  it('sends the details as typed, the domains split and one leading @ taken off the user name', () => {
    const form = {
      country: 'India',
      institution: 'ICICI Bank',
      statementType: 'Savings',
      emailDomains: ' @a.example,, @b.example\n@c.example ',
      authorName: '  ',
      authorLink: 'https://x.example',
      github: '@@asha',
    };
    expect(detailsFromForm(form)).toEqual({
      country: 'India',
      institution: 'ICICI Bank',
      statementType: 'Savings',
      emailDomains: ['@a.example', '@b.example', '@c.example'],
      author: null,
      maintainer: '@asha',
    });
    expect(detailsFromForm({ ...form, authorName: 'Asha' }).author).toEqual({ name: 'Asha', link: 'https://x.example' });
  });

  it.each([
    [
      ['library.country: required for plugins in the library', 'library.maintainer: required for plugins in the library'],
      ['Fill in: Country, GitHub username.'],
    ],
    [
      ['Line 3: looks like personal data (account number: 1234)', 'library.statementType: too long', 'library.extra: odd'],
      ['Line 3: looks like personal data (account number: 1234)', 'Statement type: too long', 'extra: odd'],
    ],
    [
      ['library.author: required for plugins in the library', 'name is required'],
      ['Fill in: Your name.', 'name is required'],
    ],
  ])('problems %j show as %j', (problems, lines) => {
    expect(shareProblemLines(problems)).toEqual(lines);
  });

  it.each([
    ['india/icici-bank/savings-parser.yaml', 'india/icici-bank/savings-parser.yaml'],
    ['india//savings-parser.yaml', '…'],
    ['-india/x.yaml', '…'],
    ['india/-x/y.yaml', '…'],
  ])('the library path %j shows as %j', (path, shown) => {
    expect(shownLibraryPath(path)).toBe(shown);
  });

  it('shows the already-shared view only for a last share of this version or a later one', () => {
    const check = (version: number, last: number | null): ShareCheck => ({
      kind: 'parser',
      pluginName: 'P',
      version,
      library: {},
      suggestedEmailDomains: [],
      path: 'a/b.yaml',
      yaml: '',
      problems: [],
      lastShared: last === null ? null : { path: 'a/b.yaml', version: last, url: 'u', number: 1, date: '2026-01-02' },
    });
    expect(shareView(check(2, 2), false, false)).toBe('already');
    expect(shareView(check(2, 3), false, false)).toBe('already');
    expect(shareView(check(3, 2), false, false)).toBe('form');
    expect(shareView(check(2, 2), false, true)).toBe('form');
    expect(shareView(check(2, null), false, false)).toBe('form');
    expect(shareView(check(2, 2), true, false)).toBe('submitted');
    expect(shareView(null, false, false)).toBe('form');
  });
});
