// The document root carries data-theme="dark" for the dark look; the light
// look is the default without it.
import { themePref } from './prefs';

const DARK_QUERY = '(prefers-color-scheme: dark)';

function systemPrefersDark(): boolean {
  try {
    return globalThis.matchMedia?.(DARK_QUERY).matches ?? false;
  } catch {
    return false;
  }
}

export function applyTheme(value: unknown): void {
  const theme = value === 'dark' || value === 'system' ? value : 'light';
  const dark = theme === 'dark' || (theme === 'system' && systemPrefersDark());
  if (dark) document.documentElement.setAttribute('data-theme', 'dark');
  else document.documentElement.removeAttribute('data-theme');
}

// A system switch only shows under "system", but re-applying is harmless.
export function installThemeListener(): void {
  try {
    globalThis.matchMedia?.(DARK_QUERY).addEventListener('change', () => applyTheme(themePref()));
  } catch {
    // without the query the chosen theme simply stays
  }
}
