// Where statements come from: the e-mail accounts, the institutions watched
// on each, and the manual items. The page keeps nothing of its own; every
// list comes from a command and is loaded again after each change.
import { useCallback, useEffect, useState } from 'react';
import { Card, Loading, PageHeader } from '../../frame/controls';
import { commands } from '../../frame/commands';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import { pendingAccountFocus, pendingParserField } from '../../frame/handoff';
import { useNavigate } from '../../frame/navigation';
import { writePref } from '../../frame/prefs';
import type { EmailAccount, EmailProvider, PluginFileInfo, WatchedSender } from '../../frame/records';
import { displayName } from '../../frame/sync';
import { showToast } from '../../frame/toasts';
import { AccountCard } from './AccountCard';
import { FormError } from './Field';
import { AccountEditor } from './AccountEditor';
import type { TestStatus } from './accountForm';
import { ManualItemsCard } from './ManualItemsCard';
import { SenderPanel } from './SenderPanel';
import { accountRemovalQuestion, senderName, senderRemovalQuestion, senderRemovedToast } from './sourcesTexts';
import { named } from '../../frame/isolate';
import './sources.css';

type AccountTarget = { account: EmailAccount | null };
type SenderTarget = { account: EmailAccount; sender: WatchedSender | null; focusParser?: boolean };

const parsersOf = (plugins: PluginFileInfo[]) => plugins.filter((p) => p.kind === 'parser');

export function SourcesPage() {
  const navigate = useNavigate();
  const [accounts, setAccounts] = useState<EmailAccount[] | null>(null);
  // The first load of the accounts failed (its text is the page error): none are waited for.
  const [accountsFailed, setAccountsFailed] = useState(false);
  const [providers, setProviders] = useState<EmailProvider[]>([]);
  const [parsers, setParsers] = useState<PluginFileInfo[]>([]);
  const [accountTarget, setAccountTarget] = useState<AccountTarget | null>(null);
  const [senderTarget, setSenderTarget] = useState<SenderTarget | null>(null);
  const [tests, setTests] = useState<Record<string, TestStatus>>({});
  const [error, setError] = useState('');
  // A link from another page names the account to bring into view. Taken
  // once the page is shown, not while it renders: a render that is thrown
  // away (the page's chunk still loading) would lose it.
  const [focusedId, setFocusedId] = useState<string | null>(null);
  useEffect(() => setFocusedId(pendingAccountFocus.take()), []);
  // A link to an institution's parser opens its editor there once the accounts have come.
  const [parserField, setParserField] = useState<{ accountId: string; senderId: string } | null>(null);
  useEffect(() => setParserField(pendingParserField.take()), []);

  const loadAccounts = useCallback(() => {
    commands.listAccounts().then(
      (list) => {
        setAccounts(list);
        setAccountsFailed(false);
      },
      (e) => {
        setAccountsFailed(true);
        setError(errorText(e));
      },
    );
  }, []);
  const loadParsers = useCallback(() => {
    commands.listPlugins().then((list) => setParsers(parsersOf(list)), () => undefined);
  }, []);

  useEffect(() => {
    if (!parserField || !accounts) return;
    setParserField(null);
    const account = accounts.find((a) => a.id === parserField.accountId);
    const sender = account?.senders.find((s) => s.id === parserField.senderId);
    if (account && sender) setSenderTarget({ account, sender, focusParser: true });
  }, [parserField, accounts]);

  useEffect(() => {
    loadAccounts();
    commands.listEmailProviders().then(setProviders, () => undefined);
    loadParsers();
  }, [loadAccounts, loadParsers]);

  const test = (account: EmailAccount) => {
    const set = (status: TestStatus) => setTests((now) => ({ ...now, [account.id]: status }));
    set({ state: 'running' });
    commands.testConnection(account, null).then(
      (count) => set({ state: 'ok', count }),
      (e) => set({ state: 'error', text: errorText(e) }),
    );
  };

  const removeAccount = async (account: EmailAccount) => {
    const confirmed = await dialogs.confirm(accountRemovalQuestion(account), { danger: true, okLabel: 'Remove account' });
    if (!confirmed) return;
    commands.deleteAccount(account.id).then(
      () => {
        // An institution editor of the removed account could only fail to save.
        setSenderTarget((open) => (open?.account.id === account.id ? null : open));
        loadAccounts();
      },
      (e) => setError(errorText(e)),
    );
  };

  const removeSender = async (account: EmailAccount, sender: WatchedSender) => {
    const confirmed = await dialogs.confirm(senderRemovalQuestion(account, sender), {
      danger: true,
      okLabel: 'Remove institution',
    });
    if (!confirmed) return;
    commands.deleteSender(account.id, sender.id).then(
      () => {
        showToast(named(senderRemovedToast(account, sender), senderName(sender), displayName(account)), 'ok');
        loadAccounts();
      },
      (e) => setError(errorText(e)),
    );
  };

  // The guard asks first when an institution editor holds changes; the
  // preference is written either way.
  const openParser = (fileName: string) => {
    writePref('parser.selected', fileName);
    navigate('parsers');
  };

  if (accountTarget) {
    return (
      <div className="sources-page">
        <AccountEditor
          stored={accountTarget.account}
          providers={providers}
          onCancel={() => setAccountTarget(null)}
          onSaved={() => {
            setAccountTarget(null);
            loadAccounts();
          }}
        />
      </div>
    );
  }

  const senderKey = senderTarget ? `${senderTarget.account.id}:${senderTarget.sender?.id ?? 'new'}` : '';
  const openSender = (account: EmailAccount, sender: WatchedSender | null) => {
    const key = `${account.id}:${sender?.id ?? 'new'}`;
    if (key !== senderKey) setSenderTarget({ account, sender });
  };

  return (
    <div className="sources-page">
      <PageHeader
        title="Sources"
        subtitle="Email accounts, and the banks and cards whose statements arrive in each."
        actions={
          <button type="button" className="button primary large" onClick={() => setAccountTarget({ account: null })}>
            + Add email account
          </button>
        }
      />
      <FormError text={error} />
      <div className={senderTarget ? 'sources-columns with-panel' : 'sources-columns'}>
        <div className="sources-list">
          {accounts === null && !accountsFailed && (
            <Card>
              <Loading />
            </Card>
          )}
          {accounts && accounts.length === 0 && (
            <Card>
              <p className="muted">No email accounts yet. Add one to start collecting statements.</p>
            </Card>
          )}
          {accounts?.map((account) => (
            <AccountCard
              key={account.id}
              account={account}
              parsers={parsers}
              test={tests[account.id]}
              onTest={() => test(account)}
              onEdit={() => setAccountTarget({ account })}
              onRemove={() => void removeAccount(account)}
              onEditSender={(sender) => openSender(account, sender)}
              onRemoveSender={(sender) => void removeSender(account, sender)}
              onOpenParser={openParser}
              focused={account.id === focusedId}
            />
          ))}
          <ManualItemsCard />
        </div>
        {senderTarget && (
          <SenderPanel
            key={senderKey}
            accountName={displayName(senderTarget.account)}
            accountId={senderTarget.account.id}
            stored={senderTarget.sender}
            focusParser={senderTarget.focusParser}
            onCancel={() => setSenderTarget(null)}
            onSaved={() => {
              setSenderTarget(null);
              loadAccounts();
              loadParsers();
            }}
          />
        )}
      </div>
    </div>
  );
}
