// View preferences in the window's local storage: "kvr.ui." + name, holding
// the value's JSON text. Storage that cannot be read or written never stops
// the interface: reads fall back, writes are dropped.
import { useCallback, useEffect, useState } from 'react';

export const PREF_PREFIX = 'kvr.ui.';
const REPOINTED_KEY = 'kvr.ui.repointedToAppFolder';

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readPref<T>(name: string, fallback: T): T {
  try {
    const text = storage()?.getItem(PREF_PREFIX + name);
    return text == null ? fallback : (JSON.parse(text) as T);
  } catch {
    return fallback;
  }
}

export function writePref(name: string, value: unknown): void {
  try {
    const store = storage();
    if (!store) return;
    if (value === null || value === undefined) store.removeItem(PREF_PREFIX + name);
    else store.setItem(PREF_PREFIX + name, JSON.stringify(value));
  } catch {
    // a full or disabled storage only loses the preference
  }
}

export type Check<T> = (value: unknown) => value is T;

export const oneOf =
  <T extends string>(allowed: readonly T[]): Check<T> =>
  (value: unknown): value is T =>
    typeof value === 'string' && (allowed as readonly string[]).includes(value);

export const isText: Check<string> = (value): value is string => typeof value === 'string';
export const isFlag: Check<boolean> = (value): value is boolean => typeof value === 'boolean';

const anyValue = <T,>(_value: unknown): _value is T => true;

// A stored value that fails its check counts as absent.
export function checkedPref<T>(name: string, fallback: T, check: Check<T> = anyValue): T {
  const stored = readPref<unknown>(name, undefined);
  return stored !== undefined && check(stored) ? stored : fallback;
}

// A page's view state bound to a key: starts from the stored value when it
// passes the check, and writes every value back, the first one included, so
// a bad stored value is replaced by the default as soon as a page binds it.
export function useRemembered<T>(name: string, fallback: T, check: Check<T> = anyValue) {
  const [value, setValue] = useState<T>(() => checkedPref(name, fallback, check));
  useEffect(() => writePref(name, value), [name, value]);
  // Stored before the state changes: texts formatted during the next render
  // read the stored preference and must see the new value.
  const set = useCallback(
    (next: T) => {
      writePref(name, next);
      setValue(() => next);
    },
    [name],
  );
  return [value, set] as const;
}

export const THEMES = ['light', 'dark', 'system'] as const;
export type Theme = (typeof THEMES)[number];
export const DATE_FORMATS = ['dmy', 'iso'] as const;
export type DateFormat = (typeof DATE_FORMATS)[number];
export const NUMBER_FORMATS = ['in', 'intl'] as const;
export type NumberFormat = (typeof NUMBER_FORMATS)[number];

export const themePref = (): Theme => checkedPref<Theme>('theme', 'light', oneOf(THEMES));
export const dateFormatPref = (): DateFormat => checkedPref<DateFormat>('format.date', 'dmy', oneOf(DATE_FORMATS));
export const numberFormatPref = (): NumberFormat =>
  checkedPref<NumberFormat>('format.number', 'in', oneOf(NUMBER_FORMATS));

// After the application folder moved, stored paths that name the old
// statements folder are rewritten once, as plain text in the stored values.
export function repointStoredPaths(oldPath: string, newPath: string): void {
  try {
    const store = storage();
    if (!store || !oldPath || store.getItem(REPOINTED_KEY) !== null) return;
    const keys: string[] = [];
    for (let i = 0; i < store.length; i++) {
      const key = store.key(i);
      if (key !== null && key.startsWith('kvr.')) keys.push(key);
    }
    for (const key of keys) {
      const text = store.getItem(key);
      if (text !== null && text.includes(oldPath)) store.setItem(key, text.split(oldPath).join(newPath));
    }
    store.setItem(REPOINTED_KEY, '1');
  } catch {
    // runs again at the next start
  }
}
