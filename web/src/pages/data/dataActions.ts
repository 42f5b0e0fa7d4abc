// The Data page's calls: the row commands, and saving the shown rows as CSV.
import type { Commands } from '../../frame/commands';
import { errorText } from '../../frame/errorText';
import { numberFormatPref } from '../../frame/prefs';
import type { SaveOptions } from '../../frame/dialogs';
import type { ToastKind } from '../../frame/toasts';
import type { ListCalls } from './dataLoad';
import { csvFileName, csvText, type DataRow, type KindFilter, type Range } from './dataView';

export interface CsvDeps {
  saveDialog: (options: SaveOptions) => Promise<string | null>;
  saveTextFile: (path: string, text: string) => Promise<null>;
  toast: (text: string, kind: ToastKind) => void;
}

// Cancelling the dialog ends it; a failed dialog, save or list is an error
// notice. The rows are asked for once a file is chosen: a search's rows may
// not all be in the page.
export async function saveCsv(
  deps: CsvDeps,
  listed: () => DataRow[] | Promise<DataRow[]>,
  kind: KindFilter,
  range: Range,
): Promise<void> {
  try {
    const path = await deps.saveDialog({
      title: 'Save as CSV',
      defaultPath: csvFileName(kind, range),
      filters: [{ name: 'CSV', extensions: ['csv'] }],
    });
    if (!path) return;
    const rows = await listed();
    await deps.saveTextFile(path, csvText(rows));
    deps.toast(`Saved ${rows.length} rows to ${path}`, 'ok');
  } catch (failure) {
    deps.toast(errorText(failure), 'error');
  }
}

export type RowCommands = Pick<Commands, 'dataRows' | 'ignoredRows'>;

// The row commands as the loader calls them, one list at a time.
export function listCalls(commands: RowCommands): ListCalls {
  const months = (range: Range | null) => (range ? { from: range[0], to: range[1] } : undefined);
  return {
    summary: (kind) => (kind === 'ignored' ? commands.ignoredRows(undefined, true) : commands.dataRows(kind, undefined, true)),
    rows: (kind, range) => (kind === 'ignored' ? commands.ignoredRows(months(range)) : commands.dataRows(kind, months(range))),
    found: (kind, term, limit) => {
      const search = { search: term, grouping: numberFormatPref(), ...(limit === null ? {} : { limit }) };
      return kind === 'ignored' ? commands.ignoredRows(search) : commands.dataRows(kind, search);
    },
    foundSummary: (kind, term) => {
      const search = { search: term, grouping: numberFormatPref() };
      return kind === 'ignored' ? commands.ignoredRows(search, true) : commands.dataRows(kind, search, true);
    },
  };
}
