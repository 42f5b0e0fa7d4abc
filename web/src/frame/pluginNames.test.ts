import { describe, expect, it } from 'vitest';
import { pluginFileName, pluginNameOf, setPluginName } from './pluginNames';

describe('pluginNameOf', () => {
  it.each([
    ["name: 'Bob''s Bank'\n", "Bob's Bank"],
    ['name: "Caf\\u00e9 Bank"\n', 'Café Bank'],
    ['name: "bad \\x escape"\n', 'bad \\x escape'],
    ['name: Plain Bank # the main one\n', 'Plain Bank'],
    ['name:\tTabbed  \n', 'Tabbed'],
    ['name: Bank#1\n', 'Bank#1'],
    ['description: x\nname: Second line\n', 'Second line'],
    ['library:\n  author:\n    name: Someone\n', ''],
    ['library:\n  name: nested\nname: Top\n', 'Top'],
    ['name: First\r\nfileTypes: [pdf]\r\n', 'First'],
    ['name: ""\n', ''],
    ['', ''],
  ])('%j reads as %j', (yaml, name) => {
    expect(pluginNameOf(yaml)).toBe(name);
  });
});

describe('setPluginName', () => {
  it.each([
    ['name: old\nfileTypes: [pdf]\n', 'ICICI Savings', 'name: ICICI Savings\nfileTypes: [pdf]\n'],
    ['name: old\n', 'Bank: Savings', 'name: "Bank: Savings"\n'],
    ['name: old\n', '- dash', 'name: "- dash"\n'],
    ['name: old\n', 'trailing ', 'name: "trailing "\n'],
    ['name: old\n', 'say "hi"', 'name: say "hi"\n'],
    ['name: old\n', '', 'name: ""\n'],
    ['fileTypes: [pdf]\n', 'New', 'name: New\nfileTypes: [pdf]\n'],
    ['  name: nested\n', 'Top', 'name: Top\n  name: nested\n'],
    ['name: a\r\nx: 1\r\n', 'B', 'name: B\r\nx: 1\r\n'],
    ['name: a\nname: b\n', 'C', 'name: C\nname: b\n'],
  ])('%j with %j gives %j', (yaml, name, expected) => {
    expect(setPluginName(yaml, name)).toBe(expected);
  });

  it('writes a name that reads back the same', () => {
    for (const name of ['Bank: Savings', "O'Hara #2", 'tab\there', '"quoted"', 'Ünïcode Bank']) {
      expect(pluginNameOf(setPluginName('fileTypes: [pdf]\n', name))).toBe(name);
    }
  });
});

describe('pluginFileName', () => {
  it.each([
    ['ICICI Savings Account', 'parser', 'icici-savings-account-parser.yaml'],
    ['Salary Parser', 'parser', 'salary-parser.yaml'],
    ['Household rule', 'rule', 'household-rule.yaml'],
    ['Rules for me', 'rule', 'rules-for-me.yaml'],
    ['', 'parser', 'plugin-parser.yaml'],
    ['!!!', 'rule', 'plugin-rule.yaml'],
    ['Café Bank', 'parser', 'caf-bank-parser.yaml'],
    ['Banco Añejo', 'parser', 'banco-a-ejo-parser.yaml'],
  ] as const)('%j as %s gives %s', (name, kind, file) => {
    expect(pluginFileName(name, kind)).toBe(file);
  });
});
