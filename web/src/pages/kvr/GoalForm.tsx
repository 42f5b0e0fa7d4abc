// Adds or edits a goal.
import { useState } from 'react';
import { Dropdown } from '../../frame/Dropdown';
import { CHART_PALETTE, colourOfValue, compactAmount, monthName, SHORT_MONTHS, valueOfColour } from './amountTexts';
import {
  checkGoal,
  deadlineWithMonth,
  deadlineWithYear,
  deadlineYears,
  goalStart,
  readDecimal,
  type Marks,
  hasMarks,
} from './forms';
import { useSave } from './FormHost';
import { FormField, FormSheet } from './KvrControls';
import { DEFAULT_GOAL_COLOUR_VALUE, type Goal } from './model';

const MONTH_OPTIONS = SHORT_MONTHS.map((text, i) => ({ value: String(i + 1).padStart(2, '0'), text }));

export function GoalForm(props: {
  existing?: Goal;
  linkedCount: number;
  autoCurrent: number;
  newId: () => number;
  onClose: () => void;
  onSave: (goal: Goal) => Promise<boolean>;
}) {
  const { existing, linkedCount } = props;
  const start = goalStart(existing);
  const [name, setName] = useState(start.name);
  const [target, setTarget] = useState(start.target);
  const [deadline, setDeadline] = useState<string | undefined>(start.deadline);
  const [notes, setNotes] = useState(start.notes);
  const [colorValue, setColorValue] = useState(existing?.colorValue ?? DEFAULT_GOAL_COLOUR_VALUE);
  const [marks, setMarks] = useState<Marks<'name' | 'target'>>({});
  const [saving, save] = useSave(props.onSave, props.onClose);
  const current = linkedCount > 0 ? props.autoCurrent : (existing?.current ?? 0);
  const now = new Date();
  const [year, month] = deadline ? deadline.split('-') : [undefined, undefined];
  const targetNumber = readDecimal(target) ?? 0;
  const chosenColour = colourOfValue(colorValue, '#039BE5');

  const onSave = () => {
    const found = checkGoal(name, target);
    setMarks(found);
    if (hasMarks(found)) return;
    void save({
      id: existing?.id ?? props.newId(),
      name: name.trim(),
      target: targetNumber,
      current,
      deadline,
      description: notes === '' ? undefined : notes,
      colorValue,
      color: chosenColour,
    });
  };

  return (
    <FormSheet
      title={existing ? 'Edit Goal' : 'New Goal'}
      onClose={props.onClose}
      onSave={onSave}
      saveLabel={existing ? 'Save Changes' : 'Add Goal'}
      saving={saving}
    >
      <FormField label="Goal Name *" error={marks.name}>
        <input className="kvr-input" data-autofocus placeholder="e.g. Emergency Fund" value={name} onChange={(e) => setName(e.target.value)} />
      </FormField>
      <FormField label="Deadline" hint={deadline ? monthName(deadline) : 'No deadline'}>
        <div className="kvr-inline">
          <Dropdown
            value={month ?? null}
            options={MONTH_OPTIONS}
            placeholder="Month"
            label="Deadline month"
            onChange={(m) => setDeadline(deadlineWithMonth(deadline, m, now))}
          />
          <Dropdown
            value={year ?? null}
            options={deadlineYears(now).map((y) => ({ value: y, text: y }))}
            placeholder="Year"
            label="Deadline year"
            onChange={(y) => setDeadline(deadlineWithYear(deadline, y, now))}
          />
          {deadline && (
            <button type="button" className="button small" onClick={() => setDeadline(undefined)}>
              Clear
            </button>
          )}
        </div>
      </FormField>
      <div className="kvr-pair">
        <FormField label="Target Amount *" error={marks.target} hint={targetNumber > 0 ? compactAmount(targetNumber) : undefined}>
          <input className="kvr-input mono" inputMode="decimal" placeholder="0" value={target} onChange={(e) => setTarget(e.target.value)} />
        </FormField>
        <FormField
          label="Current Amount"
          hint={
            linkedCount > 0
              ? `From ${linkedCount} linked asset${linkedCount === 1 ? '' : 's'} this month`
              : 'Set by linking assets to this goal'
          }
        >
          <input className="kvr-input mono" disabled value={compactAmount(current)} />
        </FormField>
      </div>
      <FormField label="Notes">
        <textarea className="kvr-input" rows={2} placeholder="Optional notes…" value={notes} onChange={(e) => setNotes(e.target.value)} />
      </FormField>
      <div className="kvr-section">COLOUR</div>
      <div className="kvr-swatches" role="radiogroup" aria-label="Colour">
        {CHART_PALETTE.map((c) => (
          <button
            key={c}
            type="button"
            role="radio"
            aria-checked={c.toUpperCase() === chosenColour}
            aria-label={c}
            title={c}
            className={c.toUpperCase() === chosenColour ? 'kvr-swatch chosen' : 'kvr-swatch'}
            style={{ background: c }}
            onClick={() => setColorValue(valueOfColour(c))}
          />
        ))}
      </div>
    </FormSheet>
  );
}
