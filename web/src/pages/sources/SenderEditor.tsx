// The institution editor: one watched sender of an account, its parser
// plugin and its statement-file password. Nothing is stored until the save;
// the password travels with it and is never read back.
import { useEffect, useRef, useState } from 'react';
import { commands } from '../../frame/commands';
import { Dropdown, type DropdownOption } from '../../frame/Dropdown';
import { useUnsavedMark } from '../../frame/navigation';
import { closeOnEscape, useOpenerFocus } from '../../frame/panelFocus';
import type { PluginFileInfo, WatchedSender } from '../../frame/records';
import { Field, FormError, Optional } from './Field';
import { cancelAfterGuard, useSubmit } from './formSubmit';
import { LibrarySuggest } from './LibrarySuggest';
import { NEW_SENDER, passwordHint, searchesOnLeave } from './senderForm';
import { senderName } from './sourcesTexts';

const parserOptions = (parsers: PluginFileInfo[]): DropdownOption<string>[] => [
  { value: '', text: 'None', label: <span className="muted">None: only save the files</span> },
  ...parsers.map((p) => {
    const text = p.name || p.fileName;
    return {
      value: p.fileName,
      text,
      label: (
        <span className="parser-option">
          {text} <span className="mono small muted">{p.fileName}</span>
          {p.errors.length > 0 && <span className="badge">invalid</span>}
        </span>
      ),
    };
  }),
];

const loadParsers = () => commands.listPlugins().then((list) => list.filter((p) => p.kind === 'parser'));

export function SenderEditor(props: {
  accountId: string;
  stored: WatchedSender | null;
  // Opened to link a parser: the parser field takes the focus, not the address.
  focusParser?: boolean;
  onCancel: () => void;
  onSaved: () => void;
}) {
  const { stored } = props;
  const [draft, setDraft] = useState<WatchedSender>(() => (stored ? { ...stored } : { ...NEW_SENDER }));
  const [parsers, setParsers] = useState<PluginFileInfo[]>([]);
  const [password, setPassword] = useState('');
  const [passwordShown, setPasswordShown] = useState(!stored?.hasFilePassword);
  const [trigger, setTrigger] = useState(0);
  const [dirty, setDirty] = useState(false);
  useUnsavedMark('sender', dirty);
  useOpenerFocus();

  useEffect(() => {
    loadParsers().then(setParsers, () => setParsers([]));
  }, []);
  const parserField = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (props.focusParser) parserField.current?.querySelector<HTMLElement>('[role="combobox"]')?.focus();
  }, [props.focusParser]);

  const edit = (change: Partial<WatchedSender>) => {
    setDirty(true);
    setDraft((now) => ({ ...now, ...change }));
  };

  // A plugin chosen in the library is selected once the list holds it.
  const chooseParser = async (fileName: string) => {
    try {
      setParsers(await loadParsers());
    } catch {
      // the choice still stands; its option shows once the list loads
    }
    edit({ parserPlugin: fileName });
  };

  const { saving, error, submit } = useSubmit(
    () => commands.saveSender(props.accountId, draft, password),
    () => {
      setDirty(false);
      props.onSaved();
    },
  );

  const keptPassword = draft.hasFilePassword && !passwordShown;
  return (
    <form
      className="editor-form sender-editor"
      onSubmit={(e) => void submit(e)}
      onKeyDown={closeOnEscape(cancelAfterGuard(props.onCancel))}
    >
      <h3>{stored ? `Edit ${senderName(stored)}` : 'Add sender'}</h3>
      <FormError text={error} />
      <div className="form-grid">
        <Field label="Sender address or domain" hint="Use @domain to match every address from that bank.">
          {(id, hint) => (
            <input
              id={id}
              aria-describedby={hint}
              required
              autoFocus={!props.focusParser}
              autoComplete="off"
              spellCheck={false}
              placeholder="statements@bank.example or @bank.example"
              value={draft.address}
              onChange={(e) => edit({ address: e.target.value })}
              onBlur={() => {
                if (searchesOnLeave(stored === null, draft, trigger)) setTrigger(1);
              }}
            />
          )}
        </Field>
        <Field label="Institution" hint="Statements are saved in a folder with this name.">
          {(id, hint) => (
            <input
              id={id}
              aria-describedby={hint}
              autoComplete="off"
              placeholder="e.g. HDFC Bank credit card"
              value={draft.institution}
              onChange={(e) => edit({ institution: e.target.value })}
            />
          )}
        </Field>
        <Field label={<Optional text="Subject contains" />}>
          {(id) => (
            <input
              id={id}
              autoComplete="off"
              placeholder="e.g. Statement"
              value={draft.subjectContains}
              onChange={(e) => edit({ subjectContains: e.target.value })}
            />
          )}
        </Field>
        <Field label={<Optional text="Statement file password" />} hint={passwordHint(stored, draft)}>
          {(id, hint) =>
            keptPassword ? (
              <div className="kept-password" aria-describedby={hint}>
                <span className="text-saved">Saved in keyring</span>
                <button type="button" className="button small" onClick={() => setPasswordShown(true)}>
                  Change
                </button>
                <button
                  type="button"
                  className="button small danger"
                  onClick={() => {
                    setPasswordShown(true);
                    edit({ hasFilePassword: false });
                  }}
                >
                  Remove
                </button>
              </div>
            ) : (
              <input
                id={id}
                aria-describedby={hint}
                type="password"
                autoComplete="new-password"
                placeholder={draft.hasFilePassword ? 'Enter new password' : 'None'}
                value={password}
                onChange={(e) => {
                  setDirty(true);
                  setPassword(e.target.value);
                }}
              />
            )
          }
        </Field>
      </div>
      <div className="field" ref={parserField}>
        <span className="field-label">Parser plugin</span>
        <Dropdown
          label="Parser plugin"
          value={draft.parserPlugin ?? ''}
          options={parserOptions(parsers)}
          onChange={(value) => edit({ parserPlugin: value === '' ? null : value })}
        />
        <p className="hint">
          Sync reads this sender's new statements with this plugin (using the file password above) and applies your rules.
          Without a parser the files are only saved.
        </p>
      </div>
      <LibrarySuggest
        address={draft.address}
        institution={draft.institution}
        trigger={trigger}
        onUse={(fileName) => void chooseParser(fileName)}
      />
      <div className="form-footer">
        <button type="button" className="button" onClick={cancelAfterGuard(props.onCancel)}>
          Cancel
        </button>
        <button type="submit" className="button primary" disabled={saving}>
          {saving ? 'Saving…' : stored ? 'Save sender' : 'Add sender'}
        </button>
      </div>
    </form>
  );
}
