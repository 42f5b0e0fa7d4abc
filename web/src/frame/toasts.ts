// Notices shown at the bottom right of the window, oldest first.
import type { NamedText } from './isolate';
import type { Navigate } from './navigation';
import { observable } from './observable';

export type ToastKind = 'ok' | 'error';

export interface ToastAction {
  label: string;
  // Given the frame's navigation, for an action that leads to a page.
  run: (navigate: Navigate) => void;
}

export interface Toast {
  id: number;
  text: string;
  // The names in the text, each drawn in a direction of its own.
  names?: readonly string[];
  kind: ToastKind;
  action?: ToastAction;
}

export const DEFAULT_TOAST_LIFE = 9000;

type Timers = { setTimeout: (run: () => void, ms: number) => unknown };

export function makeToasts(timers: Timers = globalThis) {
  const list = observable<Toast[]>([]);
  let nextId = 1;

  const dismiss = (id: number) => {
    const now = list.get();
    if (now.some((t) => t.id === id)) list.set(now.filter((t) => t.id !== id));
  };

  // A life of 0 keeps the notice until it is dismissed.
  const show = (message: string | NamedText, kind: ToastKind = 'ok', action?: ToastAction, life = DEFAULT_TOAST_LIFE) => {
    const { text, names } = typeof message === 'string' ? { text: message, names: undefined } : message;
    const toast: Toast = { id: nextId++, text, kind, ...(names?.length ? { names } : {}), ...(action ? { action } : {}) };
    list.update((now) => [...now, toast]);
    if (life > 0) timers.setTimeout(() => dismiss(toast.id), life);
    return toast.id;
  };

  return { list, show, dismiss };
}

export type Toasts = ReturnType<typeof makeToasts>;

export const toasts: Toasts = makeToasts();
export const showToast = toasts.show;
export const dismissToast = toasts.dismiss;
