// Start values and checks of the page's forms, kept apart from the forms so
// they can be tested without a window. A form starts from a stored number as
// written (1234.56 stays 1234.56), never from a rounded one.
import { readTypedAmount } from '../../frame/typedAmount';
import type { Account, Goal, TransferRule } from './model';

export const numberText = (n: number | undefined): string => (n === undefined ? '' : String(n));

// A decimal the user typed, read as statements are ("12,50" is 12.5); blank
// is no number.
export const readDecimal = (t: string): number | null => readTypedAmount(t);

export type Marks<K extends string> = Partial<Record<K, string>>;

export const REQUIRED = 'Required';
export const NOT_AN_AMOUNT = 'Not an amount';
export const NOT_ABOVE_0 = 'Enter an amount above 0';

// The mark of an amount that must be above 0: "Required" only for a blank
// field, never for one that holds text.
export function amountMark(t: string): string | undefined {
  if (t.trim() === '') return REQUIRED;
  const n = readDecimal(t);
  if (n === null) return NOT_AN_AMOUNT;
  return n > 0 ? undefined : NOT_ABOVE_0;
}

const mark = <K extends string>(marks: Marks<K>, key: K, text: string | undefined) => {
  if (text) marks[key] = text;
};

export const hasMarks = (marks: Marks<string>): boolean => Object.values(marks).some(Boolean);

export const countText = (n: number): string => `${n} ${n === 1 ? 'entry' : 'entries'}`;

// ---- dates ----

const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

export function validDate(t: string): boolean {
  const m = DATE.exec(t);
  if (!m) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (month < 1 || month > 12) return false;
  const days = new Date(Date.UTC(year, month, 0)).getUTCDate();
  return day >= 1 && day <= days;
}

export function ordinal(d: number): string {
  const tens = d % 100;
  if (d % 10 === 1 && tens !== 11) return `${d}st`;
  if (d % 10 === 2 && tens !== 12) return `${d}nd`;
  if (d % 10 === 3 && tens !== 13) return `${d}rd`;
  return `${d}th`;
}

// ---- entry form ----

export interface EntryInputs {
  category: string;
  description: string;
  amount: string;
  monthYear: string;
}

export function checkEntry(i: EntryInputs): Marks<'category' | 'description' | 'amount' | 'monthYear'> {
  const marks: Marks<'category' | 'description' | 'amount' | 'monthYear'> = {};
  if (i.category === '') marks.category = REQUIRED;
  if (i.description.trim() === '') marks.description = REQUIRED;
  mark(marks, 'amount', amountMark(i.amount));
  if (i.monthYear === '') marks.monthYear = REQUIRED;
  return marks;
}

// ---- copy month ----

export function copyMonthStart(months: string[], monthIdx: number): { from: string; to: string } {
  const to = monthIdx === 0 ? months[1] : months[monthIdx - 1];
  return { from: months[monthIdx], to };
}

export type InfoTone = 'neutral' | 'warning' | 'positive';

export function copyMonthInfo(from: string, to: string, n: number, k: number): { text: string; tone: InfoTone } {
  if (from === to) return { text: 'From and To must be different months.', tone: 'neutral' };
  if (n === 0) return { text: 'No entries in the selected From month.', tone: 'neutral' };
  if (k > 0)
    return { text: `To month already has ${countText(k)}. New entries will be added alongside them.`, tone: 'warning' };
  return { text: `${countText(n)} will be copied.`, tone: 'positive' };
}

// ---- goal form ----

export function goalStart(existing: Goal | undefined) {
  return {
    name: existing?.name ?? '',
    target: numberText(existing?.target),
    deadline: existing?.deadline,
    notes: existing?.description ?? '',
  };
}

export function checkGoal(name: string, target: string): Marks<'name' | 'target'> {
  const marks: Marks<'name' | 'target'> = {};
  if (name.trim() === '') marks.name = REQUIRED;
  mark(marks, 'target', amountMark(target));
  return marks;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

// Choosing only a month takes the current year; choosing only a year takes
// the current calendar month.
export function deadlineWithMonth(deadline: string | undefined, month: string, now: Date): string {
  const year = deadline?.split('-')[0] || String(now.getFullYear());
  return `${year}-${month}`;
}

export function deadlineWithYear(deadline: string | undefined, year: string, now: Date): string {
  const month = deadline?.split('-')[1] || pad2(now.getMonth() + 1);
  return `${year}-${month}`;
}

export const deadlineYears = (now: Date): string[] =>
  Array.from({ length: 56 }, (_, i) => String(now.getFullYear() - 5 + i));

// ---- account form ----

export interface AccountInputs {
  name: string;
  balance: string;
  note: string;
  startDate: string;
  stopDate: string;
  interestRate: string;
  nominee: string;
  comments: string;
}

export function accountStart(a: Account | undefined): AccountInputs {
  return {
    name: a?.name ?? '',
    balance: numberText(a?.balance),
    note: a?.note ?? '',
    startDate: a?.startDate ?? '',
    stopDate: a?.stopDate ?? '',
    interestRate: numberText(a?.interestRate),
    nominee: a?.nominee ?? '',
    comments: a?.comments ?? '',
  };
}

export type AccountField = 'name' | 'balance' | 'startDate' | 'stopDate' | 'interestRate';

const notNonNegative = (t: string) => t.trim() !== '' && !((readDecimal(t) ?? -1) >= 0);

export function checkAccount(i: AccountInputs): Marks<AccountField> {
  const marks: Marks<AccountField> = {};
  if (i.name.trim() === '') marks.name = REQUIRED;
  if (notNonNegative(i.balance)) marks.balance = 'Enter a number of 0 or more';
  const start = i.startDate.trim();
  const stop = i.stopDate.trim();
  if (start !== '' && !validDate(start)) marks.startDate = 'YYYY-MM-DD';
  if (stop !== '' && !validDate(stop)) marks.stopDate = 'YYYY-MM-DD, not before the start';
  else if (validDate(start) && validDate(stop) && start > stop) marks.stopDate = 'YYYY-MM-DD, not before the start';
  if (notNonNegative(i.interestRate)) marks.interestRate = 'Enter a number of 0 or more';
  return marks;
}

const optional = (t: string): string | undefined => (t.trim() === '' ? undefined : t.trim());

export function accountFrom(i: AccountInputs, id: number): Account {
  return {
    id,
    name: i.name.trim(),
    balance: readDecimal(i.balance) ?? undefined,
    note: optional(i.note),
    startDate: optional(i.startDate),
    stopDate: optional(i.stopDate),
    interestRate: readDecimal(i.interestRate) ?? undefined,
    comments: optional(i.comments),
    nominee: optional(i.nominee),
  };
}

// ---- transfer form ----

export interface RuleInputs {
  from: number | null;
  to: number | null;
  amount: string;
  day: string;
  note: string;
}

export function ruleStart(r: TransferRule | undefined): RuleInputs {
  return {
    from: r?.fromAccountId ?? null,
    to: r?.toAccountId ?? null,
    amount: numberText(r?.amount),
    day: r ? String(r.dayOfMonth) : '',
    note: r?.note ?? '',
  };
}

export function checkRule(i: RuleInputs): Marks<'from' | 'to' | 'amount' | 'day'> {
  const marks: Marks<'from' | 'to' | 'amount' | 'day'> = {};
  if (i.from === null) marks.from = REQUIRED;
  if (i.to === null) marks.to = REQUIRED;
  else if (i.to === i.from) marks.to = 'Choose a different account';
  mark(marks, 'amount', amountMark(i.amount));
  const day = readDecimal(i.day) ?? 0;
  if (!Number.isInteger(day) || day < 1 || day > 31) marks.day = '1-31';
  return marks;
}

export function ruleFrom(i: RuleInputs, id: number): TransferRule {
  return {
    id,
    fromAccountId: i.from!,
    toAccountId: i.to!,
    amount: readDecimal(i.amount)!,
    dayOfMonth: readDecimal(i.day)!,
    note: optional(i.note),
  };
}
