// The dashboard's sums, breakdowns, series and planned-percentage checks.
import { CHART_PALETTE, COLOURS } from './amountTexts';
import type { FlowEntry, KvrData, NwEntry } from './model';

export interface BreakdownItem {
  label: string;
  value: number;
  color: string;
}

export interface Series {
  label: string;
  color: string;
  points: Record<string, number>;
}

const sum = (values: number[]): number => values.reduce((a, b) => a + b, 0);
const amounts = (entries: { amount: number }[]): number[] => entries.map((e) => e.amount);
const inMonth = <T extends { monthYear: string }>(list: T[], month: string): T[] =>
  list.filter((e) => e.monthYear === month);

export interface MonthSums {
  assets: number;
  liabilities: number;
  netWorth: number;
  income: number;
  expenses: number;
  savings: number;
}

export function monthSums(data: KvrData, month: string): MonthSums {
  const nw = inMonth(data.nwItems, month);
  const assets = sum(amounts(nw.filter((e) => e.type === 'Asset')));
  const liabilities = sum(amounts(nw.filter((e) => e.type === 'Liability')));
  const income = sum(amounts(inMonth(data.incItems, month)));
  const expenses = sum(amounts(inMonth(data.expItems, month)));
  return { assets, liabilities, netWorth: assets - liabilities, income, expenses, savings: income - expenses };
}

// Oldest month first.
export function historySeries(data: KvrData, months: string[]): { netWorth: Series; income: Series; expenses: Series } {
  const points = (value: (m: MonthSums) => number) =>
    Object.fromEntries(months.map((m) => [m, value(monthSums(data, m))]));
  return {
    netWorth: { label: 'Net Worth', color: COLOURS.blue, points: points((s) => s.netWorth) },
    income: { label: 'Income', color: COLOURS.accent, points: points((s) => s.income) },
    expenses: { label: 'Expenses', color: COLOURS.orange, points: points((s) => s.expenses) },
  };
}

// Largest sum first; equal sums keep the order their categories first occur.
export function categoryBreakdown(entries: (NwEntry | FlowEntry)[], offset: number): BreakdownItem[] {
  const sums = new Map<string, number>();
  for (const e of entries) sums.set(e.category, (sums.get(e.category) ?? 0) + e.amount);
  return [...sums.entries()]
    .map(([label, value], order) => ({ label, value, order }))
    .sort((a, b) => b.value - a.value || a.order - b.order)
    .map(({ label, value }, rank) => ({ label, value, color: CHART_PALETTE[(rank + offset) % 12] }));
}

export interface EmergencyFund {
  held: number;
  average: number;
  target: number;
  progress: number;
  color: string;
}

// The average is over the current calendar month and the two before it,
// whichever month is selected, counting only months with expenses.
export function emergencyFund(data: KvrData, months: string[], monthEntries: NwEntry[]): EmergencyFund {
  const held = sum(amounts(monthEntries.filter((e) => e.isEmergencyFund)));
  const totals = months
    .slice(0, 3)
    .map((m) => sum(amounts(inMonth(data.expItems, m))))
    .filter((t) => t > 0);
  const average = totals.length === 0 ? 0 : sum(totals) / totals.length;
  const target = average === 0 ? 0 : average * data.efTargetMonths;
  const progress = target > 0 ? Math.min(1, Math.max(0, held / target)) : 0;
  let color: string;
  if (held === 0 || average === 0) color = COLOURS.grey;
  else if (progress >= 1) color = COLOURS.green;
  else if (progress >= 0.6) color = COLOURS.orange;
  else color = COLOURS.red;
  return { held, average, target, progress, color };
}

// ---- planned percentages ----

export function plannedValue(category: string, value: number, total: number, planned: Record<string, number>): number {
  if (Object.hasOwn(planned, category)) return planned[category];
  return total === 0 ? 0 : Math.round((value / total) * 100);
}

// Editing starts from the stored percentages as written, so 33.33, 33.33 and
// 33.34 still add up to 100; a category without one starts from its share.
export function plannedStartTexts(
  cats: BreakdownItem[],
  total: number,
  planned: Record<string, number>,
): Record<string, string> {
  return Object.fromEntries(
    cats.map((c) => {
      const stored = Object.hasOwn(planned, c.label);
      return [c.label, String(stored ? planned[c.label] : plannedValue(c.label, c.value, total, planned))];
    }),
  );
}

const readPct = (t: string): number => (t.trim() === '' ? NaN : Number(t));

export function plannedSum(texts: Record<string, string>): number {
  return sum(Object.values(texts).map((t) => (Number.isFinite(readPct(t)) ? readPct(t) : 0)));
}

export const sumsToHundred = (total: number): boolean => Math.abs(total - 100) <= 0.01;

export type PlannedCheck =
  | { ok: true; pct: Record<string, number> }
  | { ok: false; marked: string[]; message: string };

export function checkPlanned(order: string[], texts: Record<string, string>): PlannedCheck {
  const marked = order.filter((c) => {
    const n = readPct(texts[c] ?? '');
    return !Number.isFinite(n) || n < 0 || n > 100;
  });
  if (marked.length > 0) return { ok: false, marked, message: `Enter a number from 0-100 for ${marked.join(', ')}.` };
  const total = plannedSum(texts);
  if (!sumsToHundred(total))
    return {
      ok: false,
      marked: [],
      message: `Planned % must add up to 100% — currently ${Math.round(total)}%.`,
    };
  return { ok: true, pct: Object.fromEntries(order.map((c) => [c, readPct(texts[c])])) };
}
