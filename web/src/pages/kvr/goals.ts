// Goal progress: a goal moves with the month's net-worth entries tagged with
// its name.
import { sameName } from './amountTexts';
import type { Goal, NwEntry } from './model';

export const linkedEntries = (goal: Goal, entries: NwEntry[]): NwEntry[] =>
  entries.filter((e) => sameName(e.goal, goal.name));

export function goalsForMonth(goals: Goal[], entries: NwEntry[]): Goal[] {
  return goals.map((g) => {
    const linked = linkedEntries(g, entries);
    return linked.length === 0 ? g : { ...g, current: linked.reduce((a, e) => a + e.amount, 0) };
  });
}

// Each entry counts once, for the first goal whose name it matches.
export function linkedCounts(goals: Goal[], entries: NwEntry[]): Map<number, number> {
  const counts = new Map<number, number>(goals.map((_, i) => [i, 0]));
  for (const e of entries) {
    const i = goals.findIndex((g) => sameName(e.goal, g.name));
    if (i >= 0) counts.set(i, counts.get(i)! + 1);
  }
  return counts;
}

export function goalProgress(goal: Goal): number {
  if (goal.target > 0) return Math.min(1, Math.max(0, goal.current / goal.target));
  return goal.current > 0 ? 1 : 0;
}

export const isActive = (goal: Goal): boolean => goal.current < goal.target;

export function overallShare(goals: Goal[]): { current: number; target: number; share: number } {
  const current = goals.reduce((a, g) => a + g.current, 0);
  const target = goals.reduce((a, g) => a + g.target, 0);
  return { current, target, share: target > 0 ? current / target : 0 };
}
