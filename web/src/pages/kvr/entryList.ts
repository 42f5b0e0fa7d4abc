// The entry lists' filters, totals by type and delete question.
import { compactAmount, goalByName, monthName } from './amountTexts';
import type { EntryKind } from './edits';
import { linkedCounts } from './goals';
import type { FlowEntry, Goal, NwEntry } from './model';

export const KIND_LABEL: Record<EntryKind, string> = { networth: 'Net Worth', income: 'Income', expense: 'Expense' };
export const KIND_TYPES: Record<EntryKind, [string, string]> = {
  networth: ['Asset', 'Liability'],
  income: ['Active Income', 'Passive Income'],
  expense: ['Essential', 'Non Essential'],
};

export interface EntryFilters {
  types: string[];
  categories: string[];
  emergency: boolean;
  goalIds: number[];
}

// The goal an entry is shown with: the goal its name matches, else the name
// it carries.
export function shownGoal(e: NwEntry, goals: Goal[]): { id?: number; name?: string } {
  const goal = goalByName(e.goal, goals);
  return { id: goal?.id, name: goal?.name ?? (e.goal?.trim() || undefined) };
}

export function filterEntries<E extends NwEntry | FlowEntry>(entries: E[], f: EntryFilters, goals: Goal[]): E[] {
  return entries.filter((e) => {
    if (f.types.length > 0 && !f.types.includes(e.type)) return false;
    if (f.categories.length > 0 && !f.categories.includes(e.category)) return false;
    const nw = e as NwEntry;
    if (f.emergency && !nw.isEmergencyFund) return false;
    if (f.goalIds.length > 0) {
      const id = shownGoal(nw, goals).id;
      if (id === undefined || !f.goalIds.includes(id)) return false;
    }
    return true;
  });
}

export function typeTotals(entries: (NwEntry | FlowEntry)[]): { type: string; total: number }[] {
  const totals = new Map<string, number>();
  for (const e of entries) totals.set(e.type, (totals.get(e.type) ?? 0) + e.amount);
  return [...totals].map(([type, total]) => ({ type, total }));
}

// Goals with an entry of the month linked to them, in the goals' order.
export function goalChips(goals: Goal[], monthEntries: NwEntry[]): Goal[] {
  const counts = linkedCounts(goals, monthEntries);
  return goals.filter((_, i) => (counts.get(i) ?? 0) > 0);
}

export function entryDeleteQuestion(kind: EntryKind, e: NwEntry | FlowEntry): string {
  return (
    `Delete this ${KIND_LABEL[kind].toLowerCase()} entry?\n\n` +
    `${e.description}: ${compactAmount(e.amount)} (${e.category}, ${monthName(e.monthYear)})`
  );
}
