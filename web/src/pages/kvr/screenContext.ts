// What the page hands each of its screens.
import type { EntryKind } from './edits';
import type { ListSheetSpec } from './KvrControls';
import type { Account, Edit, FlowEntry, Goal, KvrData, NwEntry, TransferRule } from './model';

export const SCREENS = [
  { id: 'dashboard', title: 'Dashboard' },
  { id: 'networth', title: 'Net Worth' },
  { id: 'income', title: 'Income' },
  { id: 'expense', title: 'Expenses' },
  { id: 'goals', title: 'Goals' },
  { id: 'accounts', title: 'Accounts' },
  { id: 'transfers', title: 'Auto Transfers' },
] as const;

export type ScreenId = (typeof SCREENS)[number]['id'];

export interface PendingFilter {
  screen: ScreenId;
  type?: string;
  category: string;
}

export interface EntryInitial {
  monthYear: string;
  type?: string;
  category?: string;
}

export type FormSpec =
  | { k: 'entry'; kind: EntryKind; existing?: NwEntry | FlowEntry; initial?: EntryInitial }
  | { k: 'copy'; kind: EntryKind }
  | { k: 'goal'; existing?: Goal }
  | { k: 'account'; existing?: Account }
  | { k: 'rule'; existing?: TransferRule };

export interface ScreenContext {
  data: KvrData;
  months: string[];
  monthIdx: number;
  setMonthIdx: (i: number) => void;
  go: (screen: ScreenId, pending?: PendingFilter) => void;
  openSheet: (sheet: ListSheetSpec) => void;
  openForm: (form: FormSpec) => void;
  apply: (edit: Edit) => Promise<boolean>;
  remove: (question: string, makeEdit: (data: KvrData) => Edit) => Promise<void>;
}
