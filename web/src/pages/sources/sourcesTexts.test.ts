import { describe, expect, it } from 'vitest';
import type { EmailAccount, PluginFileInfo, WatchedSender } from '../../frame/records';
import {
  accountRemovalQuestion,
  fileNameHint,
  parserLabel,
  senderAddressProblem,
  senderRemovalQuestion,
  senderRemovedToast,
  showsGmailHint,
} from './sourcesTexts';

const sender = (institution: string, address: string, hasFilePassword = false): WatchedSender => ({
  id: address,
  address,
  institution,
  subjectContains: '',
  hasFilePassword,
  parserPlugin: null,
});

const account = (label: string, senders: WatchedSender[] = []): EmailAccount => ({
  id: 'a1',
  providerId: 'custom',
  label,
  email: 'me@mail.example',
  imapHost: 'imap.mail.example',
  imapPort: 993,
  username: 'me',
  mailbox: 'INBOX',
  savePath: '/s',
  enabled: true,
  senders,
  signIn: 'password',
});

describe('the mark on a stored sender address', () => {
  it.each([
    ['statements@bank.example', null],
    ['@bank.example', null],
    ['@bank', null],
    ['state ments@bank.example', "has a stray 'space'"],
    ['tab\t@bank.example', "has a stray 'space'"],
    ['a\u00a0b@bank.example', "has a stray 'space'"],
    ['a\u0085b@bank.example', "has a stray 'space'"],
    ['a\u3000b@bank.example', "has a stray 'space'"],
    // Format characters show as nothing: named by their code point.
    ['a\ufeffb@bank.example', "has a stray 'U+FEFF'"],
    ['a\u200bb@bank.example', "has a stray 'U+200B'"],
    ['a\u2060b@bank.example', "has a stray 'U+2060'"],
    ['caf\u00e9\u00ad@bank.example', "has a stray 'U+00AD'"],
    ['\u200estatements@bank.example', "has a stray 'U+200E'"],
    ['statements@bank.example\u200f', "has a stray 'U+200F'"],
    ['s@bank.example\u{e0001}', "has a stray 'U+E0001'"],
    ['Bank <s@bank.example>', "has a stray 'space'"],
    ['<s@bank.example>', "has a stray '<'"],
    ['s@bank.example;', "has a stray ';'"],
    ['"s"@bank.example', `has a stray '"'`],
    ['[s]@bank.example', "has a stray '['"],
    ['bank.example', 'needs an @ (statements@bank.example or @bank.example)'],
    ['@', "isn't an address or @domain"],
    ['s@', "isn't an address or @domain"],
    ['a@b@bank.example', "isn't an address or @domain"],
  ])('%j gives %j', (address, problem) => {
    expect(senderAddressProblem(address)).toBe(problem);
  });
});

describe('the Gmail hint', () => {
  it.each([
    ['gmail', 'INBOX', true],
    ['gmail', '  [Gmail]/All Mail  ', false],
    ['gmail', '[Gmail]/all mail', true],
    ['outlook', 'INBOX', false],
    ['custom', 'Anything', false],
  ])('%s with mailbox %j: %s', (providerId, mailbox, shown) => {
    expect(showsGmailHint({ providerId, mailbox })).toBe(shown);
  });
});

describe('the removal questions', () => {
  it('names an account without senders by its label and runs straight on to the passwords', () => {
    expect(accountRemovalQuestion(account('Bank mail')).split('\n')).toEqual([
      'Remove the email account “Bank mail” (me@mail.example)?',
      '',
      "Deleted: the account's settings, and their saved passwords (the email app password or Microsoft sign-in, and statement file passwords) from the keyring.",
      'Kept: all statement files and all your data.',
      '',
      "This can't be undone; you'd add the account and institutions again.",
    ]);
  });

  it('counts the institutions, names each by institution or address, and falls back to the address', () => {
    const one = accountRemovalQuestion(account('', [sender('HDFC', 'a@hdfc.example')])).split('\n');
    expect(one[0]).toBe('Remove the email account “me@mail.example” (me@mail.example)?');
    expect(one[2]).toMatch(/^Deleted: the account's settings and its 1 institution \(HDFC\), and their saved/);
    const two = accountRemovalQuestion(account('M', [sender('HDFC', 'a@hdfc.example'), sender('', '@axis.example')]));
    expect(two.split('\n')[2]).toMatch(/ and its 2 institutions \(HDFC, @axis\.example\), and /);
  });

  it('mentions the saved PDF password only when there is one', () => {
    const withPassword = senderRemovalQuestion(account(''), sender('', 'a@hdfc.example', true));
    expect(withPassword.split('\n')).toEqual([
      'Remove the institution “a@hdfc.example” (a@hdfc.example) from me@mail.example?',
      '',
      'Deleted: its settings and its saved PDF password; its statements are no longer fetched.',
      'Kept: its statement files and all your data.',
    ]);
    expect(senderRemovalQuestion(account('M'), sender('HDFC', 'a@hdfc.example')).split('\n')[2]).toBe(
      'Deleted: its settings; its statements are no longer fetched.',
    );
    expect(senderRemovedToast(account(''), sender('HDFC', 'a@hdfc.example'))).toBe('HDFC removed from me@mail.example.');
  });
});

describe('the parser link label', () => {
  const parsers = [
    { fileName: 'hdfc.yaml', name: 'HDFC savings', kind: 'parser' },
    { fileName: 'broken.yaml', name: null, kind: 'parser' },
  ] as PluginFileInfo[];
  it.each([
    ['hdfc.yaml', 'HDFC savings'],
    ['broken.yaml', 'broken.yaml'],
    ['gone.yaml', 'gone.yaml'],
  ])('%s shows %s', (fileName, label) => {
    expect(parserLabel(fileName, parsers)).toBe(label);
  });
});

describe('the display name hint', () => {
  it.each([
    ['a new account', null, 'Home', undefined],
    ['an unchanged name', { label: 'Home' }, 'Home ', undefined],
    ['a new name', { label: 'Home' }, 'Household', 'Statement files already saved keep their names, so they stay listed.'],
    ['a renamed account', { label: 'Household', fileLabel: 'Home' }, 'Household', 'Statement files keep the name they were saved with: “Home - …”.'],
  ])('%s', (_, stored, label, hint) => {
    expect(fileNameHint(stored, label)).toBe(hint);
  });
});
