import { describe, expect, it } from 'vitest';
import { pluginFileName, pluginNameOf, setPluginName } from './pluginNames';

describe('pluginNameOf', () => {
  it.each([
    ['single quotes with a doubled quote', "name: 'Tom''s rules'\n", "Tom's rules"],
    ['double quotes with a JSON escape', 'name: "B\\u0061nk"\n', 'Bank'],
    ['a broken escape keeps the content', 'name: "a\\qb"\n', 'a\\qb'],
    ['a plain name with a comment', 'name: My rules # mine\n', 'My rules'],
    ['only the top-level line counts', 'library:\n  author:\n    name: Me\nname: Top\n', 'Top'],
    ['an indented name alone is no name', 'library:\n  name: Inner\n', ''],
    ['no name line', 'rules: []\n', ''],
    ['the first of two lines', 'name: One\nname: Two\n', 'One'],
    ['a CRLF text', 'name: Windows\r\nrules: []\r\n', 'Windows'],
    ['an empty quoted name', 'name: ""\n', ''],
  ])('%s', (_what, text, name) => {
    expect(pluginNameOf(text)).toBe(name);
  });
});

describe('setPluginName', () => {
  it.each([
    ['a plain two-word name goes unquoted', 'name: ""\nrules: []\n', 'My rules', 'name: My rules\nrules: []\n'],
    ['a colon makes it a JSON string', 'name: x\n', 'a: b', 'name: "a: b"\n'],
    ['a leading dash is quoted', 'name: x\n', '-x', 'name: "-x"\n'],
    ['a trailing blank is quoted', 'name: x\n', 'x ', 'name: "x "\n'],
    ['an empty name is quoted', 'name: x\n', '', 'name: ""\n'],
    ['no name line gets one in front', 'rules: []\n', 'New', 'name: New\nrules: []\n'],
    ['only the first line is replaced', 'name: a\nname: b\n', 'c', 'name: c\nname: b\n'],
    ['a CRLF line keeps its end', 'name: a\r\nrules: []\r\n', 'b', 'name: b\r\nrules: []\r\n'],
  ])('%s', (_what, text, name, expected) => {
    expect(setPluginName(text, name)).toBe(expected);
    expect(pluginNameOf(setPluginName(text, name))).toBe(name);
  });
});

describe('pluginFileName', () => {
  it.each([
    ['My categories', 'rule', 'my-categories-rule.yaml'],
    ['Salary Rule', 'rule', 'salary-rule.yaml'],
    ['HDFC parser', 'parser', 'hdfc-parser.yaml'],
    ['', 'rule', 'plugin-rule.yaml'],
    ['  --  ', 'parser', 'plugin-parser.yaml'],
    ['Café bills', 'rule', 'caf-bills-rule.yaml'],
    ['Ruler', 'rule', 'ruler.yaml'],
  ] as const)('%s (%s)', (name, kind, file) => {
    expect(pluginFileName(name, kind)).toBe(file);
  });
});
