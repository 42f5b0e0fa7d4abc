// The cells of the manual-items table.
import { formatMonth, formatNumber } from '../../frame/formats';
import type { ManualItemSummary } from '../../frame/records';

export const kindText = (item: ManualItemSummary): string => (item.type ? `${item.kind} · ${item.type}` : item.kind);

export const monthsText = (item: ManualItemSummary): string =>
  `${formatMonth(item.start)} – ${item.end ? formatMonth(item.end) : 'ongoing'}`;

export const changesText = (item: ManualItemSummary): string | null =>
  item.changes > 0 ? ` · ${item.changes} change${item.changes === 1 ? '' : 's'}` : null;

// A negative increment carries its own minus sign.
export function incrementText(increment: number): string {
  if (increment === 0) return '—';
  return increment > 0 ? `+${formatNumber(increment)}` : formatNumber(increment);
}

export const nowText = (item: ManualItemSummary): { text: string; muted: boolean } =>
  item.current ? { text: formatNumber(item.current[1]), muted: false } : { text: `from ${formatMonth(item.start)}`, muted: true };
