import { describe, expect, it } from 'vitest';
import type { EmailAccount, WatchedSender } from '../../frame/records';
import { detailLine, isWholeStatementsFolder, statementFolderName, suggestedTestFolder, usageTexts } from './usage';

const sender = (id: string, over: Partial<WatchedSender> = {}): WatchedSender => ({
  id,
  address: `${id}@bank.example`,
  institution: '',
  subjectContains: '',
  hasFilePassword: false,
  parserPlugin: null,
  ...over,
});

const account = (id: string, over: Partial<EmailAccount> = {}): EmailAccount => ({
  id,
  providerId: 'custom',
  label: '',
  email: `${id}@mail.example`,
  imapHost: 'imap.example',
  imapPort: 993,
  username: id,
  mailbox: 'INBOX',
  savePath: `/home/me/${id}`,
  enabled: true,
  senders: [],
  signIn: 'password',
  ...over,
});

const ACCOUNTS = [
  account('salary', {
    label: 'Salary account',
    savePath: '/home/me/Statements//',
    senders: [
      sender('a', { institution: 'ICICI Bank', parserPlugin: 'icici-parser.yaml' }),
      sender('b', { institution: 'Other', parserPlugin: 'other-parser.yaml' }),
    ],
  }),
  account('spouse', { senders: [sender('c', { parserPlugin: 'icici-parser.yaml' })] }),
];

describe('usage of a parser', () => {
  it('names every linked sender in account order, its address standing in for a missing institution', () => {
    expect(usageTexts(ACCOUNTS, 'icici-parser.yaml')).toEqual([
      'ICICI Bank (Salary account)',
      'c@bank.example (spouse@mail.example)',
    ]);
    expect(detailLine(usageTexts(ACCOUNTS, 'icici-parser.yaml'), undefined)).toBe(
      'Used by ICICI Bank (Salary account), c@bank.example (spouse@mail.example)',
    );
  });

  it('says when no sender uses it, and which library version it came as', () => {
    expect(detailLine(usageTexts(ACCOUNTS, 'none-parser.yaml'), 3)).toBe('Not linked to an institution · Library v3');
    expect(detailLine(['X (Y)'], undefined)).toBe('Used by X (Y)');
  });

  it('suggests the first linked sender’s statements folder', () => {
    expect(suggestedTestFolder(ACCOUNTS, 'icici-parser.yaml')).toBe('/home/me/Statements/ICICI Bank');
    expect(suggestedTestFolder(ACCOUNTS, 'none-parser.yaml')).toBeNull();
  });

  it.each([
    ['  ICICI Bank  ', 'ICICI Bank'],
    ['A/B\\C:D*E?F"G<H>I|J', 'A_B_C_D_E_F_G_H_I_J'],
    ['tab\there\u007f', 'tab_here_'],
    ['..hidden. .', 'hidden'],
    [' . ', 'unnamed'],
    ['', 'unnamed'],
  ])('folder name of %j is %j', (name, folder) => {
    expect(statementFolderName(name)).toBe(folder);
  });

  it.each([
    ['/home/me/Statements', true],
    ['/home/me/Statements/', true],
    [' /home/me/spouse ', true],
    ['/home/me/Statements/ICICI Bank', false],
    ['', false],
  ])('%j is a whole statements folder: %s', (folder, whole) => {
    expect(isWholeStatementsFolder(folder, ACCOUNTS)).toBe(whole);
  });
});
