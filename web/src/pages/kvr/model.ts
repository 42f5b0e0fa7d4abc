// Kavero's data set as the page works on it, how it is read from the table
// files, and how an edit is turned back into whole-table writes.
//
// Every record read from a file remembers the position of its row (`src`).
// Writing back sends an untouched record's row exactly as it was read, found
// by that position rather than by id, so a file that repeats an id never has
// one row's cells written over another's. A record an edit creates or changes
// carries no `src` and is written from its fields.
import type { DataSet, KvrTableName, KvrWrite, TableFile } from '../../frame/records';
import { colourOfValue } from './amountTexts';

export interface NwEntry {
  id: number;
  type: string;
  category: string;
  description: string;
  amount: number;
  monthYear: string;
  isEmergencyFund: boolean;
  goal?: string;
  src?: number;
}

export interface FlowEntry {
  id: number;
  type: string;
  category: string;
  description: string;
  amount: number;
  monthYear: string;
  src?: number;
}

export interface Goal {
  id: number;
  name: string;
  target: number;
  current: number;
  deadline?: string;
  description?: string;
  colorValue: number;
  color: string;
  src?: number;
}

export interface Account {
  id: number;
  name: string;
  balance?: number;
  note?: string;
  startDate?: string;
  stopDate?: string;
  interestRate?: number;
  comments?: string;
  nominee?: string;
  src?: number;
}

export interface TransferRule {
  id: number;
  fromAccountId: number;
  toAccountId: number;
  amount: number;
  dayOfMonth: number;
  note?: string;
  src?: number;
}

export interface KvrData {
  nwItems: NwEntry[];
  incItems: FlowEntry[];
  expItems: FlowEntry[];
  goals: Goal[];
  efTargetMonths: number;
  currency: string;
  assetPlannedPct: Record<string, number>;
  accounts: Account[];
  transferRules: TransferRule[];
}

// The tables an edit rewrites, in the order they are sent. The records it
// created or changed are those without `src`.
export interface Edit {
  data: KvrData;
  touched: KvrTableName[];
}

export const DEFAULT_GOAL_COLOUR_VALUE = 4278426597; // 0xFF039BE5
const DEFAULT_GOAL_COLOUR = '#039BE5';

// ---- cell readers ----

type Row = readonly string[];

const cell = (row: Row, i: number): string => row[i] ?? '';
const text = (row: Row, i: number): string => cell(row, i);
function optText(row: Row, i: number): string | undefined {
  const t = cell(row, i).trim();
  return t === '' ? undefined : t;
}
function optNumber(row: Row, i: number): number | undefined {
  const t = cell(row, i).trim();
  if (t === '') return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}
const num = (row: Row, i: number): number => optNumber(row, i) ?? 0;
const whole = (row: Row, i: number): number => Math.trunc(num(row, i));

// ---- reading ----

const rowsOf = (set: DataSet, table: KvrTableName): string[][] => set.files[table]?.rows ?? [];

function readSettings(rows: string[][]): { efTargetMonths: number; currency: string } {
  const values = new Map<string, string>();
  for (const row of rows) values.set(cell(row, 0), cell(row, 1));
  const lead = /^[+-]?\d+/.exec(values.get('efTargetMonths') ?? '');
  const months = lead ? parseInt(lead[0], 10) : 0;
  return { efTargetMonths: months === 0 ? 6 : months, currency: values.get('currency') || 'INR' };
}

function readGoal(row: Row, src: number): Goal {
  const s = row.length >= 8 ? 1 : 0;
  const colour = num(row, 6 + s);
  const colourWhole = Math.trunc(colour);
  return {
    id: whole(row, 0),
    name: text(row, 1),
    target: num(row, 2 + s),
    current: num(row, 3 + s),
    deadline: optText(row, 4 + s),
    description: optText(row, 5 + s),
    colorValue: colour === 0 ? DEFAULT_GOAL_COLOUR_VALUE : colour,
    color: colourOfValue(colourWhole, DEFAULT_GOAL_COLOUR),
    src,
  };
}

function readNwEntry(row: Row, src: number, goalIds: boolean, goals: Goal[]): NwEntry {
  const s = row.length >= 12 ? 4 : 0;
  let goal: string | undefined;
  if (goalIds) {
    const id = whole(row, 7 + s);
    goal = id === 0 ? undefined : goals.find((g) => g.id === id)?.name;
  } else {
    goal = optText(row, 7 + s);
  }
  return {
    id: whole(row, 0),
    type: text(row, 1),
    category: text(row, 2),
    description: text(row, 3),
    amount: num(row, 4),
    monthYear: text(row, 5),
    isEmergencyFund: cell(row, 6 + s) === '1',
    ...(goal === undefined ? {} : { goal }),
    src,
  };
}

const readFlow = (row: Row, src: number): FlowEntry => ({
  id: whole(row, 0),
  type: text(row, 1),
  category: text(row, 2),
  description: text(row, 3),
  amount: num(row, 4),
  monthYear: text(row, 5),
  src,
});

const readAccount = (row: Row, src: number): Account => ({
  id: whole(row, 0),
  name: text(row, 1),
  balance: optNumber(row, 2),
  note: optText(row, 3),
  startDate: optText(row, 4),
  stopDate: optText(row, 5),
  interestRate: optNumber(row, 6),
  comments: optText(row, 7),
  nominee: optText(row, 8),
  src,
});

const readRule = (row: Row, src: number): TransferRule => ({
  id: whole(row, 0),
  fromAccountId: whole(row, 1),
  toAccountId: whole(row, 2),
  amount: num(row, 3),
  dayOfMonth: whole(row, 4),
  note: optText(row, 5),
  src,
});

export function readKvrData(set: DataSet): KvrData {
  const goals = rowsOf(set, 'goals').map(readGoal);
  const goalIds = set.files.networth?.header.includes('goalId') ?? false;
  const planned: Record<string, number> = {};
  for (const row of rowsOf(set, 'planned')) planned[text(row, 0)] = num(row, 1);
  return {
    nwItems: rowsOf(set, 'networth').map((row, i) => readNwEntry(row, i, goalIds, goals)),
    incItems: rowsOf(set, 'income').map(readFlow),
    expItems: rowsOf(set, 'expense').map(readFlow),
    goals,
    ...readSettings(rowsOf(set, 'settings')),
    assetPlannedPct: planned,
    accounts: rowsOf(set, 'accounts').map(readAccount),
    transferRules: rowsOf(set, 'transfer_rules').map(readRule),
  };
}

// ---- writing ----

export const HEADERS: Partial<Record<KvrTableName, string[]>> = {
  networth: ['id', 'type', 'category', 'description', 'amount', 'monthYear', 'isEmergencyFund', 'goal'],
  income: ['id', 'type', 'category', 'description', 'amount', 'monthYear'],
  expense: ['id', 'type', 'category', 'description', 'amount', 'monthYear'],
  goals: ['id', 'name', 'target', 'current', 'deadline', 'description', 'colorValue'],
  planned: ['category', 'pct'],
  accounts: ['id', 'name', 'balance', 'note', 'startDate', 'stopDate', 'interestRate', 'comments', 'nominee'],
  transfer_rules: ['id', 'fromAccountId', 'toAccountId', 'amount', 'dayOfMonth', 'note'],
};

// Kavero reads its numbers as doubles: a whole number keeps a ".0".
export function kvrNumberText(n: number): string {
  const plain = String(n);
  return Number.isInteger(n) && !plain.includes('e') ? `${plain}.0` : plain;
}

// Money goes to Kavero in whole cents; a half cent rounds away from zero.
export function roundMoney(n: number): number {
  if (!Number.isFinite(n)) return n;
  const cents = Math.round(Number(`${Math.abs(n)}e2`));
  const value = Number(`${cents}e-2`) * Math.sign(n);
  return value === 0 ? 0 : value;
}

const money = (n: number): string => kvrNumberText(roundMoney(n));
const optMoney = (n: number | undefined): string => (n === undefined ? '' : money(n));
const optNum = (n: number | undefined): string => (n === undefined ? '' : kvrNumberText(n));
const int = (n: number): string => String(Math.trunc(n));

const serialiseNw = (e: NwEntry): string[] => [
  int(e.id), e.type, e.category, e.description, money(e.amount), e.monthYear, e.isEmergencyFund ? '1' : '0', e.goal ?? '',
];
const serialiseFlow = (e: FlowEntry): string[] => [
  int(e.id), e.type, e.category, e.description, money(e.amount), e.monthYear,
];
const serialiseGoal = (g: Goal): string[] => [
  int(g.id), g.name, money(g.target), money(g.current), g.deadline ?? '', g.description ?? '', int(g.colorValue),
];
const serialiseAccount = (a: Account): string[] => [
  int(a.id), a.name, optMoney(a.balance), a.note ?? '', a.startDate ?? '', a.stopDate ?? '',
  optNum(a.interestRate), a.comments ?? '', a.nominee ?? '',
];
const serialiseRule = (r: TransferRule): string[] => [
  int(r.id), int(r.fromAccountId), int(r.toAccountId), money(r.amount), int(r.dayOfMonth), r.note ?? '',
];

function recordRows(table: KvrTableName, data: KvrData): { src?: number; cells: () => string[] }[] {
  const rows = <T extends { src?: number }>(list: T[], cells: (r: T) => string[]) =>
    list.map((r) => ({ src: r.src, cells: () => cells(r) }));
  switch (table) {
    case 'networth':
      return rows(data.nwItems, serialiseNw);
    case 'income':
      return rows(data.incItems, serialiseFlow);
    case 'expense':
      return rows(data.expItems, serialiseFlow);
    case 'goals':
      return rows(data.goals, serialiseGoal);
    case 'accounts':
      return rows(data.accounts, serialiseAccount);
    case 'transfer_rules':
      return rows(data.transferRules, serialiseRule);
    case 'planned':
      return Object.entries(data.assetPlannedPct).map(([category, pct]) => ({
        cells: () => [category, kvrNumberText(pct)],
      }));
    default:
      throw new Error(`not a table the page writes: ${table}`);
  }
}

// Older layouts (goal ids in the net-worth file, extra cells) are rewritten
// whole in the current one.
function rewrittenWhole(table: KvrTableName, file: TableFile | undefined): boolean {
  if (!file) return false;
  if (table === 'networth') return file.header.includes('goalId') || file.rows.some((r) => r.length >= 12);
  if (table === 'goals') return file.rows.some((r) => r.length >= 8);
  return false;
}

export function buildKvrWrites(loaded: DataSet, edit: Edit): KvrWrite[] {
  return edit.touched.map((table) => {
    const file = loaded.files[table];
    const fileRows = file?.rows ?? [];
    const whole = rewrittenWhole(table, file);
    const rows = recordRows(table, edit.data).map((r) =>
      !whole && r.src !== undefined && r.src < fileRows.length ? fileRows[r.src] : r.cells(),
    );
    return { base: table, header: HEADERS[table]!, rows, expectedHash: file ? file.hash : null };
  });
}

// ---- ids ----

// The export owns the rows whose id lies in its range (8e15 and the 2^44
// after it): it writes them again from the statements at every export, and
// every other row is Kavero's own, which it never touches. An edited row is
// written with its id as a whole number, so the number decides.
const PROGRAM_ROW_ID_BASE = 8_000_000_000_000_000;
const PROGRAM_ROW_ID_SPAN = 2 ** 44;

export const isProgramRowId = (id: number): boolean =>
  Number.isInteger(id) && id >= PROGRAM_ROW_ID_BASE && id < PROGRAM_ROW_ID_BASE + PROGRAM_ROW_ID_SPAN;

export function newEntryId(
  data: KvrData,
  offset = 0,
  now: number = Date.now(),
  alsoTaken: ReadonlySet<number> = new Set(),
): number {
  const used = new Set<number>(alsoTaken);
  for (const list of [data.nwItems, data.incItems, data.expItems, data.goals, data.accounts, data.transferRules])
    for (const r of list) used.add(r.id);
  let id = now + offset;
  while (used.has(id)) id++;
  return id;
}
