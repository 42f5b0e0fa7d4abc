// The small controls the Kavero screens share. Kavero's cells reach them as
// props and are rendered as text only.
import { useEffect, useId, useRef, type ReactNode } from 'react';
import { compactAmount, monthName, tint, toneText } from './amountTexts';
import type { NwEntry } from './model';

const FOCUSABLE = 'button:not(:disabled), input:not(:disabled), textarea:not(:disabled), [tabindex="0"]';

// Tab and Shift+Tab go round the sheet's controls rather than out to the page
// behind it.
function keepFocusInside(box: HTMLElement, e: React.KeyboardEvent) {
  const all = [...box.querySelectorAll<HTMLElement>(FOCUSABLE)];
  if (all.length === 0) return;
  const first = all[0];
  const last = all[all.length - 1];
  const active = document.activeElement;
  if (e.shiftKey && (active === first || active === box)) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && active === last) {
    e.preventDefault();
    first.focus();
  }
}

// A bottom sheet over a dimmed backdrop; Escape, "×" and a press on the
// backdrop itself close it. The focus moves into it and returns on close.
function Sheet(props: { title: string; onClose: () => void; className: string; children: ReactNode; foot?: ReactNode }) {
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);
  const { onClose } = props;
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const first = box.current?.querySelector<HTMLElement>('[data-autofocus]') ?? box.current;
    first?.focus();
    return () => before?.focus?.();
  }, []);
  return (
    <div
      className="kvr-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={box}
        className={`kvr-sheet ${props.className}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={(e) => {
          // An open drop-down takes its own Escape first.
          if (e.key === 'Escape' && !e.defaultPrevented) {
            e.stopPropagation();
            onClose();
          }
          if (e.key === 'Tab' && box.current) keepFocusInside(box.current, e);
        }}
      >
        <div className="kvr-sheet-grip" aria-hidden="true" />
        <div className="kvr-sheet-head">
          <h2 id={titleId}>{props.title}</h2>
          <button type="button" className="kvr-icon-button" aria-label="Close" title="Close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="kvr-sheet-body">{props.children}</div>
        {props.foot}
      </div>
    </div>
  );
}

export function FormSheet(props: {
  title: string;
  onClose: () => void;
  onSave?: () => void;
  saveLabel?: string;
  saving?: boolean;
  // One sentence the user should read before saving, shown with the button.
  saveNote?: string;
  children: ReactNode;
}) {
  const foot = props.onSave && (
    <div className="kvr-sheet-foot">
      {props.saveNote && <p className="kvr-info warning kvr-save-note">{props.saveNote}</p>}
      <button type="button" className="button primary large kvr-save" disabled={props.saving} onClick={props.onSave}>
        {props.saving ? 'Saving…' : (props.saveLabel ?? 'Save')}
      </button>
    </div>
  );
  return (
    <Sheet title={props.title} onClose={props.onClose} className="kvr-form-sheet" foot={foot}>
      {props.children}
    </Sheet>
  );
}

export interface ListSheetSpec {
  title: string;
  items: NwEntry[];
  color: string;
  empty: string;
}

export function ListSheet(props: ListSheetSpec & { onClose: () => void }) {
  return (
    <Sheet title={props.title} onClose={props.onClose} className="kvr-list-sheet">
      {props.items.length === 0 ? (
        <p className="muted">{props.empty}</p>
      ) : (
        <ul className="kvr-sheet-list">
          {props.items.map((e, i) => (
            <li key={e.src ?? `new-${i}`}>
              <span className="kvr-grow">{e.description}</span>
              <CategoryBadge text={e.category} color={props.color} />
              <span className="mono">{compactAmount(e.amount)}</span>
            </li>
          ))}
        </ul>
      )}
    </Sheet>
  );
}

export function FormField(props: { label: string; error?: string | false; hint?: ReactNode; children: ReactNode }) {
  return (
    <label className="kvr-field">
      <span className="kvr-field-label">{props.label}</span>
      {props.children}
      {props.error ? (
        <span className="kvr-field-error" role="alert">
          {props.error}
        </span>
      ) : (
        props.hint && <span className="kvr-field-hint">{props.hint}</span>
      )}
    </label>
  );
}

export function MonthStepper(props: { months: string[]; monthIdx: number; setMonthIdx: (i: number) => void }) {
  const { months, monthIdx, setMonthIdx } = props;
  return (
    <div className="kvr-stepper">
      <button
        type="button"
        className="kvr-icon-button"
        aria-label="Previous month"
        title="Previous month"
        disabled={monthIdx >= months.length - 1}
        onClick={() => setMonthIdx(monthIdx + 1)}
      >
        ‹
      </button>
      <span className="kvr-stepper-month">{monthName(months[monthIdx])}</span>
      <button
        type="button"
        className="kvr-icon-button"
        aria-label="Next month"
        title="Next month"
        disabled={monthIdx <= 0}
        onClick={() => setMonthIdx(monthIdx - 1)}
      >
        ›
      </button>
    </div>
  );
}

export function AddButton(props: { label: string; sign?: string; onClick: () => void }) {
  return (
    <button type="button" className="kvr-add" title={props.label} aria-label={props.label} onClick={props.onClick}>
      {props.sign ?? '+'}
    </button>
  );
}

export function ChartCard(props: { title: string; onAdd?: () => void; extra?: ReactNode; className?: string; children: ReactNode }) {
  return (
    <section className={props.className ? `card kvr-card ${props.className}` : 'card kvr-card'}>
      <div className="kvr-card-head">
        <h2>{props.title.toUpperCase()}</h2>
        <div className="kvr-card-actions">
          {props.extra}
          {props.onAdd && <AddButton label="Add entry" onClick={props.onAdd} />}
        </div>
      </div>
      {props.children}
    </section>
  );
}

export function FloatingAddButton(props: { label: string; onClick: () => void }) {
  return (
    <button type="button" className="button primary kvr-fab" onClick={props.onClick}>
      {'+ '}
      {props.label}
    </button>
  );
}

export function EmptyState(props: { text: string }) {
  return (
    <div className="kvr-empty">
      <div className="kvr-empty-sign" aria-hidden="true">
        📭
      </div>
      <p>{props.text}</p>
    </div>
  );
}

export function CategoryBadge(props: { text: string; color: string }) {
  return (
    <span className="kvr-badge kvr-tone" style={{ background: tint(props.color, 24), ...toneText(props.color) }}>
      {props.text}
    </span>
  );
}

export function ProgressBar(props: { value: number; height: number; color: string }) {
  const v = Math.min(1, Math.max(0, Number.isFinite(props.value) ? props.value : 0));
  return (
    <span className="kvr-progress" style={{ height: props.height }} aria-hidden="true">
      <span style={{ width: `${v * 100}%`, background: props.color }} />
    </span>
  );
}

const PencilIcon = () => (
  <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    <path d="M4 20h4L19 9l-4-4L4 16z" />
    <path d="M13.5 6.5l4 4" />
  </svg>
);

export const TrashIcon = () => (
  <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    <path d="M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3" />
  </svg>
);

export { PencilIcon };

export function EntryActions(props: { color: string; onEdit: () => void; onDelete: () => void }) {
  const stop = (run: () => void) => (e: React.MouseEvent | React.KeyboardEvent) => {
    e.stopPropagation();
    run();
  };
  return (
    <div className="kvr-entry-actions" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
      <button type="button" className="button small kvr-tone" style={{ borderColor: props.color, ...toneText(props.color) }} onClick={stop(props.onEdit)}>
        <PencilIcon /> Edit
      </button>
      <button type="button" className="button small danger" onClick={stop(props.onDelete)}>
        <TrashIcon /> Delete
      </button>
    </div>
  );
}

export function FilterChip(props: { label: string; color: string; on: boolean; onToggle: () => void }) {
  const style = props.on ? { background: tint(props.color, 24), borderColor: props.color, ...toneText(props.color) } : undefined;
  return (
    <button type="button" className={props.on ? 'kvr-chip on kvr-tone' : 'kvr-chip'} aria-pressed={props.on} style={style} onClick={props.onToggle}>
      {props.label}
      {props.on && <span aria-hidden="true"> ×</span>}
    </button>
  );
}

// A clickable row that is also reachable and usable by keyboard.
export function rowKeys(run: () => void) {
  return {
    role: 'button',
    tabIndex: 0,
    onClick: run,
    onKeyDown: (e: React.KeyboardEvent) => {
      if (e.target !== e.currentTarget) return;
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        run();
      }
    },
  };
}
