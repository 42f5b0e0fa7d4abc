// A single-choice list opened from a button, with the full keyboard model of
// dropdownKeys.ts. A press on an option chooses it before the button is
// released, so the focus never leaves the control.
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { dropdownKey, openedAt, type DropdownState } from './dropdownKeys';

export interface DropdownOption<T> {
  value: T;
  text: string; // plain text: tooltip and type-to-find
  label?: ReactNode; // what is shown; the text when absent
}

export function Dropdown<T>(props: {
  value: T | null;
  options: DropdownOption<T>[];
  onChange: (value: T) => void;
  placeholder?: string;
  label?: string;
}) {
  const { value, options, onChange } = props;
  const [state, setState] = useState<DropdownState>({ open: false, highlight: 0 });
  const root = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const id = useId();
  const chosen = options.findIndex((o) => Object.is(o.value, value));
  const current = chosen >= 0 ? options[chosen] : null;

  useEffect(() => {
    if (!state.open) return;
    const outside = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setState((s) => ({ ...s, open: false }));
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [state.open]);

  useEffect(() => {
    if (!state.open) return;
    list.current?.children[state.highlight]?.scrollIntoView({ block: 'nearest' });
  }, [state.open, state.highlight]);

  const choose = (index: number) => {
    setState({ open: false, highlight: index });
    onChange(options[index].value);
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    const outcome = dropdownKey(
      state,
      event.key,
      options.map((o) => o.text),
      chosen,
    );
    if (outcome.handled) event.preventDefault();
    setState(outcome.state);
    if (outcome.choose !== undefined) onChange(options[outcome.choose].value);
  };

  return (
    <div className="dropdown" ref={root}>
      <span id={`${id}-name`} hidden>
        {props.label}
      </span>
      <button
        type="button"
        className="dropdown-button"
        // A select-only combobox: the role that lets the list's highlighted
        // option be told through aria-activedescendant while the focus stays here.
        role="combobox"
        aria-haspopup="listbox"
        aria-expanded={state.open}
        aria-controls={state.open ? id : undefined}
        aria-label={props.label}
        // The name says the field and its value, as a combobox's does: a
        // reader that skips descriptions still tells what is chosen.
        aria-labelledby={`${id}-name ${id}-value`}
        aria-activedescendant={state.open ? `${id}-${state.highlight}` : undefined}
        title={current?.text}
        onClick={() => setState(state.open ? { ...state, open: false } : openedAt(chosen))}
        onKeyDown={onKeyDown}
      >
        <span id={`${id}-value`} className={current ? 'dropdown-value' : 'dropdown-value placeholder'}>
          {current ? (current.label ?? current.text) : (props.placeholder ?? 'Select…')}
        </span>
        <span className="dropdown-caret" aria-hidden="true">
          ▾
        </span>
      </button>
      {state.open && (
        <ul className="dropdown-list" role="listbox" id={id} ref={list} aria-label={props.label} tabIndex={-1}>
          {options.map((option, index) => (
            <li
              key={index}
              id={`${id}-${index}`}
              role="option"
              aria-selected={index === chosen}
              className={
                'dropdown-option' + (index === state.highlight ? ' highlighted' : '') + (index === chosen ? ' chosen' : '')
              }
              onMouseEnter={() => setState({ open: true, highlight: index })}
              onMouseDown={(event) => {
                event.preventDefault();
                choose(index);
              }}
            >
              {option.label ?? option.text}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
