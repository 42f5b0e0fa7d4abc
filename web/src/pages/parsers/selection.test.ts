import { describe, expect, it } from 'vitest';
import type { PluginFileInfo } from '../../frame/records';
import { passwordChoices, passwordSource } from './passwordChoices';
import { fileSelection, NEW, NONE, sameSelection, settleSelection } from './selection';

const info = (fileName: string): PluginFileInfo => ({
  fileName,
  path: `/p/${fileName}`,
  kind: 'parser',
  name: null,
  description: null,
  errors: [],
});

describe('the page selection', () => {
  const parsers = [info('a-parser.yaml'), info('b-parser.yaml')];
  it.each([
    ['the stored parser when listed', NONE, 'b-parser.yaml', fileSelection('b-parser.yaml')],
    ['the first parser when the stored one is gone', NONE, 'gone-parser.yaml', fileSelection('a-parser.yaml')],
    ['the first parser when the stored value is not text', NONE, 7, fileSelection('a-parser.yaml')],
    ['a settled file stays', fileSelection('x-parser.yaml'), 'b-parser.yaml', fileSelection('x-parser.yaml')],
    ['a new parser stays', NEW, 'b-parser.yaml', NEW],
  ] as const)('%s', (_, current, stored, expected) => {
    expect(settleSelection(current, parsers, stored)).toEqual(expected);
  });

  it('opens a new parser when there is none', () => {
    expect(settleSelection(NONE, [], 'a-parser.yaml')).toEqual(NEW);
  });

  it('treats the same file, or two new parsers, as the same choice', () => {
    expect(sameSelection(fileSelection('a'), fileSelection('a'))).toBe(true);
    expect(sameSelection(fileSelection('a'), fileSelection('b'))).toBe(false);
    expect(sameSelection(NEW, NEW)).toBe(true);
    expect(sameSelection(NEW, fileSelection('a'))).toBe(false);
  });
});

describe('the password choices', () => {
  it('lists automatic, none, each sender with a saved password, then a typed one', () => {
    const choices = passwordChoices([
      {
        id: 'acc"1',
        providerId: 'custom',
        label: '',
        email: 'me@mail.example',
        imapHost: '',
        imapPort: 993,
        username: '',
        mailbox: '',
        savePath: '',
        enabled: true,
        signIn: 'password',
        senders: [
          { id: 's:1', address: 'a@bank.example', institution: '', subjectContains: '', hasFilePassword: true, parserPlugin: null },
          { id: 's2', address: 'b@bank.example', institution: 'B', subjectContains: '', hasFilePassword: false, parserPlugin: null },
        ],
      },
    ]);
    expect(choices.map((c) => c.text)).toEqual([
      "Automatic (each file's sender)",
      'No password',
      'me@mail.example · a@bank.example',
      'Type a password',
    ]);
    expect(choices.map((c) => passwordSource(c.key, 'secret'))).toEqual([
      { kind: 'auto' },
      { kind: 'none' },
      { kind: 'sender', accountId: 'acc"1', senderId: 's:1' },
      { kind: 'typed', password: 'secret' },
    ]);
  });
});
