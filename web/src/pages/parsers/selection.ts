// Which parser the page shows: none yet, a saved file, or a new one.
import type { PluginFileInfo } from '../../frame/records';

export type Selection = { kind: 'none' } | { kind: 'file'; fileName: string } | { kind: 'new' };

export const NONE: Selection = { kind: 'none' };
export const NEW: Selection = { kind: 'new' };
export const fileSelection = (fileName: string): Selection => ({ kind: 'file', fileName });

export function sameSelection(a: Selection, b: Selection): boolean {
  if (a.kind !== b.kind) return false;
  return a.kind !== 'file' || a.fileName === (b as { fileName: string }).fileName;
}

// After a reload: a settled choice stays; none gives way to the stored
// parser when it is still listed, else the first parser, else a new one.
export function settleSelection(current: Selection, parsers: PluginFileInfo[], stored: unknown): Selection {
  if (current.kind !== 'none') return current;
  if (typeof stored === 'string' && parsers.some((p) => p.fileName === stored)) return fileSelection(stored);
  return parsers.length > 0 ? fileSelection(parsers[0].fileName) : NEW;
}
