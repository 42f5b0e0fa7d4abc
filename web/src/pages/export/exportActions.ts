// The Export page's calls: the load (settings, history, preview), choosing
// Kavero's folder, the export run and putting a backup back.
import type { Commands } from '../../frame/commands';
import type { ConfirmOptions, OpenOptions } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import type { ExportHistory, KvrExportResult } from '../../frame/records';
import type { ToastAction, ToastKind } from '../../frame/toasts';
import { confirmRunText, exportedText, RESTORE_CONFIRM, RESTORED } from './exportView';

export type ExportCommands = Pick<
  Commands,
  'getSettings' | 'exportInfo' | 'kvrExport' | 'setKvrFolder' | 'restoreKvrBackup'
>;

// Each step sets its part of the page when it answers, so of two loads that
// overlap, whichever answers last wins.
export interface LoadTarget {
  setError: (text: string) => void;
  setFolder: (folder: string) => void;
  setInfo: (info: ExportHistory) => void;
  setPreview: (preview: KvrExportResult | null) => void;
}

export async function loadExport(commands: ExportCommands, target: LoadTarget): Promise<void> {
  target.setError('');
  try {
    const settings = await commands.getSettings();
    target.setFolder(settings.kvrFolder);
    target.setInfo(await commands.exportInfo());
    target.setPreview(settings.kvrFolder.trim() ? await commands.kvrExport(false) : null);
  } catch (failure) {
    target.setPreview(null);
    target.setError(errorText(failure));
  }
}

export interface ActionDeps {
  commands: ExportCommands;
  confirm: (text: string, options: ConfirmOptions) => Promise<boolean>;
  openDialog: (options: OpenOptions) => Promise<string | string[] | null>;
  toast: (text: string, kind: ToastKind, action?: ToastAction, life?: number) => void;
  load: () => void;
}

const RESTORE_OFFER_LIFE = 20000;

export async function chooseFolder(deps: ActionDeps, current: string, setError: (text: string) => void) {
  try {
    const picked = await deps.openDialog({
      title: "Kavero's data folder",
      directory: true,
      ...(current ? { defaultPath: current } : {}),
    });
    if (typeof picked !== 'string') return;
    await deps.commands.setKvrFolder(picked);
    deps.load();
  } catch (failure) {
    setError(errorText(failure));
  }
}

// The toast counts what the run itself changed: the preview may be older
// than the data the run found.
export async function runExport(deps: ActionDeps, previewCount: number, setRunning: (running: boolean) => void) {
  if (!(await deps.confirm(confirmRunText(previewCount), { okLabel: 'Export' }))) return;
  setRunning(true);
  try {
    const result = await deps.commands.kvrExport(true);
    const backup = result.backup;
    const offer = backup ? { label: 'Restore', run: () => void restoreBackup(deps, backup) } : undefined;
    deps.toast(exportedText(result), 'ok', offer, RESTORE_OFFER_LIFE);
  } catch (failure) {
    deps.toast(errorText(failure), 'error');
  }
  setRunning(false);
  deps.load();
}

export async function restoreBackup(deps: ActionDeps, backup: string) {
  if (!(await deps.confirm(RESTORE_CONFIRM, { okLabel: 'Restore' }))) return;
  try {
    await deps.commands.restoreKvrBackup(backup);
  } catch (failure) {
    deps.toast(errorText(failure), 'error');
    return;
  }
  deps.toast(RESTORED, 'ok');
  deps.load();
}
