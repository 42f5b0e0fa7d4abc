// The dropdown's keyboard model, apart from its drawing.
export interface DropdownState {
  open: boolean;
  highlight: number;
}

export interface KeyOutcome {
  state: DropdownState;
  choose?: number; // index of the option chosen by this key
  handled: boolean; // the key was used, so its default action is stopped
}

export const openedAt = (chosen: number): DropdownState => ({ open: true, highlight: chosen >= 0 ? chosen : 0 });

export function dropdownKey(state: DropdownState, key: string, texts: string[], chosen: number): KeyOutcome {
  const last = texts.length - 1;
  if (!state.open) {
    if (key === 'ArrowDown' || key === 'ArrowUp' || key === 'Enter' || key === ' ') {
      return { state: openedAt(chosen), handled: true };
    }
    return { state, handled: false };
  }
  const move = (highlight: number): KeyOutcome => ({ state: { open: true, highlight }, handled: true });
  switch (key) {
    case 'ArrowDown':
      return move(Math.min(state.highlight + 1, last));
    case 'ArrowUp':
      return move(Math.max(state.highlight - 1, 0));
    case 'Home':
      return move(0);
    case 'End':
      return move(last);
    case 'Enter':
    case ' ':
      return texts.length === 0
        ? { state: { ...state, open: false }, handled: true }
        : { state: { ...state, open: false }, choose: state.highlight, handled: true };
    case 'Escape':
      return { state: { ...state, open: false }, handled: true };
    case 'Tab':
      // closes, and lets the focus move on
      return { state: { ...state, open: false }, handled: false };
  }
  if ([...key].length === 1) {
    const letter = key.toLowerCase();
    const found = texts.findIndex((t) => t.toLowerCase().startsWith(letter));
    return found >= 0 ? move(found) : { state, handled: true };
  }
  return { state, handled: false };
}
