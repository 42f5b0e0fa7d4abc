import { beforeEach, describe, expect, it, vi } from 'vitest';
import { checkedPref, isFlag, oneOf, readPref, repointStoredPaths, themePref, writePref } from './prefs';
import { MemoryStorage } from './testStorage';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});

describe('reading and writing preferences', () => {
  it('stores JSON under the prefix and removes on null', () => {
    writePref('data.search', 'rent "flat"');
    expect(storage.getItem('kvr.ui.data.search')).toBe('"rent \\"flat\\""');
    expect(readPref('data.search', '')).toBe('rent "flat"');
    writePref('data.search', null);
    expect(storage.getItem('kvr.ui.data.search')).toBeNull();
    expect(readPref('data.search', 'none')).toBe('none');
  });

  it('falls back on text that is not JSON, and on a storage that throws', () => {
    storage.setItem('kvr.ui.theme', 'dark');
    expect(readPref('theme', 'light')).toBe('light');
    storage.broken = true;
    expect(readPref('theme', 'light')).toBe('light');
    expect(() => writePref('theme', 'dark')).not.toThrow();
    expect(themePref()).toBe('light');
  });

  it.each([
    ['an unknown theme', '"blue"', 'light'],
    ['a theme of the wrong type', '42', 'light'],
    ['null', 'null', 'light'],
    ['a known theme', '"dark"', 'dark'],
    ['the system theme', '"system"', 'system'],
  ])('reads %s as %s', (_what, stored, theme) => {
    storage.setItem('kvr.ui.theme', stored);
    expect(themePref()).toBe(theme);
  });

  it('applies the check a page gives', () => {
    storage.setItem('kvr.ui.statements.problems', '"yes"');
    expect(checkedPref('statements.problems', false, isFlag)).toBe(false);
    storage.setItem('kvr.ui.statements.problems', 'true');
    expect(checkedPref('statements.problems', false, isFlag)).toBe(true);
    expect(checkedPref('guide.tab', 'how', oneOf(['how', 'rules']))).toBe('how');
  });
});

describe('repointStoredPaths', () => {
  const OLD = '/home/u/Documents/KVR Statements';
  const NEW = '/home/u/Documents/Kavero Zederarevo/Statements';

  it('rewrites every kvr. value that holds the old path, once', () => {
    storage.setItem('kvr.ui.parser.file.bank-parser.yaml', JSON.stringify(`${OLD}/Bank/2026-01/a.pdf`));
    storage.setItem('kvr.statementsPath.bank-parser.yaml', `${OLD}/Bank`);
    storage.setItem('other.key', OLD);
    repointStoredPaths(OLD, NEW);
    expect(JSON.parse(storage.getItem('kvr.ui.parser.file.bank-parser.yaml')!)).toBe(`${NEW}/Bank/2026-01/a.pdf`);
    expect(storage.getItem('kvr.statementsPath.bank-parser.yaml')).toBe(`${NEW}/Bank`);
    expect(storage.getItem('other.key')).toBe(OLD);
    expect(storage.getItem('kvr.ui.repointedToAppFolder')).toBe('1');

    storage.setItem('kvr.statementsPath.x', OLD);
    repointStoredPaths(OLD, NEW);
    expect(storage.getItem('kvr.statementsPath.x')).toBe(OLD);
  });

  it('leaves a value whose JSON doubles the backslashes unchanged', () => {
    const old = 'C:\\Users\\u\\Documents\\KVR Statements';
    storage.setItem('kvr.ui.parser.file.x', JSON.stringify(`${old}\\a.pdf`));
    repointStoredPaths(old, 'D:\\New');
    expect(JSON.parse(storage.getItem('kvr.ui.parser.file.x')!)).toBe(`${old}\\a.pdf`);
  });

  it('does nothing for an empty old path, and sets no flag', () => {
    storage.setItem('kvr.ui.a', '""');
    repointStoredPaths('', NEW);
    expect(storage.getItem('kvr.ui.repointedToAppFolder')).toBeNull();
  });

  it('stops silently on a broken storage', () => {
    storage.broken = true;
    expect(() => repointStoredPaths(OLD, NEW)).not.toThrow();
  });
});
