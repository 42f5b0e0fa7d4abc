// The Data page's calls: loading the rows, and saving the shown ones as CSV.
import type { Commands } from '../../frame/commands';
import { errorText } from '../../frame/errorText';
import type { SaveOptions } from '../../frame/dialogs';
import type { ToastKind } from '../../frame/toasts';
import { csvFileName, csvText, joinRows, tagRows, type DataRow, type KindFilter, type Range } from './dataView';

export interface CsvDeps {
  saveDialog: (options: SaveOptions) => Promise<string | null>;
  saveTextFile: (path: string, text: string) => Promise<null>;
  toast: (text: string, kind: ToastKind) => void;
}

// Cancelling the dialog ends it; a failed dialog or save is an error notice.
export async function saveCsv(deps: CsvDeps, rows: DataRow[], kind: KindFilter, range: Range): Promise<void> {
  try {
    const path = await deps.saveDialog({
      title: 'Save as CSV',
      defaultPath: csvFileName(kind, range),
      filters: [{ name: 'CSV', extensions: ['csv'] }],
    });
    if (!path) return;
    await deps.saveTextFile(path, csvText(rows));
    deps.toast(`Saved ${rows.length} rows to ${path}`, 'ok');
  } catch (failure) {
    deps.toast(errorText(failure), 'error');
  }
}

export type RowCommands = Pick<Commands, 'dataRows' | 'ignoredRows'>;

// The four lists are asked for at once and joined in kind order, whatever
// order they answer in; one failure fails the whole load. Each is tagged as
// it arrives, so the join after the last one has less to do.
export async function loadRows(commands: RowCommands): Promise<DataRow[]> {
  const [networth, income, expense, ignored] = await Promise.all([
    commands.dataRows('networth').then((list) => tagRows(list, 'networth')),
    commands.dataRows('income').then((list) => tagRows(list, 'income')),
    commands.dataRows('expense').then((list) => tagRows(list, 'expense')),
    commands.ignoredRows().then((list) => tagRows(list, 'ignored')),
  ]);
  return joinRows(networth, income, expense, ignored);
}
