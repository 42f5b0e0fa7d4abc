// The page's edits: each makes the new model and names the tables to
// rewrite. A record that an edit creates or changes loses its `src`, so it is
// written from its fields; every other record keeps its row as read.
import { sameName } from './amountTexts';
import type { Account, Edit, FlowEntry, Goal, KvrData, NwEntry, TransferRule } from './model';
import { newEntryId } from './model';

type Rec = { id: number; src?: number };

const changed = <T extends Rec>(r: T): T => {
  const { src: _src, ...rest } = r;
  return rest as T;
};

// The record in the list that `existing` was read as: the same row when it
// came from a file, else the first with its id.
function indexOfRecord<T extends Rec>(list: T[], existing: Rec | undefined): number {
  if (!existing) return -1;
  if (existing.src !== undefined) {
    const at = list.findIndex((r) => r.src === existing.src && r.id === existing.id);
    if (at >= 0) return at;
  }
  return list.findIndex((r) => r.id === existing.id);
}

// Replaces the record that was edited, or appends a new one.
function put<T extends Rec>(list: T[], record: T, existing: Rec | undefined): T[] {
  const at = indexOfRecord(list, existing);
  const fresh = changed(record);
  return at < 0 ? [...list, fresh] : list.map((r, i) => (i === at ? fresh : r));
}

function without<T extends Rec>(list: T[], existing: Rec): T[] {
  const at = indexOfRecord(list, existing);
  return at < 0 ? list : list.filter((_, i) => i !== at);
}

export type FlowKind = 'income' | 'expense';
export type EntryKind = 'networth' | FlowKind;

const flowList = (kind: FlowKind) => (kind === 'income' ? 'incItems' : 'expItems');

export const saveNwEntry = (data: KvrData, entry: NwEntry, existing?: NwEntry): Edit => ({
  data: { ...data, nwItems: put(data.nwItems, entry, existing) },
  touched: ['networth'],
});

export const deleteNwEntry = (data: KvrData, entry: NwEntry): Edit => ({
  data: { ...data, nwItems: without(data.nwItems, entry) },
  touched: ['networth'],
});

export const saveFlowEntry = (data: KvrData, kind: FlowKind, entry: FlowEntry, existing?: FlowEntry): Edit => ({
  data: { ...data, [flowList(kind)]: put(data[flowList(kind)], entry, existing) },
  touched: [kind],
});

export const deleteFlowEntry = (data: KvrData, kind: FlowKind, entry: FlowEntry): Edit => ({
  data: { ...data, [flowList(kind)]: without(data[flowList(kind)], entry) },
  touched: [kind],
});

export function entriesOf(data: KvrData, kind: EntryKind): (NwEntry | FlowEntry)[] {
  return kind === 'networth' ? data.nwItems : data[flowList(kind)];
}

// Copies of every entry of `from`, under new ids, after all existing entries.
export function copyMonth(data: KvrData, kind: EntryKind, from: string, to: string, now = Date.now()): Edit {
  const source = entriesOf(data, kind).filter((e) => e.monthYear === from);
  // Ids are taken one by one so two offsets never land on one id.
  const taken = new Set<number>();
  const copies = source.map((e, i) => {
    const id = newEntryId(data, i, now, taken);
    taken.add(id);
    return changed({ ...e, id, monthYear: to });
  });
  const list = [...entriesOf(data, kind), ...copies];
  const next = kind === 'networth' ? { ...data, nwItems: list as NwEntry[] } : { ...data, [flowList(kind)]: list };
  return { data: next, touched: [kind] };
}

export function saveGoal(data: KvrData, goal: Goal, existing?: Goal): Edit {
  let nwItems = data.nwItems;
  let relinked = false;
  if (existing && !sameName(existing.name, goal.name)) {
    nwItems = nwItems.map((e) => {
      if (!sameName(e.goal, existing.name)) return e;
      relinked = true;
      return changed({ ...e, goal: goal.name });
    });
  }
  return {
    data: { ...data, nwItems, goals: put(data.goals, goal, existing) },
    touched: relinked ? ['goals', 'networth'] : ['goals'],
  };
}

export function deleteGoal(data: KvrData, goal: Goal): Edit {
  let unlinked = false;
  const nwItems = data.nwItems.map((e) => {
    if (!sameName(e.goal, goal.name)) return e;
    unlinked = true;
    const { goal: _goal, ...rest } = changed(e);
    return rest;
  });
  return {
    data: { ...data, nwItems, goals: without(data.goals, goal) },
    touched: unlinked ? ['goals', 'networth'] : ['goals'],
  };
}

export const saveAccount = (data: KvrData, account: Account, existing?: Account): Edit => ({
  data: { ...data, accounts: put(data.accounts, account, existing) },
  touched: ['accounts'],
});

export const rulesOfAccount = (data: KvrData, id: number): TransferRule[] =>
  data.transferRules.filter((r) => r.fromAccountId === id || r.toAccountId === id);

export function deleteAccount(data: KvrData, account: Account): Edit {
  const accounts = without(data.accounts, account);
  // Rules stay while another account still holds the id (a repeated id).
  const stillThere = accounts.some((a) => a.id === account.id);
  const transferRules = stillThere
    ? data.transferRules
    : data.transferRules.filter((r) => r.fromAccountId !== account.id && r.toAccountId !== account.id);
  return {
    data: { ...data, accounts, transferRules },
    touched: transferRules.length < data.transferRules.length ? ['accounts', 'transfer_rules'] : ['accounts'],
  };
}

export const saveRule = (data: KvrData, rule: TransferRule, existing?: TransferRule): Edit => ({
  data: { ...data, transferRules: put(data.transferRules, rule, existing) },
  touched: ['transfer_rules'],
});

export const deleteRule = (data: KvrData, rule: TransferRule): Edit => ({
  data: { ...data, transferRules: without(data.transferRules, rule) },
  touched: ['transfer_rules'],
});

export const savePlanned = (data: KvrData, pct: Record<string, number>): Edit => ({
  data: { ...data, assetPlannedPct: { ...data.assetPlannedPct, ...pct } },
  touched: ['planned'],
});
