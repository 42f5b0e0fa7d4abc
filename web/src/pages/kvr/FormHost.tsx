// Opens the form a screen asked for, gives it what it needs from the data of
// the moment, and turns its record into the edit that saves it.
import { useState } from 'react';
import { AccountForm, TransferForm } from './AccountForms';
import { CopyMonthForm } from './CopyMonthForm';
import { copyMonth, entriesOf, saveAccount, saveFlowEntry, saveGoal, saveNwEntry, saveRule } from './edits';
import { EntryForm } from './EntryForm';
import { GoalForm } from './GoalForm';
import { linkedEntries } from './goals';
import { newEntryId, type FlowEntry, type NwEntry } from './model';
import type { FormSpec, ScreenContext } from './screenContext';

// A form's save: "Saving…" while it runs, and the form closes only when the
// save answered true.
export function useSave<A extends unknown[]>(save: (...args: A) => Promise<boolean>, onClose: () => void) {
  const [saving, setSaving] = useState(false);
  const run = async (...args: A) => {
    if (saving) return;
    setSaving(true);
    let ok = false;
    try {
      ok = await save(...args);
    } finally {
      setSaving(false);
    }
    if (ok) onClose();
  };
  return [saving, run] as const;
}

export function FormHost({ form, ctx, onClose }: { form: FormSpec; ctx: ScreenContext; onClose: () => void }) {
  const { data, months, monthIdx, apply } = ctx;
  const newId = () => newEntryId(data);
  const month = months[monthIdx];
  switch (form.k) {
    case 'entry': {
      const categories = [...new Set(entriesOf(data, form.kind).map((e) => e.category).filter((c) => c !== ''))].sort();
      return (
        <EntryForm
          kind={form.kind}
          existing={form.existing}
          initial={form.initial ?? { monthYear: month }}
          categories={categories}
          goals={data.goals}
          months={months}
          newId={newId}
          onClose={onClose}
          onSave={(record) =>
            apply(
              form.kind === 'networth'
                ? saveNwEntry(data, record as NwEntry, form.existing as NwEntry | undefined)
                : saveFlowEntry(data, form.kind, record as FlowEntry, form.existing as FlowEntry | undefined),
            )
          }
        />
      );
    }
    case 'copy':
      return (
        <CopyMonthForm
          months={months}
          monthIdx={monthIdx}
          count={(m) => entriesOf(data, form.kind).filter((e) => e.monthYear === m).length}
          onClose={onClose}
          onCopy={(from, to) => apply(copyMonth(data, form.kind, from, to))}
        />
      );
    case 'goal': {
      const linked = form.existing ? linkedEntries(form.existing, data.nwItems.filter((e) => e.monthYear === month)) : [];
      return (
        <GoalForm
          existing={form.existing}
          linkedCount={linked.length}
          autoCurrent={linked.reduce((a, e) => a + e.amount, 0)}
          newId={newId}
          onClose={onClose}
          onSave={(goal) => apply(saveGoal(data, goal, form.existing))}
        />
      );
    }
    case 'account':
      return (
        <AccountForm
          existing={form.existing}
          newId={newId}
          onClose={onClose}
          onSave={(account) => apply(saveAccount(data, account, form.existing))}
        />
      );
    case 'rule':
      return (
        <TransferForm
          existing={form.existing}
          accounts={data.accounts}
          newId={newId}
          onClose={onClose}
          onSave={(rule) => apply(saveRule(data, rule, form.existing))}
        />
      );
  }
}
