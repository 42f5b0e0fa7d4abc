import { describe, expect, it } from 'vitest';
import { entryStanding, installedToast, ofKind } from './libraryUpdates';
import { libraryPageLabel } from './librarySite';
import type { InstalledPluginStatus } from './records';

const entry = (fileName: string, over: Partial<InstalledPluginStatus> = {}): InstalledPluginStatus => ({
  fileName,
  path: `in/${fileName}`,
  name: fileName,
  kind: 'parser',
  installedVersion: 1,
  libraryVersion: 1,
  edited: false,
  ...over,
});

describe('the library updates', () => {
  it('keeps the entries of one kind by the kind the catalogue lists', () => {
    const list = [
      entry('a-parser.yaml'),
      entry('bank-x.parser.yaml'),
      entry('Bank-Parser.yaml'),
      entry('b-rule.yaml', { kind: 'rule' }),
      entry('groceries.yaml', { kind: 'rule' }),
      entry('odd-parser.yaml', { kind: 'rule' }),
    ];
    expect(ofKind(list, 'parser').map((e) => e.fileName)).toEqual(['a-parser.yaml', 'bank-x.parser.yaml', 'Bank-Parser.yaml']);
    expect(ofKind(list, 'rule').map((e) => e.fileName)).toEqual(['b-rule.yaml', 'groceries.yaml', 'odd-parser.yaml']);
  });

  it('sorts a plugin the catalogue no longer lists by its file name', () => {
    const gone = { kind: '', libraryVersion: null };
    const list = [entry('a-parser.yaml', gone), entry('b-rule.yaml', gone), entry('parser-notes.yaml', gone)];
    expect(ofKind(list, 'parser').map((e) => e.fileName)).toEqual(['a-parser.yaml']);
    expect(ofKind(list, 'rule').map((e) => e.fileName)).toEqual(['b-rule.yaml']);
  });

  it('offers an update, or says it is up to date, or that the library dropped it', () => {
    const list = [
      entry('new-parser.yaml', { libraryVersion: 3 }),
      entry('same-parser.yaml'),
      entry('gone-parser.yaml', { libraryVersion: null }),
      entry('mine-parser.yaml', { libraryVersion: 2, edited: true }),
    ];
    expect(list.map((e) => entryStanding(e, list))).toEqual([
      { copy: null, version: 'version 1 → 3', action: 'update', editedNote: null },
      { copy: null, version: 'version 1', action: 'upToDate', editedNote: null },
      { copy: null, version: 'no longer in the library', action: 'none', editedNote: null },
      {
        copy: null,
        version: 'version 1 → 2',
        action: 'update',
        editedNote:
          'You changed this plugin: updating keeps your copy and saves the new version as a separate file.',
      },
    ]);
  });

  it('points an edited copy at the new version saved beside it', () => {
    const mine = entry('bank-parser.yaml', { path: 'in/bank-parser.yaml', libraryVersion: 4, edited: true });
    const saved = entry('bank-v4-parser.yaml', { path: 'in/bank-parser.yaml', installedVersion: 4, libraryVersion: 4 });
    const list = [mine, saved];
    expect(entryStanding(mine, list)).toMatchObject({ copy: saved, action: 'none', editedNote: null });
    expect(entryStanding(saved, list)).toMatchObject({ copy: null, action: 'upToDate' });
  });

  it('words the install toast by whether the user’s copy was kept', () => {
    expect(installedToast({ fileName: 'a-parser.yaml', version: 3, changed: true, keptYours: null })).toBe(
      'Updated a-parser.yaml to version 3.',
    );
    expect(installedToast({ fileName: 'a-v3-parser.yaml', version: 3, changed: true, keptYours: 'a-parser.yaml' })).toBe(
      'Saved version 3 as a-v3-parser.yaml. Your edited a-parser.yaml is unchanged and still linked; switch a bank to the new file on Sources if you want it.',
    );
  });

  it('shows the library page without scheme or final slash', () => {
    expect(libraryPageLabel('https://example.org/plugins/')).toBe('example.org/plugins');
  });
});
