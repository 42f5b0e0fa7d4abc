// One e-mail account: its head, the connection test, and the institutions
// watched on it.
import { useEffect, useRef } from 'react';
import { PlainTable, StatusChip } from '../../frame/controls';
import { Icon } from '../../frame/icons';
import { TableScroll } from '../../frame/TableScroll';
import type { EmailAccount, PluginFileInfo, WatchedSender } from '../../frame/records';
import { displayName } from '../../frame/sync';
import type { TestStatus } from './accountForm';
import { GMAIL_ALL_MAIL, addressMark, parserLabel, senderAddressProblem, showsGmailHint } from './sourcesTexts';

const HEAD = ['Institution', 'Sender', 'Subject filter', 'Parser', 'PDF password', ''];

function EnvelopeIcon() {
  return (
    <Icon className="envelope-icon">
      <rect x="3" y="6" width="18" height="12" />
      <polyline points="3 7 12 13 21 7" />
    </Icon>
  );
}

function TestLine({ status }: { status: TestStatus | undefined }) {
  if (!status || status.state === 'idle') return null;
  if (status.state === 'running') return <p className="muted">Testing…</p>;
  if (status.state === 'ok') return <p className="text-ok">Connection OK · {status.count} messages</p>;
  return <p className="text-error">{status.text}</p>;
}

// An address may break after its "@" before it breaks anywhere else.
function AddressText({ address }: { address: string }) {
  const at = address.indexOf('@');
  if (at <= 0) return <>{address}</>;
  return (
    <>
      {address.slice(0, at + 1)}
      <wbr />
      {address.slice(at + 1)}
    </>
  );
}

function SenderRow(props: {
  sender: WatchedSender;
  parsers: PluginFileInfo[];
  onEdit: () => void;
  onRemove: () => void;
  onOpenParser: (fileName: string) => void;
}) {
  const { sender } = props;
  const problem = senderAddressProblem(sender.address);
  return (
    <tr>
      <td>{sender.institution ? <span className="cell-text">{sender.institution}</span> : <span className="muted">—</span>}</td>
      <td>
        <span className="mono small cell-text">
          <AddressText address={sender.address} />
        </span>
        {problem && <div className="small text-error">{addressMark(problem)}</div>}
      </td>
      <td>
        {sender.subjectContains ? <span className="cell-text">{sender.subjectContains}</span> : <span className="muted">any</span>}
      </td>
      <td>
        {sender.parserPlugin ? (
          <button type="button" className="link-button" onClick={() => props.onOpenParser(sender.parserPlugin!)}>
            <span className="cell-text">{parserLabel(sender.parserPlugin, props.parsers)}</span>
          </button>
        ) : (
          <span className="text-warning">none: files are only saved</span>
        )}
      </td>
      <td>{sender.hasFilePassword ? <StatusChip status="read">Saved</StatusChip> : <span className="muted">none</span>}</td>
      <td className="row-actions sticky-end">
        <button type="button" className="link-button" onClick={props.onEdit}>
          Edit
        </button>
        <button type="button" className="link-button danger-link" onClick={props.onRemove}>
          Remove
        </button>
      </td>
    </tr>
  );
}

export function AccountCard(props: {
  account: EmailAccount;
  parsers: PluginFileInfo[];
  test: TestStatus | undefined;
  onTest: () => void;
  onEdit: () => void;
  onRemove: () => void;
  onEditSender: (sender: WatchedSender | null) => void;
  onRemoveSender: (sender: WatchedSender) => void;
  onOpenParser: (fileName: string) => void;
  // brought into view and focused once, when another page sent the user here
  focused?: boolean;
}) {
  const { account } = props;
  const card = useRef<HTMLElement>(null);
  useEffect(() => {
    if (!props.focused) return;
    card.current?.scrollIntoView({ block: 'start' });
    card.current?.focus({ preventScroll: true });
  }, [props.focused]);
  return (
    <section
      ref={card}
      className={props.focused ? 'card account-card focused' : 'card account-card'}
      tabIndex={props.focused ? -1 : undefined}
    >
      <div className="account-head">
        <EnvelopeIcon />
        <div className="account-title">
          <h2>
            {displayName(account)}
            {!account.enabled && (
              <>
                {' '}
                <StatusChip status="expected">Paused</StatusChip>
              </>
            )}
          </h2>
          <p className="muted">
            {account.email} · mailbox <span className="mono">{account.mailbox}</span>
          </p>
        </div>
      </div>
      <TestLine status={props.test} />
      {showsGmailHint(account) && (
        <p className="text-warning">
          Gmail: <span className="mono">{account.mailbox}</span> misses archived statements. Use{' '}
          <span className="mono">{GMAIL_ALL_MAIL}</span> (Edit account → Mailbox).
        </p>
      )}
      <div className="button-row">
        <button type="button" className="button" disabled={props.test?.state === 'running'} onClick={props.onTest}>
          Test connection
        </button>
        <button type="button" className="button" onClick={props.onEdit}>
          Edit account
        </button>
        <button type="button" className="button danger" onClick={props.onRemove}>
          Remove
        </button>
      </div>
      {account.senders.length > 0 && (
        <TableScroll keepsEnd>
          <PlainTable head={HEAD} stickyEnd>
            {account.senders.map((sender) => (
              <SenderRow
                key={sender.id}
                sender={sender}
                parsers={props.parsers}
                onEdit={() => props.onEditSender(sender)}
                onRemove={() => props.onRemoveSender(sender)}
                onOpenParser={props.onOpenParser}
              />
            ))}
          </PlainTable>
        </TableScroll>
      )}
      <div>
        <button type="button" className="link-button" onClick={() => props.onEditSender(null)}>
          + Add institution
        </button>
      </div>
    </section>
  );
}
