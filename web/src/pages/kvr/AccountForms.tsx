// Adds or edits an account or an auto-transfer rule.
import { useState } from 'react';
import { Dropdown } from '../../frame/Dropdown';
import {
  accountFrom,
  accountStart,
  checkAccount,
  checkRule,
  ruleFrom,
  ruleStart,
  type AccountField,
  type AccountInputs,
  type Marks,
  type RuleInputs,
  hasMarks,
} from './forms';
import { useSave } from './FormHost';
import { FormField, FormSheet } from './KvrControls';
import type { Account, TransferRule } from './model';

export function AccountForm(props: {
  existing?: Account;
  newId: () => number;
  onClose: () => void;
  onSave: (account: Account) => Promise<boolean>;
}) {
  const { existing } = props;
  const [inputs, setInputs] = useState<AccountInputs>(() => accountStart(existing));
  const [marks, setMarks] = useState<Marks<AccountField>>({});
  const [saving, save] = useSave(props.onSave, props.onClose);
  const field = (key: keyof AccountInputs) => ({
    value: inputs[key],
    onChange: (e: React.ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => setInputs({ ...inputs, [key]: e.target.value }),
  });
  const onSave = () => {
    const found = checkAccount(inputs);
    setMarks(found);
    if (hasMarks(found)) return;
    void save(accountFrom(inputs, existing?.id ?? props.newId()));
  };
  return (
    <FormSheet
      title={existing ? 'Edit Account' : 'New Account'}
      onClose={props.onClose}
      onSave={onSave}
      saveLabel={existing ? 'Save Changes' : 'Add Account'}
      saving={saving}
    >
      <FormField label="Account Name *" error={marks.name}>
        <input className="kvr-input" data-autofocus placeholder="e.g. SBI - Savings" {...field('name')} />
      </FormField>
      <FormField label="Balance" error={marks.balance}>
        <input className="kvr-input mono" inputMode="decimal" placeholder="0" {...field('balance')} />
      </FormField>
      <FormField label="Note">
        <input className="kvr-input" placeholder="Optional" {...field('note')} />
      </FormField>
      <div className="kvr-pair">
        <FormField label="Start Date" error={marks.startDate}>
          <input className="kvr-input mono" placeholder="YYYY-MM-DD" {...field('startDate')} />
        </FormField>
        <FormField label="End Date" error={marks.stopDate}>
          <input className="kvr-input mono" placeholder="YYYY-MM-DD" {...field('stopDate')} />
        </FormField>
      </div>
      <FormField label="Interest Rate (% p.a.)" error={marks.interestRate}>
        <input className="kvr-input mono" inputMode="decimal" placeholder="0.00" {...field('interestRate')} />
      </FormField>
      <FormField label="Nominee">
        <input className="kvr-input" placeholder="Optional" {...field('nominee')} />
      </FormField>
      <FormField label="Comments">
        <textarea className="kvr-input" rows={2} placeholder="Optional notes…" {...field('comments')} />
      </FormField>
    </FormSheet>
  );
}

export function TransferForm(props: {
  existing?: TransferRule;
  accounts: Account[];
  newId: () => number;
  onClose: () => void;
  onSave: (rule: TransferRule) => Promise<boolean>;
}) {
  const { existing } = props;
  const [inputs, setInputs] = useState<RuleInputs>(() => ruleStart(existing));
  const [marks, setMarks] = useState<Marks<'from' | 'to' | 'amount' | 'day'>>({});
  const [saving, save] = useSave(props.onSave, props.onClose);
  const options = props.accounts.map((a) => ({ value: a.id, text: a.name }));
  const onSave = () => {
    const found = checkRule(inputs);
    setMarks(found);
    if (hasMarks(found)) return;
    void save(ruleFrom(inputs, existing?.id ?? props.newId()));
  };
  return (
    <FormSheet
      title={existing ? 'Edit Transfer' : 'New Transfer'}
      onClose={props.onClose}
      onSave={onSave}
      saveLabel={existing ? 'Save Changes' : 'Add Transfer'}
      saving={saving}
    >
      <FormField label="From Account *" error={marks.from}>
        <Dropdown value={inputs.from} options={options} placeholder="Select" label="From Account" onChange={(v) => setInputs({ ...inputs, from: v })} />
      </FormField>
      <FormField label="To Account *" error={marks.to}>
        <Dropdown value={inputs.to} options={options} placeholder="Select" label="To Account" onChange={(v) => setInputs({ ...inputs, to: v })} />
      </FormField>
      <div className="kvr-pair">
        <FormField label="Amount *" error={marks.amount}>
          <input
            className="kvr-input mono"
            inputMode="decimal"
            placeholder="0"
            value={inputs.amount}
            onChange={(e) => setInputs({ ...inputs, amount: e.target.value })}
          />
        </FormField>
        <FormField label="Day of Month *" error={marks.day}>
          <input
            className="kvr-input mono"
            inputMode="numeric"
            placeholder="1-31"
            value={inputs.day}
            onChange={(e) => setInputs({ ...inputs, day: e.target.value })}
          />
        </FormField>
      </div>
      <FormField label="Note">
        <input className="kvr-input" placeholder="Optional" value={inputs.note} onChange={(e) => setInputs({ ...inputs, note: e.target.value })} />
      </FormField>
    </FormSheet>
  );
}
