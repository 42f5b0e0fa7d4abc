import { describe, expect, it, vi } from 'vitest';
import type { ExportRow } from '../../frame/records';
import { listCalls, saveCsv, type CsvDeps } from './dataActions';
import type { DataRow } from './dataView';

const row = (sourceId: string, monthYear = '2026-10'): ExportRow => ({
  id: 1,
  sourceId,
  type: 'Essential',
  category: 'Food',
  description: sourceId,
  amount: 1,
  monthYear,
  isEmergencyFund: false,
  goal: null,
  account: null,
  source: null,
});

describe('the row commands as the loader calls them', () => {
  it('asks each list by its command, with its months or for its summary', async () => {
    const calls: [string, unknown[]][] = [];
    const record =
      (name: string) =>
      async (...args: unknown[]) => {
        calls.push([name, args]);
        return [];
      };
    const lists = listCalls({ dataRows: record('dataRows') as never, ignoredRows: record('ignoredRows') as never });
    await lists.summary('income');
    await lists.summary('ignored');
    await lists.rows('networth', ['2026-01', '2026-03']);
    await lists.rows('ignored', null);
    expect(calls).toEqual([
      ['dataRows', ['income', undefined, true]],
      ['ignoredRows', [undefined, true]],
      ['dataRows', ['networth', { from: '2026-01', to: '2026-03' }]],
      ['ignoredRows', [undefined]],
    ]);
  });
});

describe('saving the CSV', () => {
  const rows: DataRow[] = [{ ...row('a'), kind: 'expense' }];
  const deps = (over: Partial<CsvDeps>): CsvDeps & { toasts: [string, string][] } => {
    const toasts: [string, string][] = [];
    return {
      saveDialog: async () => '/home/me/data.csv',
      saveTextFile: async () => null,
      toast: (text, kind) => toasts.push([text, kind]),
      toasts,
      ...over,
    };
  };

  it('proposes the file name, saves all rows and reports the path', async () => {
    const saveDialog = vi.fn(async () => '/home/me/expense.csv');
    const saveTextFile = vi.fn(async (_path: string, _text: string) => null);
    const d = deps({ saveDialog, saveTextFile });
    await saveCsv(d, () => rows, 'expense', ['2026-01', '2026-12']);
    expect(saveDialog).toHaveBeenCalledWith({
      title: 'Save as CSV',
      defaultPath: 'expense-2026-01-to-2026-12.csv',
      filters: [{ name: 'CSV', extensions: ['csv'] }],
    });
    expect(saveTextFile.mock.calls[0][0]).toBe('/home/me/expense.csv');
    expect(saveTextFile.mock.calls[0][1]).toMatch(/^kind,id,.*\nexpense,1,/);
    expect(d.toasts).toEqual([['Saved 1 rows to /home/me/expense.csv', 'ok']]);
  });

  it('does nothing when the dialog is cancelled', async () => {
    const saveTextFile = vi.fn(async () => null);
    const d = deps({ saveDialog: async () => null, saveTextFile });
    await saveCsv(d, () => rows, 'all', ['2026-10', '2026-10']);
    expect(saveTextFile).not.toHaveBeenCalled();
    expect(d.toasts).toEqual([]);
  });

  it('shows a failed save as an error notice with its message', async () => {
    const d = deps({ saveTextFile: () => Promise.reject('I/O error: Permission denied') });
    await saveCsv(d, () => rows, 'all', ['2026-10', '2026-10']);
    expect(d.toasts).toEqual([['I/O error: Permission denied', 'error']]);
  });
});
