// The account editor: provider, sign-in (password or Microsoft), server,
// mailbox and save folder, with a connection test before anything is saved.
// The password or refresh token lives only in this form and travels with
// the save.
import { useEffect, useReducer, useState } from 'react';
import { commands } from '../../frame/commands';
import { PageHeader } from '../../frame/controls';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import { useUnsavedMark } from '../../frame/navigation';
import type { EmailAccount, EmailProvider } from '../../frame/records';
import {
  accountFormReducer,
  initialForm,
  providerOf,
  savedSignIn,
  type AccountAction,
  type TestStatus,
} from './accountForm';
import { Field, FormError } from './Field';
import { cancelAfterGuard, useSubmit } from './formSubmit';
import { MicrosoftSignIn } from './MicrosoftSignIn';
import { fileNameHint } from './sourcesTexts';

function ProviderPicker(props: {
  providers: EmailProvider[];
  chosen: string;
  onChoose: (provider: EmailProvider) => void;
}) {
  return (
    <div className="provider-picker" role="group" aria-label="Email provider">
      {props.providers.map((p) => (
        <button
          key={p.id}
          type="button"
          className={p.id === props.chosen ? 'provider-choice chosen' : 'provider-choice'}
          aria-pressed={p.id === props.chosen}
          onClick={() => props.onChoose(p)}
        >
          <span className="provider-name">{p.name}</span>
          <span className="small muted">{p.imapHost || 'Enter server manually'}</span>
        </button>
      ))}
    </div>
  );
}

function SetupSteps({ provider, open }: { provider: EmailProvider; open: boolean }) {
  const [failure, setFailure] = useState<{ error: string; url: string } | null>(null);
  const link = provider.passwordUrl
    ? { url: provider.passwordUrl, text: `Create ${provider.name} app password ↗` }
    : provider.helpUrl
      ? { url: provider.helpUrl, text: `Open ${provider.name} help page ↗` }
      : null;
  const openLink = (url: string) => {
    setFailure(null);
    dialogs.openUrl(url).catch((e) => setFailure({ error: errorText(e), url }));
  };
  return (
    <details className="setup-steps" open={open}>
      <summary>Setup steps for {provider.name}</summary>
      <dl className="facts">
        <dt>Username</dt>
        <dd>{provider.username}</dd>
        <dt>Password</dt>
        <dd>{provider.passwordKind}</dd>
      </dl>
      <ol className="steps">
        {provider.steps.map((step, i) => (
          <li key={i}>{step}</li>
        ))}
      </ol>
      {provider.notes && <p className="muted">{provider.notes}</p>}
      {link && (
        <div>
          <button type="button" className="link-button" onClick={() => openLink(link.url)}>
            {link.text}
          </button>
        </div>
      )}
      {failure && (
        <p className="text-error">
          Couldn't open the browser ({failure.error}). Copy the link instead:{' '}
          <code className="copyable">{failure.url}</code>
        </p>
      )}
    </details>
  );
}

function TestResult({ test, mailbox }: { test: TestStatus; mailbox: string }) {
  if (test.state === 'ok') return <span className="text-ok">Connected · {test.count} messages in {mailbox}</span>;
  if (test.state === 'error') return <span className="text-error">{test.text}</span>;
  return null;
}

export function AccountEditor(props: {
  stored: EmailAccount | null;
  providers: EmailProvider[];
  onCancel: () => void;
  onSaved: () => void;
}) {
  const { stored, providers } = props;
  const isNew = stored === null;
  const [form, dispatch] = useReducer(accountFormReducer, null, () => initialForm(stored, providers));
  const { draft } = form;
  const provider = providerOf(providers, draft);
  const microsoft = draft.signIn === 'microsoft';
  useUnsavedMark('account', form.dirty);

  useEffect(() => {
    if (!isNew) return;
    commands.defaultSavePath().then(
      (value) => dispatch({ type: 'defaultSavePath', value }),
      () => undefined,
    );
  }, [isNew]);

  const act = (action: AccountAction) => dispatch(action);
  const text = (field: 'label' | 'username' | 'imapHost' | 'mailbox' | 'savePath') => ({
    value: draft[field],
    onChange: (e: { target: { value: string } }) => act({ type: 'text', field, value: e.target.value }),
  });

  const test = () => {
    act({ type: 'test', status: { state: 'running' } });
    commands.testConnection(draft, form.password).then(
      (count) => act({ type: 'test', status: { state: 'ok', count } }),
      (e) => act({ type: 'test', status: { state: 'error', text: errorText(e) } }),
    );
  };

  const browse = async () => {
    try {
      const chosen = await dialogs.openDialog({ directory: true, defaultPath: draft.savePath || undefined });
      if (typeof chosen === 'string') act({ type: 'text', field: 'savePath', value: chosen });
    } catch {
      // no folder dialog: the path can still be typed
    }
  };

  const { saving, error, submit } = useSubmit(
    () => commands.saveAccount({ account: draft, password: form.password }),
    () => {
      act({ type: 'saved' });
      props.onSaved();
    },
  );

  return (
    <form className="editor-form account-editor" onSubmit={(e) => void submit(e)}>
      <PageHeader
        title={isNew ? 'Add email account' : `Edit ${stored.label}`}
        subtitle={<span className="muted">Connect a mailbox. Choose which senders to watch on the Sources page.</span>}
      />
      <FormError text={error} />
      <fieldset className="group">
        <legend>Email provider</legend>
        <ProviderPicker providers={providers} chosen={draft.providerId} onChoose={(p) => act({ type: 'provider', provider: p })} />
        {provider && <SetupSteps key={provider.id} provider={provider} open={isNew} />}
      </fieldset>
      <fieldset className="group">
        <legend>Account</legend>
        <div className="form-grid">
          <Field label="Email address">
            {(id) => (
              <input
                id={id}
                type="email"
                required
                autoComplete="off"
                spellCheck={false}
                value={draft.email}
                onChange={(e) => act({ type: 'email', value: e.target.value, providers })}
              />
            )}
          </Field>
          <Field label="Display name" hint={fileNameHint(stored, draft.label)}>
            {(id, hintId) => <input id={id} required autoComplete="off" aria-describedby={hintId} {...text('label')} />}
          </Field>
          <Field label="Username">
            {(id) => <input id={id} required autoComplete="off" spellCheck={false} {...text('username')} />}
          </Field>
          {microsoft ? (
            <MicrosoftSignIn
              clientId={draft.microsoftClientId ?? ''}
              saved={savedSignIn(stored, draft)}
              signedInAs={form.signedInAs}
              onSignedIn={(refreshToken, email) => act({ type: 'signedIn', refreshToken, email })}
            />
          ) : (
            <Field label="Password" hint={provider ? `${provider.name}: ${provider.passwordKind}` : undefined}>
              {(id, hint) => (
                <input
                  id={id}
                  aria-describedby={hint}
                  type="password"
                  autoComplete="new-password"
                  required={isNew}
                  placeholder={isNew ? '' : 'Leave blank to keep the saved password'}
                  value={form.password}
                  onChange={(e) => act({ type: 'password', value: e.target.value })}
                />
              )}
            </Field>
          )}
          <Field label="IMAP server">
            {(id) => (
              <input id={id} required autoComplete="off" spellCheck={false} placeholder="imap.example.com" {...text('imapHost')} />
            )}
          </Field>
          <div className="field-pair">
            <Field label="Port (TLS)" className="port-field">
              {(id) => (
                <input
                  id={id}
                  type="number"
                  min={1}
                  max={65535}
                  required
                  value={draft.imapPort === 0 ? '' : String(draft.imapPort)}
                  onChange={(e) => act({ type: 'port', value: e.target.value })}
                />
              )}
            </Field>
            <Field label="Mailbox">
              {(id) => <input id={id} required autoComplete="off" spellCheck={false} {...text('mailbox')} />}
            </Field>
          </div>
        </div>
        <div className="test-row">
          <label className="check">
            <input
              type="checkbox"
              checked={draft.enabled}
              onChange={(e) => act({ type: 'enabled', value: e.target.checked })}
            />
            Watch this account
          </label>
          <div className="test-area">
            <TestResult test={form.test} mailbox={draft.mailbox} />
            <button type="button" className="button" disabled={form.test.state === 'running'} onClick={test}>
              {form.test.state === 'running' ? 'Testing…' : 'Test connection'}
            </button>
          </div>
        </div>
      </fieldset>
      {microsoft && (
        <details className="advanced">
          <summary>Advanced: Microsoft app</summary>
          <Field
            label="Microsoft app (client) ID"
            hint="Leave empty. Only needed if the built-in app stops working and a new ID is published, or for your own registration in Microsoft Entra. After changing it, sign in again."
          >
            {(id, hint) => (
              <input
                id={id}
                aria-describedby={hint}
                autoComplete="off"
                spellCheck={false}
                placeholder="Built-in (Kavero Zederarevo)"
                value={draft.microsoftClientId ?? ''}
                onChange={(e) => act({ type: 'clientId', value: e.target.value })}
              />
            )}
          </Field>
        </details>
      )}
      <fieldset className="group">
        <legend>Save statements to</legend>
        <div className="path-row">
          <input
            aria-label="Save statements to"
            aria-describedby="save-path-hint"
            required
            autoComplete="off"
            spellCheck={false}
            {...text('savePath')}
          />
          <button type="button" className="button" onClick={() => void browse()}>
            Browse…
          </button>
        </div>
        <p className="hint" id="save-path-hint">
          The folder is created if it doesn't exist.
        </p>
      </fieldset>
      <div className="form-footer">
        <button type="button" className="button" onClick={cancelAfterGuard(props.onCancel)}>
          Cancel
        </button>
        <button type="submit" className="button primary" disabled={saving}>
          {saving ? 'Saving…' : 'Save account'}
        </button>
      </div>
    </form>
  );
}
