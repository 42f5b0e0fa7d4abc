import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dayKey, formatDate, formatDay, formatFileSize, formatMoney, formatCount, formatMonth, formatNumber, monthKey, numberFormatter, plural } from './formats';
import { MemoryStorage } from './testStorage';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});

const prefer = (name: string, value: string) => storage.setItem(`kvr.ui.${name}`, JSON.stringify(value));

describe('formatDate', () => {
  it.each([
    ['a time text', '2026-10-02T09:15:00Z', '02 Oct 2026', '2026-10-02'],
    ['a plain day', '2026-01-31', '31 Jan 2026', '2026-01-31'],
    ['a text that is no date', 'yesterday', 'yesterday', 'yesterday'],
    ['an empty text', '', '', ''],
    ['null', null, '', ''],
    ['undefined', undefined, '', ''],
    ['a local date object', new Date(2026, 9, 2, 23, 30), '02 Oct 2026', '2026-10-02'],
  ])('formats %s', (_what, value, dmy, iso) => {
    expect(formatDate(value)).toBe(dmy);
    prefer('format.date', 'iso');
    expect(formatDate(value)).toBe(iso);
  });

  it('falls back to day-month-year for a stored format it does not know', () => {
    prefer('format.date', 'mdy');
    expect(formatDate('2026-10-02')).toBe('02 Oct 2026');
    storage.setItem('kvr.ui.format.date', '{not json');
    expect(formatDate('2026-10-02')).toBe('02 Oct 2026');
  });
});

describe('formatMonth', () => {
  it.each([
    ['2026-10', 'Oct 2026'],
    ['2026-01', 'Jan 2026'],
    ['2026-10-02', '2026-10-02'],
    ['2026-13', '2026-13'],
    ['', ''],
  ])('%s reads %s', (text, shown) => expect(formatMonth(text)).toBe(shown));
});

describe('day and month keys', () => {
  it('use local time and two digits', () => {
    const d = new Date(2026, 2, 5, 0, 30);
    expect(formatDay(d)).toBe('05 Mar');
    expect(monthKey(d)).toBe('2026-03');
    expect(dayKey(d)).toBe('2026-03-05');
  });
});

describe('formatNumber and formatMoney', () => {
  it('groups the Indian way by default and the international way when chosen', () => {
    expect(formatNumber(112512.375)).toBe('1,12,512.38');
    expect(formatNumber(5)).toBe('5.00');
    expect(formatMoney(-1234.5)).toBe('₹-1,234.50');
    prefer('format.number', 'intl');
    expect(formatNumber(112512.375)).toBe('112,512.38');
    prefer('format.number', 'in');
    expect(numberFormatter()(112512.375)).toBe('1,12,512.38');
  });
});

describe('formatFileSize', () => {
  it.each([
    [0, '1 KB'],
    [100, '1 KB'],
    [524288, '512 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [5 * 1048576 + 400000, '5.4 MB'],
  ])('%d bytes read %s', (bytes, text) => expect(formatFileSize(bytes)).toBe(text));
});

describe('plural', () => {
  it.each([
    [0, '0 files'],
    [1, '1 file'],
    [2, '2 files'],
  ])('%d', (n, text) => expect(plural(n, 'file')).toBe(text));
});

describe('formatCount', () => {
  afterEach(() => vi.unstubAllGlobals());
  const pageLanguage = (lang: string) => vi.stubGlobal('document', { documentElement: { lang } });

  it.each([
    ['en', 266667, '266,667'],
    ['en', 999, '999'],
    ['de', 266667, '266.667'],
    ['', 1234567, '1,234,567'],
  ])('in the page language %j, %d reads %s', (lang, count, text) => {
    pageLanguage(lang);
    expect(formatCount(count)).toBe(text);
  });

  it('groups whatever the amounts\' grouping', () => {
    prefer('format.number', 'in');
    pageLanguage('en');
    expect(formatCount(266667)).toBe('266,667');
    expect(plural(12345, 'file')).toBe('12,345 files');
  });
});
