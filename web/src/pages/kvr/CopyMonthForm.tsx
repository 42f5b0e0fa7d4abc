// Copies every entry of one month of a table into another month.
import { useState } from 'react';
import { Dropdown } from '../../frame/Dropdown';
import { monthName } from './amountTexts';
import { copyMonthInfo, copyMonthStart, countText } from './forms';
import { useSave } from './FormHost';
import { FormField, FormSheet } from './KvrControls';

export function CopyMonthForm(props: {
  months: string[];
  monthIdx: number;
  count: (month: string) => number;
  onClose: () => void;
  onCopy: (from: string, to: string) => Promise<boolean>;
}) {
  const start = copyMonthStart(props.months, props.monthIdx);
  const [from, setFrom] = useState(start.from);
  const [to, setTo] = useState(start.to);
  const [saving, copy] = useSave(props.onCopy, props.onClose);
  const n = props.count(from);
  const info = copyMonthInfo(from, to, n, props.count(to));
  const possible = n > 0 && from !== to;
  const options = props.months.map((m) => ({ value: m, text: monthName(m) }));
  return (
    <FormSheet
      title="Copy Month"
      onClose={props.onClose}
      onSave={() => {
        if (possible) void copy(from, to);
      }}
      saveLabel={possible ? `Copy ${countText(n)}` : 'Copy'}
      saving={saving}
    >
      <p className="muted">Copy all entries from one month to another.</p>
      <div className="kvr-pair">
        <FormField label="From month">
          <Dropdown value={from} options={options} label="From month" onChange={setFrom} />
        </FormField>
        <FormField label="To month">
          <Dropdown value={to} options={options} label="To month" onChange={setTo} />
        </FormField>
      </div>
      <p className={`kvr-info ${info.tone}`} role="status">
        {info.text}
      </p>
    </FormSheet>
  );
}
