import { useEffect, useState } from 'react';
import { Alert } from '../../frame/Alert';
import { commands } from '../../frame/commands';
import { Card, Loading } from '../../frame/controls';
import { dialogs } from '../../frame/dialogs';
import { Dropdown } from '../../frame/Dropdown';
import { errorText } from '../../frame/errorText';
import { formatMonth, monthKey } from '../../frame/formats';
import { isText, useRemembered } from '../../frame/prefs';
import type { EmailAccount } from '../../frame/records';
import { listen } from '../../frame/shell';
import { displayName } from '../../frame/sync';
import { isolateNames, named } from '../../frame/isolate';
import { showToast } from '../../frame/toasts';
import { PageLink } from '../guide/PageLink';
import { addButtonLabel, addOutcome, appendPaths, baseName, monthChoices, senderLabel } from './overview';

const CARD_META = 'A statement you already have, e.g. downloaded from net banking';
const STATEMENT_FILTER = { name: 'Statements', extensions: ['pdf', 'csv', 'xls', 'xlsx', 'PDF', 'CSV', 'XLS', 'XLSX'] };

export interface AddStatementCardProps {
  onClose: () => void;
  onAdded: () => void;
}

// While the card is shown, files dragged over the window light up the drop
// zone and files dropped anywhere on it join the list.
function useWindowDrop(onPaths: (paths: string[]) => void) {
  const [over, setOver] = useState(false);
  useEffect(() => {
    const stops = [
      listen('drag-enter', () => setOver(true)),
      listen('drag-leave', () => setOver(false)),
      listen<{ paths?: unknown }>('drag-drop', (payload) => {
        setOver(false);
        const paths = Array.isArray(payload?.paths) ? payload.paths.filter((p): p is string => typeof p === 'string') : [];
        if (paths.length > 0) onPaths(paths);
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [onPaths]);
  return over;
}

export function AddStatementCard({ onClose, onAdded }: AddStatementCardProps) {
  const [accounts, setAccounts] = useState<EmailAccount[] | null>(null);
  const [accountId, setAccountId] = useRemembered('statements.addAccount', '', isText);
  const [senderId, setSenderId] = useRemembered('statements.addSender', '', isText);
  const [month, setMonth] = useState(() => monthKey(new Date()));
  const [paths, setPaths] = useState<string[]>([]);
  const [problems, setProblems] = useState<string[]>([]);
  const [adding, setAdding] = useState(false);
  const [months] = useState(() => monthChoices(new Date()));
  const [loadError, setLoadError] = useState('');

  useEffect(() => {
    commands.listAccounts().then(
      (list) => setAccounts(list.filter((a) => a.senders.length > 0)),
      (failure: unknown) => {
        const text = errorText(failure);
        showToast(text, 'error');
        setLoadError(text);
      },
    );
  }, []);

  const [addPaths] = useState(() => (more: string[]) => setPaths((list) => appendPaths(list, more)));
  const over = useWindowDrop(addPaths);

  // Without the accounts there is nothing to add to: the failure stays in
  // the card until the user closes it.
  if (loadError) {
    return (
      <Card title="Add statement" meta={CARD_META} className="add-card">
        <Alert kind="error">{loadError}</Alert>
        <div className="button-row">
          <button type="button" className="button" onClick={onClose}>
            Cancel
          </button>
        </div>
      </Card>
    );
  }
  if (accounts === null) {
    return (
      <Card title="Add statement" meta={CARD_META}>
        <Loading />
      </Card>
    );
  }
  if (accounts.length === 0) {
    return (
      <Card title="Add statement" meta={CARD_META}>
        <p>
          Add the institution on <PageLink page="sources" /> first: its parser reads the statement.
        </p>
      </Card>
    );
  }

  const account = accounts.find((a) => a.id === accountId) ?? accounts[0];
  const sender = account.senders.find((s) => s.id === senderId) ?? account.senders[0];
  const hasParser = !!sender.parserPlugin;

  const choose = async () => {
    try {
      const chosen = await dialogs.openDialog({ multiple: true, filters: [STATEMENT_FILTER] });
      if (chosen) addPaths(Array.isArray(chosen) ? chosen : [chosen]);
    } catch (failure) {
      showToast(errorText(failure), 'error');
    }
  };

  const add = async () => {
    setAdding(true);
    try {
      const sent = [...paths];
      const result = await commands.addStatements(account.id, sender.id, month, sent);
      const outcome = addOutcome(result, sent, senderLabel(sender), month);
      showToast(named(outcome.text, senderLabel(sender), ...sent.map(baseName)), outcome.problems.length > 0 ? 'error' : 'ok');
      onAdded();
      if (outcome.problems.length === 0) {
        onClose();
        return;
      }
      setProblems(outcome.problems);
      setPaths(outcome.failedPaths);
    } catch (failure) {
      showToast(errorText(failure), 'error');
    }
    setAdding(false);
  };

  return (
    <Card title="Add statement" meta={CARD_META} className="add-card">
      <div className="add-fields">
        {accounts.length > 1 && (
          <label className="field">
            <span>Mailbox</span>
            <Dropdown
              label="Mailbox"
              value={account.id}
              options={accounts.map((a) => ({ value: a.id, text: displayName(a) }))}
              onChange={setAccountId}
            />
          </label>
        )}
        <label className="field">
          <span>Institution</span>
          <Dropdown
            label="Institution"
            value={sender.id}
            options={account.senders.map((s) => ({ value: s.id, text: senderLabel(s) }))}
            onChange={setSenderId}
          />
        </label>
        <label className="field">
          <span>Month it arrived</span>
          <Dropdown
            label="Month it arrived"
            value={month}
            options={months.map((m) => ({ value: m, text: formatMonth(m) }))}
            onChange={setMonth}
          />
        </label>
      </div>
      <p className="muted small">
        The month the bank sent it, as this page lists statements. Its rows keep their own dates.{' '}
        {!hasParser && 'This institution has no parser linked yet, so the file is only saved.'}
        {sender.hasFilePassword && " Protected PDFs are opened with this institution's saved file password."}
      </p>
      <div className={over ? 'drop-zone over' : 'drop-zone'}>
        Drop PDF, CSV or Excel files here, or{' '}
        <button type="button" className="link-button" onClick={() => void choose()}>
          choose files…
        </button>
      </div>
      {paths.length > 0 && (
        <ul className="file-list">
          {paths.map((p) => (
            <li key={p}>
              <span title={p}>{baseName(p)}</span>
              <button
                type="button"
                className="button small remove-file"
                aria-label={`Remove ${baseName(p)}`}
                disabled={adding}
                onClick={() => setPaths(paths.filter((q) => q !== p))}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      {problems.length > 0 && (
        <div className="alert alert-error" role="alert">
          <ul className="problem-list">
            {problems.map((text, i) => (
              <li key={i}>{isolateNames(named(text, ...paths.map(baseName)))}</li>
            ))}
          </ul>
        </div>
      )}
      <div className="button-row">
        <button type="button" className="button" disabled={adding} onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="button primary"
          disabled={adding || paths.length === 0}
          onClick={() => void add()}
        >
          {addButtonLabel(adding, hasParser, paths.length)}
        </button>
      </div>
    </Card>
  );
}
