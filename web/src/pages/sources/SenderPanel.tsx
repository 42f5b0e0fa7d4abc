// The side panel beside the account list: where the institution stands in
// the five steps, and the institution editor under them.
import { Card } from '../../frame/controls';
import type { WatchedSender } from '../../frame/records';
import { SenderEditor } from './SenderEditor';
import { senderName } from './sourcesTexts';

const STEPS = ['Mailbox', 'Sender', 'Subject filter', 'PDF password', 'Parser'];

export function SenderPanel(props: {
  accountId: string;
  accountName: string;
  stored: WatchedSender | null;
  focusParser?: boolean;
  onCancel: () => void;
  onSaved: () => void;
}) {
  const title = props.stored ? `Edit ${senderName(props.stored)}` : 'Add institution';
  return (
    <aside className="sender-panel">
      <Card title={title}>
        <ol className="step-list">
          {STEPS.map((step, i) => (
            <li key={step} className={i === 0 ? 'done' : undefined}>
              <span className="step-number" aria-hidden="true">
                {i + 1}
              </span>
              <span>
                {step}
                {i === 0 && <span className="muted"> · {props.accountName}</span>}
              </span>
            </li>
          ))}
        </ol>
        <SenderEditor
          accountId={props.accountId}
          stored={props.stored}
          focusParser={props.focusParser}
          onCancel={props.onCancel}
          onSaved={props.onSaved}
        />
      </Card>
    </aside>
  );
}
