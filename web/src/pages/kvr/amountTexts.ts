// Amount, month, name and colour texts of the Kavero data page. The only state
// is the currency in use, which the page sets from each data set it reads.
import type { CSSProperties } from 'react';

const SYMBOLS: Record<string, string> = {
  INR: '₹', USD: '$', EUR: '€', GBP: '£', JPY: '¥', CAD: 'CA$',
  AUD: 'A$', CHF: 'Fr', CNY: '¥', SGD: 'S$', AED: 'د.إ', HKD: 'HK$',
  MYR: 'RM', BRL: 'R$', ZAR: 'R', MXN: 'MX$', KRW: '₩', THB: '฿',
};

export const MONTH_NAMES = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
] as const;
export const SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'] as const;

export const COLOURS = {
  accent: '#039BE5',
  // A shade darker than the charts' green, so an amount drawn in it in large
  // type reads on the light look's cards (3:1).
  green: '#26A59A',
  red: '#EF5350',
  orange: '#FFA726',
  blue: '#2f5fd0',
  grey: '#8a93a3',
} as const;

export const CHART_PALETTE = [
  '#039BE5', '#26A69A', '#7E57C2', '#FFA726', '#26C6DA', '#66BB6A',
  '#EC407A', '#8D6E63', '#78909C', '#42A5F5', '#AB47BC', '#EF5350',
] as const;

export const TYPE_COLOURS: Record<string, string> = {
  Asset: '#26A69A',
  Liability: '#EF5350',
  'Active Income': '#039BE5',
  'Passive Income': '#66BB6A',
  Essential: '#78909C',
  'Non Essential': '#FFA726',
};

let currency = 'INR';

export function setCurrency(code?: string | null): void {
  currency = code ? code : 'INR';
}

export const currencySymbol = (code: string = currency): string => SYMBOLS[code] ?? code;

// Rounds half up to d decimals, then drops trailing zeros and a bare point.
function cut(x: number, decimals: number): string {
  const scale = 10 ** decimals;
  const rounded = Math.floor(x * scale + 0.5 + 1e-9) / scale;
  return rounded.toFixed(decimals).replace(/\.?0+$/, '');
}

function digits(n: number): string {
  if (currency === 'INR') {
    if (n >= 1e7) return `${cut(n / 1e7, n >= 1e8 ? 1 : 2)} Cr`;
    if (n >= 1e5) return `${cut(n / 1e5, 2)} L`;
  } else {
    if (n >= 1e9) return `${cut(n / 1e9, n >= 1e10 ? 1 : 2)}B`;
    if (n >= 1e6) return `${cut(n / 1e6, n >= 1e7 ? 1 : 2)}M`;
  }
  if (n >= 1e3) return `${cut(n / 1e3, 1)}K`;
  return String(Math.round(n));
}

// Thresholds are tested on the unrounded magnitude, so 99,999 reads ₹100K.
export function compactAmount(v: number): string {
  return `${v < 0 ? '-' : ''}${currencySymbol()}${digits(Math.abs(v))}`;
}

const two = (n: number) => String(n).padStart(2, '0');

export function recentMonths(now: Date): string[] {
  return Array.from({ length: 24 }, (_, k) => {
    const d = new Date(now.getFullYear(), now.getMonth() - k, 1);
    return `${String(d.getFullYear()).padStart(4, '0')}-${two(d.getMonth() + 1)}`;
  });
}

export function monthName(t: string): string {
  const [year, month] = t.split('-');
  const m = Number(month);
  return Number.isInteger(m) && m >= 1 && m <= 12 && year !== '' ? `${MONTH_NAMES[m - 1]} ${Number(year)}` : t;
}

export function shortMonth(t: string): string {
  const m = Number(t.split('-')[1]);
  return Number.isInteger(m) && m >= 1 && m <= 12 ? SHORT_MONTHS[m - 1] : t;
}

export function sameName(a: string | null | undefined, b: string | null | undefined): boolean {
  if (a == null) return false;
  const left = a.trim().toLowerCase();
  return left !== '' && left === (b ?? '').trim().toLowerCase();
}

export function goalByName<G extends { name: string }>(name: string | null | undefined, goals: G[]): G | undefined {
  return goals.find((g) => sameName(name, g.name));
}

const DAY_MS = 86400000;

export function deadlineText(deadline: string | null | undefined, now: Date): string | null {
  if (!deadline) return null;
  const parts = deadline.split('-');
  if (parts.length !== 2) return null;
  const start = new Date(Number(parts[0]), Number(parts[1]) - 1, 1);
  if (Number.isNaN(start.getTime())) return null;
  const days = Math.floor((start.getTime() - now.getTime()) / DAY_MS);
  const months = Math.floor(days / 30 + 0.5);
  return months > 0 ? `${months}m left` : 'Overdue';
}

const rgb = (colour: string): number => parseInt(colour.replace('#', ''), 16) & 0xffffff;

export function tint(colour: string, alpha: number): string {
  const v = rgb(colour);
  return `rgba(${(v >> 16) & 255}, ${(v >> 8) & 255}, ${v & 255}, ${(alpha / 255).toFixed(3)})`;
}

// Text in a colour of the data or of a state: the colour goes to the
// style sheet's .kvr-tone, which draws the text in a shade of it that reads
// in either look.
export function toneText(colour: string): CSSProperties {
  return { '--kvr-tone': colour } as CSSProperties;
}

export function colourOfValue(v: number, fallback: string): string {
  if (!Number.isFinite(v) || v === 0) return fallback;
  return `#${(v & 0xffffff).toString(16).toUpperCase().padStart(6, '0')}`;
}

export const valueOfColour = (colour: string): number => 4278190080 + rgb(colour);
