// The document root carries data-theme="dark" for the dark look; the light
// look is the default without it.
import { themePref } from './prefs';

const DARK_QUERY = '(prefers-color-scheme: dark)';

// The page background of each look (frame.css has the same values). The
// page names it as its theme colour, which the shell keeps to paint the
// window in it at the next start, before the page has loaded.
export const LOOK_BACKGROUND = { light: '#f6f7f9', dark: '#111318' } as const;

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
  publishBackground(dark ? LOOK_BACKGROUND.dark : LOOK_BACKGROUND.light);
}

function publishBackground(colour: string): void {
  let meta = document.head.querySelector<HTMLMetaElement>('meta[name="theme-color"]');
  if (!meta) {
    meta = document.createElement('meta');
    meta.name = 'theme-color';
    document.head.append(meta);
  }
  meta.content = colour;
}

// A system switch only shows under "system", but re-applying is harmless.
export function installThemeListener(): void {
  try {
    globalThis.matchMedia?.(DARK_QUERY).addEventListener('change', () => applyTheme(themePref()));
  } catch {
    // without the query the chosen theme simply stays
  }
}
