// An in-page panel (an editor or a confirmation opened by a button) gives
// the focus back to the control that opened it when it goes, so the next
// Tab goes on from there, and closes on Escape as menus and sheets do.
import { useEffect, useState, type KeyboardEvent } from 'react';

export function useOpenerFocus(): void {
  // Read while the panel first renders, before its own effects move the focus.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));
  useEffect(
    () => () => {
      if (opener?.isConnected && opener !== document.body) opener.focus();
    },
    [opener],
  );
}

// A key handler for the panel's root: Escape runs `close` unless a control
// inside (an open dropdown) has used the key already.
export const closeOnEscape =
  (close: () => void) =>
  (event: KeyboardEvent): void => {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    event.preventDefault();
    close();
  };

// Moves the focus to the page's heading once `main` shows it (a page whose
// script is still loading draws it later), so a page opened from the rail is
// read from its top and the next Tab reaches its first control. Answers a
// function that stops waiting.
export function focusHeadingWhenShown(main: HTMLElement): () => void {
  const focus = (): boolean => {
    const heading = main.querySelector<HTMLElement>('h1');
    if (!heading) return false;
    heading.focus({ preventScroll: true });
    return true;
  };
  if (focus()) return () => undefined;
  const watch = new MutationObserver(() => focus() && watch.disconnect());
  watch.observe(main, { childList: true, subtree: true });
  return () => watch.disconnect();
}
