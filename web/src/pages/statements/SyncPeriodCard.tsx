import { useState } from 'react';
import { Card } from '../../frame/controls';
import { Dropdown } from '../../frame/Dropdown';
import { formatMonth, monthKey } from '../../frame/formats';
import { checkedPref, writePref } from '../../frame/prefs';
import { isMonth, monthChoices, monthsBefore, periodButtonLabel, periodValid } from './overview';

export interface SyncPeriodCardProps {
  onClose: () => void;
  onSync: (from: string, to: string) => void;
}

export function SyncPeriodCard({ onClose, onSync }: SyncPeriodCardProps) {
  const [months] = useState(() => monthChoices(new Date()));
  // A stored month that has left the choices counts as none.
  const [from, setFrom] = useState(() => {
    const stored = checkedPref('statements.syncFrom', '', isMonth);
    return months.includes(stored) ? stored : monthsBefore(new Date(), 2);
  });
  const [to, setTo] = useState(() => monthKey(new Date()));
  const options = months.map((m) => ({ value: m, text: formatMonth(m) }));
  const valid = periodValid(from, to);

  return (
    <Card title="Sync a past period" meta="Fetch, read and classify the statements that arrived in these months">
      <div className="add-fields">
        <label className="field">
          <span>From</span>
          <Dropdown label="From month" value={from} options={options} onChange={setFrom} />
        </label>
        <label className="field">
          <span>To</span>
          <Dropdown label="To month" value={to} options={options} onChange={setTo} />
        </label>
      </div>
      {!valid && (
        <p className="field-error" role="alert">
          From must be before To.
        </p>
      )}
      <div className="button-row">
        <button type="button" className="button" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="button primary"
          disabled={!valid}
          onClick={() => {
            writePref('statements.syncFrom', from);
            onSync(from, to);
          }}
        >
          {periodButtonLabel(from, to)}
        </button>
      </div>
    </Card>
  );
}
