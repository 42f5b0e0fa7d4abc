import { describe, expect, it } from 'vitest';
import type { EmailAccount, EmailProvider } from '../../frame/records';
import { accountFormReducer, initialForm, savedSignIn, type AccountAction, type AccountForm } from './accountForm';

const provider = (id: string, domains: string[], imapHost: string, signIn?: 'microsoft'): EmailProvider => ({
  id,
  name: id,
  domains,
  imapHost,
  imapPort: 993,
  username: '',
  passwordKind: '',
  helpUrl: null,
  passwordUrl: null,
  steps: [],
  notes: null,
  ...(signIn ? { signIn } : {}),
}) as EmailProvider;

const PROVIDERS = [
  provider('gmail', ['gmail.com'], 'imap.gmail.com'),
  provider('outlook', ['outlook.com'], 'outlook.office365.com', 'microsoft'),
  { ...provider('fastmail', ['fastmail.com'], 'imap.fastmail.com'), imapPort: 992 },
  provider('custom', [], ''),
];
const byId = (id: string) => PROVIDERS.find((p) => p.id === id)!;

const run = (form: AccountForm, ...actions: AccountAction[]) => actions.reduce(accountFormReducer, form);
const email = (value: string): AccountAction => ({ type: 'email', value, providers: PROVIDERS });
const fresh = () => initialForm(null, PROVIDERS);

const stored: EmailAccount = {
  ...fresh().draft,
  id: 'a1',
  providerId: 'outlook',
  label: 'Work',
  email: 'me@outlook.com',
  imapHost: 'outlook.office365.com',
  username: 'me@outlook.com',
  savePath: '/saved',
  signIn: 'password',
};

describe('typing the e-mail address of a new account', () => {
  it('selects the provider, fills host and port, and copies the address into username and display name', () => {
    const form = run(fresh(), email('Ada@Fastmail.com'));
    expect(form.draft).toMatchObject({
      providerId: 'fastmail',
      imapHost: 'imap.fastmail.com',
      imapPort: 992,
      username: 'Ada@Fastmail.com',
      label: 'Ada@Fastmail.com',
      signIn: 'password',
    });
    expect(form.dirty).toBe(true);
  });

  it('leaves a typed username and display name alone', () => {
    const form = run(
      fresh(),
      email('ada@gmail.com'),
      { type: 'text', field: 'username', value: 'ada' },
      { type: 'text', field: 'label', value: 'Mine' },
      email('ada2@gmail.com'),
    );
    expect(form.draft).toMatchObject({ email: 'ada2@gmail.com', username: 'ada', label: 'Mine' });
  });

  it('no longer switches the provider once one was picked, nor once the host was typed', () => {
    const picked = run(fresh(), { type: 'provider', provider: byId('gmail') }, email('ada@fastmail.com'));
    expect(picked.draft).toMatchObject({ providerId: 'gmail', imapHost: 'imap.gmail.com' });
    const typedHost = run(fresh(), { type: 'text', field: 'imapHost', value: 'mail.mine.example' }, email('a@gmail.com'));
    expect(typedHost.draft).toMatchObject({ providerId: 'custom', imapHost: 'mail.mine.example' });
  });

  it('lets host and port follow a picked provider again, since picking clears the host mark', () => {
    const form = run(
      fresh(),
      { type: 'text', field: 'imapHost', value: 'mail.mine.example' },
      { type: 'provider', provider: byId('fastmail') },
    );
    expect(form.draft).toMatchObject({ providerId: 'fastmail', imapHost: 'imap.fastmail.com', imapPort: 992 });
    expect(form.handEdited).toMatchObject({ provider: true, host: false });
  });
});

describe('the provider and the sign-in', () => {
  it('keeps host and port when custom is picked and switches to a password', () => {
    const form = run(fresh(), email('me@outlook.com'), { type: 'provider', provider: byId('custom') });
    expect(form.draft).toMatchObject({
      providerId: 'custom',
      imapHost: 'outlook.office365.com',
      imapPort: 993,
      signIn: 'password',
    });
  });

  it('drops a typed password when the draft switches to Microsoft sign-in, and a token when it switches back', () => {
    let form = run(fresh(), { type: 'password', value: 'secret' }, email('me@outlook.com'));
    expect(form.draft.signIn).toBe('microsoft');
    expect(form.password).toBe('');
    form = run(form, { type: 'signedIn', refreshToken: 'rt', email: 'me@outlook.com' });
    expect([form.password, form.signedInAs]).toEqual(['rt', 'me@outlook.com']);
    form = run(form, { type: 'text', field: 'mailbox', value: 'Archive' });
    expect(form.password).toBe('rt');
    form = run(form, { type: 'clientId', value: '  my-app  ' });
    expect([form.draft.microsoftClientId, form.password, form.signedInAs]).toEqual(['my-app', '', null]);
    form = run(form, { type: 'signedIn', refreshToken: 'rt2', email: '' }, { type: 'provider', provider: byId('gmail') });
    expect([form.draft.signIn, form.password, form.signedInAs]).toEqual(['password', '', null]);
  });

  it('opens an account stored with a password under a Microsoft provider with the sign-in control', () => {
    const form = initialForm(stored, PROVIDERS);
    expect(form.draft.signIn).toBe('microsoft');
    expect(form.handEdited).toEqual({ provider: true, host: true, username: true, label: true });
    expect(savedSignIn(stored, form.draft)).toBe(false);
  });

  it('marks the sign-in as saved only for the stored application id', () => {
    const signedIn = { ...stored, signIn: 'microsoft' as const };
    const form = initialForm(signedIn, PROVIDERS);
    expect(savedSignIn(signedIn, form.draft)).toBe(true);
    expect(savedSignIn(signedIn, run(form, { type: 'clientId', value: 'other' }).draft)).toBe(false);
    expect(savedSignIn(null, form.draft)).toBe(false);
  });
});

describe('a finished Microsoft sign-in', () => {
  it('fills username, and e-mail and display name only where they are blank', () => {
    const form = run(
      initialForm(null, PROVIDERS),
      { type: 'provider', provider: byId('outlook') },
      { type: 'text', field: 'label', value: '  ' },
      { type: 'signedIn', refreshToken: 'rt', email: 'ada@outlook.com' },
    );
    expect(form.draft).toMatchObject({ username: 'ada@outlook.com', email: 'ada@outlook.com', label: '  ' });
    const blankLabel = run(fresh(), { type: 'provider', provider: byId('outlook') }, { type: 'signedIn', refreshToken: 'rt', email: 'a@outlook.com' });
    expect(blankLabel.draft.label).toBe('a@outlook.com');
  });

  it('with an empty address leaves the fields unchanged but keeps the token', () => {
    const before = run(fresh(), { type: 'provider', provider: byId('outlook') });
    const after = run(before, { type: 'test', status: { state: 'ok', count: 3 } }, { type: 'signedIn', refreshToken: 'rt', email: '' });
    expect(after.draft).toEqual(before.draft);
    expect([after.password, after.signedInAs, after.test.state]).toEqual(['rt', '', 'idle']);
  });
});

describe('the other fields', () => {
  it('stores an empty port as 0 and resets the test status on every change', () => {
    const form = run(fresh(), { type: 'test', status: { state: 'error', text: 'x' } }, { type: 'port', value: '' });
    expect([form.draft.imapPort, form.test.state]).toEqual([0, 'idle']);
    expect(run(form, { type: 'port', value: '1143' }).draft.imapPort).toBe(1143);
  });

  it('takes the default save path only into an empty field, without marking a change', () => {
    const form = run(fresh(), { type: 'defaultSavePath', value: '/home/me/Statements' });
    expect([form.draft.savePath, form.dirty]).toEqual(['/home/me/Statements', false]);
    const typed = run(fresh(), { type: 'text', field: 'savePath', value: '/mine' }, { type: 'defaultSavePath', value: '/d' });
    expect(typed.draft.savePath).toBe('/mine');
  });

  it('starts a new account from the defaults, unchanged', () => {
    const form = fresh();
    expect(form.draft).toMatchObject({ providerId: 'custom', imapPort: 993, mailbox: 'INBOX', enabled: true, signIn: 'password' });
    expect([form.dirty, form.password, form.signedInAs]).toEqual([false, '', null]);
    expect(run(form, { type: 'saved' }).dirty).toBe(false);
  });
});
