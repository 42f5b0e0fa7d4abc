// The account editor's form state and every change the user makes to it, as
// one reducer: the provider that an address selects, the fields that typing
// the address may still fill, and the sign-in key whose change drops a typed
// password or a refresh token.
import { providerFor } from '../../frame/providers';
import type { EmailAccount, EmailProvider } from '../../frame/records';

export type TestStatus =
  | { state: 'idle' }
  | { state: 'running' }
  | { state: 'ok'; count: number }
  | { state: 'error'; text: string };

export interface HandEdited {
  provider: boolean;
  host: boolean;
  username: boolean;
  label: boolean;
}

export interface AccountForm {
  draft: EmailAccount;
  password: string; // the typed password, or the refresh token of a sign-in
  signedInAs: string | null;
  test: TestStatus;
  dirty: boolean;
  handEdited: HandEdited;
  signInKey: string;
}

export type TextField = 'label' | 'username' | 'imapHost' | 'mailbox' | 'savePath';

export type AccountAction =
  | { type: 'email'; value: string; providers: EmailProvider[] }
  | { type: 'text'; field: TextField; value: string }
  | { type: 'port'; value: string }
  | { type: 'enabled'; value: boolean }
  | { type: 'clientId'; value: string }
  | { type: 'password'; value: string }
  | { type: 'provider'; provider: EmailProvider }
  | { type: 'signedIn'; refreshToken: string; email: string }
  | { type: 'defaultSavePath'; value: string }
  | { type: 'test'; status: TestStatus }
  | { type: 'saved' };

export const NEW_ACCOUNT: EmailAccount = {
  id: '',
  providerId: 'custom',
  label: '',
  email: '',
  imapHost: '',
  imapPort: 993,
  username: '',
  mailbox: 'INBOX',
  savePath: '',
  enabled: true,
  senders: [],
  signIn: 'password',
  microsoftClientId: '',
};

export const signInKey = (account: EmailAccount): string =>
  `${account.signIn ?? 'password'}|${account.microsoftClientId ?? ''}`;

export const providerOf = (providers: EmailProvider[], account: EmailAccount): EmailProvider | null =>
  providers.find((p) => p.id === account.providerId) ?? null;

export function initialForm(stored: EmailAccount | null, providers: EmailProvider[]): AccountForm {
  let draft = stored ? { ...stored } : { ...NEW_ACCOUNT };
  if (stored && providerOf(providers, stored)?.signIn === 'microsoft' && stored.signIn !== 'microsoft') {
    draft = { ...draft, signIn: 'microsoft' };
  }
  const edited = stored !== null;
  return {
    draft,
    password: '',
    signedInAs: null,
    test: { state: 'idle' },
    dirty: false,
    handEdited: { provider: edited, host: edited, username: edited, label: edited },
    signInKey: signInKey(draft),
  };
}

// The custom entry keeps the server already typed.
export function applyProvider(draft: EmailAccount, provider: EmailProvider): EmailAccount {
  if (provider.id === 'custom') return { ...draft, providerId: 'custom', signIn: 'password' };
  return {
    ...draft,
    providerId: provider.id,
    imapHost: provider.imapHost,
    imapPort: provider.imapPort,
    signIn: provider.signIn ?? 'password',
  };
}

// An empty or unreadable port is 0, which the form's range check refuses.
export const portOf = (text: string): number => {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) ? 0 : n;
};

const filled = (text: string | undefined) => (text ?? '').trim() !== '';

function edit(form: AccountForm, action: AccountAction): AccountForm {
  const changed = { ...form, dirty: true, test: { state: 'idle' } as TestStatus };
  const { draft, handEdited } = form;
  switch (action.type) {
    case 'email': {
      let next: EmailAccount = {
        ...draft,
        email: action.value,
        username: handEdited.username ? draft.username : action.value,
        label: handEdited.label ? draft.label : action.value,
      };
      const provider = providerFor(action.providers, action.value);
      if (provider && !handEdited.provider && !handEdited.host) next = applyProvider(next, provider);
      return { ...changed, draft: next };
    }
    case 'text': {
      const mark =
        action.field === 'label'
          ? { label: true }
          : action.field === 'username'
            ? { username: true }
            : action.field === 'imapHost'
              ? { host: true }
              : {};
      return { ...changed, draft: { ...draft, [action.field]: action.value }, handEdited: { ...handEdited, ...mark } };
    }
    case 'port':
      return { ...changed, draft: { ...draft, imapPort: portOf(action.value) } };
    case 'enabled':
      return { ...changed, draft: { ...draft, enabled: action.value } };
    case 'clientId':
      return { ...changed, draft: { ...draft, microsoftClientId: action.value.trim() } };
    case 'password':
      return { ...changed, password: action.value };
    case 'provider':
      return {
        ...changed,
        draft: applyProvider(draft, action.provider),
        handEdited: { ...handEdited, provider: true, host: false },
      };
    case 'signedIn': {
      const email = action.email;
      const next =
        email === ''
          ? draft
          : {
              ...draft,
              username: email,
              email: filled(draft.email) ? draft.email : email,
              label: handEdited.label || filled(draft.label) ? draft.label : email,
            };
      return { ...changed, draft: next, password: action.refreshToken, signedInAs: email };
    }
    default:
      return form;
  }
}

function reduce(form: AccountForm, action: AccountAction): AccountForm {
  switch (action.type) {
    // Not a change of the user's: only an empty field takes it.
    case 'defaultSavePath':
      return form.draft.savePath === '' ? { ...form, draft: { ...form.draft, savePath: action.value } } : form;
    case 'test':
      return { ...form, test: action.status };
    case 'saved':
      return { ...form, dirty: false };
    default:
      return edit(form, action);
  }
}

// A typed password never survives a switch to Microsoft sign-in, nor a
// refresh token a switch back or a new application id.
export function accountFormReducer(form: AccountForm, action: AccountAction): AccountForm {
  const next = reduce(form, action);
  const key = signInKey(next.draft);
  return key === next.signInKey ? next : { ...next, signInKey: key, password: '', signedInAs: null };
}

// The control reads "Signed in (saved)." only for the sign-in that was saved
// with this same application id.
export function savedSignIn(stored: EmailAccount | null, draft: EmailAccount): boolean {
  return (
    stored !== null &&
    stored.signIn === 'microsoft' &&
    (stored.microsoftClientId ?? '') === (draft.microsoftClientId ?? '')
  );
}
