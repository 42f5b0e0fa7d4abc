// The window's single instances of the shared records, wired to the real
// command table, dialogs and storage.
import { useSyncExternalStore } from 'react';
import { commands } from './commands';
import { dialogs } from './dialogs';
import type { Observable } from './observable';
import { readPref, writePref } from './prefs';
import { makeSync } from './sync';
import { showToast } from './toasts';
import { makeUnsaved } from './unsaved';

export const unsaved = makeUnsaved(dialogs.confirm, dialogs.closeWindow);

export const sync = makeSync({
  commands,
  toast: (text, kind, action) => showToast(text, kind, action),
  now: () => new Date(),
  readLast: () => readPref<unknown>('sync.last', null),
  writeLast: (iso) => writePref('sync.last', iso),
});

// The same value stands for the server snapshot: the entry document's first
// screen is rendered from these components when the interface is built.
export function useObservable<T>(value: Observable<T>): T {
  return useSyncExternalStore(value.subscribe, value.get, value.get);
}

// The rail status, recomputed whenever either phase record changes.
export function useRailStatus() {
  useObservable(sync.fetchState);
  useObservable(sync.updateState);
  return sync.status();
}
