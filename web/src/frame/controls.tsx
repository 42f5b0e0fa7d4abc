// The shared controls every page builds its screens from. Every text given to
// them is rendered as text.
import { useId, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { choiceKey, type ChoiceKind } from './choiceKeys';

export function PageHeader(props: { eyebrow?: string; title: string; subtitle?: ReactNode; actions?: ReactNode }) {
  return (
    <header className="page-header">
      <div className="page-header-text">
        {props.eyebrow && <div className="eyebrow">{props.eyebrow}</div>}
        <h1 tabIndex={-1}>{props.title}</h1>
        {props.subtitle && <p className="subtitle">{props.subtitle}</p>}
      </div>
      {props.actions && <div className="page-header-actions">{props.actions}</div>}
    </header>
  );
}

export function Card(props: { title?: ReactNode; meta?: ReactNode; className?: string; children?: ReactNode }) {
  return (
    <section className={props.className ? `card ${props.className}` : 'card'}>
      {(props.title || props.meta) && (
        <div className="card-head">
          {props.title && <h2>{props.title}</h2>}
          {props.meta && <span className="card-meta">{props.meta}</span>}
        </div>
      )}
      {props.children}
    </section>
  );
}

// What every page shows where its data has not come yet, in place of the
// texts of an empty or unset state, which would say something false until
// the answer arrives: a block of its own, or inline within a line.
export const LOADING_TEXT = 'Loading…';

export function Loading(props: { inline?: boolean }) {
  return props.inline ? (
    <span className="muted loading">{LOADING_TEXT}</span>
  ) : (
    <p className="muted loading">{LOADING_TEXT}</p>
  );
}

// A null value has not come yet: the tile shows the loading form, and no note.
export function StatTile(props: { label: string; value: ReactNode | null; note?: ReactNode }) {
  const loading = props.value === null;
  return (
    <div className="stat-tile">
      <div className="stat-label">{props.label}</div>
      <div className="stat-value">{loading ? <Loading inline /> : props.value}</div>
      {!loading && props.note && <div className="stat-note">{props.note}</div>}
    </div>
  );
}

export type ChipStatus =
  | 'read'
  | 'arrived'
  | 'missing'
  | 'failed'
  | 'expected'
  | 'replaced'
  | 'new'
  | 'updated'
  | 'unchanged';

const CHIP_TEXT: Record<ChipStatus, string> = {
  read: 'Read',
  arrived: 'Arrived',
  missing: 'Missing',
  failed: 'Failed',
  expected: 'Expected',
  replaced: 'Replaced',
  new: 'New',
  updated: 'Updated',
  unchanged: 'Unchanged',
};

export function StatusChip(props: { status: ChipStatus; tooltip?: string; children?: ReactNode }) {
  return (
    <span className={`chip chip-${props.status}`} title={props.tooltip}>
      {props.children ?? CHIP_TEXT[props.status]}
    </span>
  );
}

// Tabs and pills are both a row of single-choice buttons; they differ in
// their look and in how they are announced. Either row is one Tab stop (the
// chosen button); the arrow keys move the choice and the focus along it.
function ChoiceRow<T extends string>(props: {
  label: string;
  choices: readonly { value: T; text: string }[];
  value: T;
  onChange: (value: T) => void;
  kind: ChoiceKind;
  ids?: (value: T) => { tab: string; panel: string };
}) {
  const tab = props.kind === 'tab';
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const chosen = props.choices.findIndex((c) => c.value === props.value);
  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const target = choiceKey(props.kind, event.key, index, props.choices.length);
    if (target === null) return;
    event.preventDefault();
    buttons.current[target]?.focus();
    props.onChange(props.choices[target].value);
  };
  return (
    <div className={tab ? 'tabs' : 'pills'} role={tab ? 'tablist' : 'radiogroup'} aria-label={props.label}>
      {props.choices.map((choice, index) => {
        const active = choice.value === props.value;
        const ids = props.ids?.(choice.value);
        return (
          <button
            key={choice.value}
            ref={(b) => {
              buttons.current[index] = b;
            }}
            type="button"
            id={ids?.tab}
            role={tab ? 'tab' : 'radio'}
            aria-selected={tab ? active : undefined}
            aria-checked={tab ? undefined : active}
            aria-controls={active ? ids?.panel : undefined}
            tabIndex={active || (chosen < 0 && index === 0) ? 0 : -1}
            className={active ? `${props.kind} active` : props.kind}
            onClick={() => props.onChange(choice.value)}
            onKeyDown={(e) => onKeyDown(e, index)}
          >
            {choice.text}
          </button>
        );
      })}
    </div>
  );
}

// The tab row and, below it, the chosen tab's panel (the children), which
// the tab labels. Only the chosen tab's content is given, so only it is built.
export function Tabs<T extends string>(props: {
  label: string;
  tabs: readonly { id: T; text: string }[];
  value: T;
  onChange: (id: T) => void;
  children?: ReactNode;
}) {
  const base = useId();
  const ids = (id: T) => ({ tab: `${base}-tab-${id}`, panel: `${base}-panel-${id}` });
  const choices = props.tabs.map((t) => ({ value: t.id, text: t.text }));
  return (
    <>
      <ChoiceRow label={props.label} choices={choices} value={props.value} onChange={props.onChange} kind="tab" ids={ids} />
      <div className="tab-panel" role="tabpanel" id={ids(props.value).panel} aria-labelledby={ids(props.value).tab} tabIndex={0}>
        {props.children}
      </div>
    </>
  );
}

export function Pills<T extends string>(props: {
  label: string;
  options: readonly { value: T; text: string }[];
  value: T;
  onChange: (value: T) => void;
}) {
  return <ChoiceRow label={props.label} choices={props.options} value={props.value} onChange={props.onChange} kind="pill" />;
}

// A plain table with one heading row; an empty heading leaves its cell blank.
// With `stickyEnd` the last column (a row's status or actions, its cells
// marked "sticky-end" too) stays in view while the table scrolls sideways.
// Text a screen reader reads that takes no room on the screen: the name of
// a column that holds only buttons, say.
export const HiddenText = (props: { children: ReactNode }) => <span className="visually-hidden">{props.children}</span>;

export function PlainTable(props: { head: string[]; stickyEnd?: boolean; children: ReactNode }) {
  const last = props.head.length - 1;
  return (
    <table className="plain-table">
      <thead>
        <tr>
          {props.head.map((h, i) => (
            <th key={i} className={props.stickyEnd && i === last ? 'sticky-end' : undefined}>
              {h || <HiddenText>Actions</HiddenText>}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>{props.children}</tbody>
    </table>
  );
}
