// The display formats shared by every page. Each reads its preference when
// called, so a changed preference applies to the next render.
import { dateFormatPref, type NumberFormat, numberFormatPref } from './prefs';

export const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'] as const;
export const MIN_PASSPHRASE = 8;

const two = (n: number) => String(n).padStart(2, '0');
const four = (n: number) => String(n).padStart(4, '0');
const LEADING_DAY = /^(\d{4})-(\d{2})-(\d{2})/;
const WHOLE_MONTH = /^(\d{4})-(\d{2})$/;

export function formatDate(value: Date | string | null | undefined): string {
  if (value === null || value === undefined || value === '') return '';
  let year: number, month: number, day: number;
  if (value instanceof Date) {
    if (Number.isNaN(value.getTime())) return '';
    [year, month, day] = [value.getFullYear(), value.getMonth() + 1, value.getDate()];
  } else {
    const m = LEADING_DAY.exec(value);
    if (!m) return value;
    [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
    if (month < 1 || month > 12) return value;
  }
  if (dateFormatPref() === 'iso') return `${four(year)}-${two(month)}-${two(day)}`;
  return `${two(day)} ${MONTHS[month - 1]} ${year}`;
}

export function formatMonth(text: string): string {
  const m = WHOLE_MONTH.exec(text);
  if (!m) return text;
  const month = Number(m[2]);
  return month >= 1 && month <= 12 ? `${MONTHS[month - 1]} ${m[1]}` : text;
}

export const formatDay = (date: Date): string => `${two(date.getDate())} ${MONTHS[date.getMonth()]}`;
export const monthKey = (date: Date): string => `${four(date.getFullYear())}-${two(date.getMonth() + 1)}`;
export const dayKey = (date: Date): string => `${monthKey(date)}-${two(date.getDate())}`;

// Each grouping's formatter is made when first needed: making one loads the
// locale's data, which the start-up of the window need not wait for.
const GROUPING_LOCALES: Record<NumberFormat, string> = { in: 'en-IN', intl: 'en-US' };
const groupings: Partial<Record<NumberFormat, Intl.NumberFormat>> = {};

function grouping(): Intl.NumberFormat {
  const pref = numberFormatPref();
  return (groupings[pref] ??= new Intl.NumberFormat(GROUPING_LOCALES[pref], {
    minimumFractionDigits: 2,
    maximumFractionDigits: 2,
  }));
}

export const formatNumber = (value: number): string => grouping().format(value);

// The Number format with the preference read once, for formatting many values.
export function numberFormatter(): (value: number) => string {
  const format = grouping();
  return (value) => format.format(value);
}
export const formatMoney = (value: number): string => `₹${formatNumber(value)}`;

const MB = 1048576;

export function formatFileSize(bytes: number): string {
  if (bytes < MB) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  return `${(bytes / MB).toFixed(1)} MB`;
}

// UTC, not local: it names files, not days the user sees.
export const today = (): string => new Date().toISOString().slice(0, 10);

// Counts are grouped as the page's language writes whole numbers (266,667 in
// English), whatever the amounts' grouping preference: a count is no amount.
const countFormats: Record<string, Intl.NumberFormat> = {};

export function formatCount(count: number): string {
  const lang = globalThis.document?.documentElement.lang || 'en';
  return (countFormats[lang] ??= new Intl.NumberFormat(lang, { maximumFractionDigits: 0 })).format(count);
}

// A count with its noun; 0 is plural too.
export const plural = (count: number, noun: string): string => `${formatCount(count)} ${noun}${count === 1 ? '' : 's'}`;
