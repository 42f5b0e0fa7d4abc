// Adds or edits one net-worth, income or expense entry.
import { useState } from 'react';
import { Dropdown, type DropdownOption } from '../../frame/Dropdown';
import { monthKey } from '../../frame/formats';
import { compactAmount, goalByName, shortMonth } from './amountTexts';
import type { EntryKind } from './edits';
import { KIND_LABEL, KIND_TYPES } from './entryList';
import { checkEntry, hasMarks, numberText, readDecimal, type Marks } from './forms';
import { useSave } from './FormHost';
import { FormField, FormSheet } from './KvrControls';
import { isProgramRowId, type FlowEntry, type Goal, type NwEntry } from './model';
import type { EntryInitial } from './screenContext';

// Said beside Save when the form edits a row that the export writes.
export const PROGRAM_ROW_NOTE =
  'This is a program row: the next export writes it again from your statements and rules, undoing this edit. For a lasting change, edit the rules that classify its statement (Rules), or the statement file.';

const ADD_CATEGORY = '\u0000add';

const monthOption = (m: string): DropdownOption<string> => {
  const text = `${shortMonth(m)} ${m.split('-')[0]}`;
  return { value: m, text };
};

export function EntryForm(props: {
  kind: EntryKind;
  existing?: NwEntry | FlowEntry;
  initial: EntryInitial;
  categories: string[];
  goals: Goal[];
  months: string[];
  newId: () => number;
  onClose: () => void;
  onSave: (record: NwEntry | FlowEntry) => Promise<boolean>;
}) {
  const { kind, existing, initial } = props;
  const nw = existing as NwEntry | undefined;
  const [type, setType] = useState(existing?.type ?? initial.type ?? KIND_TYPES[kind][0]);
  const [category, setCategory] = useState(existing?.category ?? initial.category ?? '');
  const [description, setDescription] = useState(existing?.description ?? '');
  const [amount, setAmount] = useState(numberText(existing?.amount));
  const [month, setMonth] = useState(existing?.monthYear ?? initial.monthYear ?? monthKey(new Date()));
  const [emergency, setEmergency] = useState(nw?.isEmergencyFund ?? false);
  const [goal, setGoal] = useState<string | undefined>(nw?.goal);
  const [adding, setAdding] = useState(false);
  const [newCategory, setNewCategory] = useState('');
  const [marks, setMarks] = useState<Marks<'category' | 'description' | 'amount' | 'monthYear'>>({});
  const [saving, save] = useSave(props.onSave, props.onClose);

  const canonicalGoal = goalByName(goal, props.goals)?.name ?? (goal?.trim() || undefined);

  const categoryOptions: DropdownOption<string>[] = [
    ...(category !== '' && !props.categories.includes(category) ? [category] : []),
    ...props.categories,
  ].map((c) => ({ value: c, text: c }));
  categoryOptions.push({ value: ADD_CATEGORY, text: 'Add category', label: '+ Add category' });

  const monthOptions = [...(props.months.includes(month) ? [] : [month]), ...props.months].map(monthOption);

  const goalOptions: DropdownOption<string | null>[] = [
    { value: null, text: 'None' },
    ...props.goals.map((g) => ({ value: g.name, text: g.name })),
  ];
  if (canonicalGoal !== undefined && !goalByName(goal, props.goals))
    goalOptions.push({ value: canonicalGoal, text: `${canonicalGoal} (not a goal yet)` });

  const takeNewCategory = () => {
    const t = newCategory.trim();
    if (t === '') return;
    setCategory(t);
    setMarks((m) => ({ ...m, category: undefined }));
    setNewCategory('');
    setAdding(false);
  };

  const onSave = () => {
    const found = checkEntry({ category, description, amount, monthYear: month });
    setMarks(found);
    if (hasMarks(found)) return;
    const base = {
      id: existing?.id ?? props.newId(),
      type,
      category,
      description,
      amount: readDecimal(amount)!,
      monthYear: month,
    };
    void save(kind === 'networth' ? { ...base, isEmergencyFund: emergency, ...(canonicalGoal ? { goal: canonicalGoal } : {}) } : base);
  };

  const label = KIND_LABEL[kind];
  return (
    <FormSheet
      title={`${existing ? 'Edit' : 'Add'} ${label}`}
      onClose={props.onClose}
      onSave={onSave}
      saveLabel={existing ? 'Save Changes' : 'Add Entry'}
      saving={saving}
      saveNote={existing && isProgramRowId(existing.id) ? PROGRAM_ROW_NOTE : undefined}
    >
      <div className="kvr-section">TYPE</div>
      <div className="kvr-type-row" role="radiogroup" aria-label="Type">
        {KIND_TYPES[kind].map((t) => (
          <button
            key={t}
            type="button"
            role="radio"
            aria-checked={t === type}
            className={t === type ? 'kvr-type active' : 'kvr-type'}
            onClick={() => setType(t)}
            data-autofocus={t === type ? true : undefined}
          >
            {t}
          </button>
        ))}
      </div>
      <div className="kvr-section">DETAILS</div>
      {adding ? (
        <FormField label="New category">
          <div className="kvr-inline">
            <input
              className="kvr-input"
              autoFocus
              value={newCategory}
              onChange={(e) => setNewCategory(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  takeNewCategory();
                }
              }}
            />
            <button type="button" className="button small" aria-label="Use this category" title="Use this category" onClick={takeNewCategory}>
              ✓
            </button>
            <button type="button" className="button small" aria-label="Cancel new category" title="Cancel" onClick={() => setAdding(false)}>
              ×
            </button>
          </div>
        </FormField>
      ) : (
        <FormField label="Category *" error={marks.category}>
          <Dropdown
            value={category === '' ? null : category}
            options={categoryOptions}
            placeholder="Select category"
            label="Category"
            onChange={(v) => {
              if (v === ADD_CATEGORY) {
                setAdding(true);
                return;
              }
              setCategory(v);
              setMarks((m) => ({ ...m, category: undefined }));
            }}
          />
        </FormField>
      )}
      <FormField label="Description *" error={marks.description}>
        <input className="kvr-input" placeholder="Short description" value={description} onChange={(e) => setDescription(e.target.value)} />
      </FormField>
      <div className="kvr-pair">
        <FormField
          label="Amount *"
          error={marks.amount}
          hint={(readDecimal(amount) ?? 0) > 0 ? compactAmount(readDecimal(amount)!) : undefined}
        >
          <input className="kvr-input mono" inputMode="decimal" placeholder="0" value={amount} onChange={(e) => setAmount(e.target.value)} />
        </FormField>
        <FormField label="Month" error={marks.monthYear}>
          <Dropdown value={month} options={monthOptions} label="Month" onChange={setMonth} />
        </FormField>
      </div>
      {kind === 'networth' && type === 'Asset' && (
        <>
          <div className="kvr-section">OPTIONS</div>
          <label className="kvr-check">
            <input type="checkbox" checked={emergency} onChange={(e) => setEmergency(e.target.checked)} />
            {' Include in Emergency Fund'}
          </label>
          <FormField label="Link to Goal">
            <Dropdown
              value={canonicalGoal ?? null}
              options={goalOptions}
              label="Link to Goal"
              onChange={(v) => setGoal(v ?? undefined)}
            />
          </FormField>
        </>
      )}
    </FormSheet>
  );
}
