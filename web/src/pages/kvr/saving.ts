// Saving an edit into Kavero's files: one kvr_write carrying, per rewritten
// table, the digest the file had when loaded, so a file changed meanwhile
// (by Kavero or a sync) makes the back end refuse the whole write.
import type { Commands } from '../../frame/commands';
import { errorText } from '../../frame/errorText';
import type { DataSet } from '../../frame/records';
import type { ToastAction, ToastKind } from '../../frame/toasts';
import { buildKvrWrites, type Edit } from './model';

export interface SaveDeps {
  commands: Pick<Commands, 'kvrWrite' | 'restoreKvrBackup'>;
  toast: (text: string, kind?: ToastKind, action?: ToastAction, life?: number) => void;
  loaded: () => DataSet | null;
  received: (set: DataSet) => void;
  reload: () => Promise<void>;
}

export const SAVED_BACKED_UP = 'Saved in Kavero. Its files were backed up first.';
export const SAVED = 'Saved in Kavero.';
export const RESTORED = "Kavero's files restored from the backup.";
export const DELETE_CLOSING = "This changes Kavero's files (they are backed up first).";

export async function saveEdit(deps: SaveDeps, edit: Edit): Promise<boolean> {
  const loaded = deps.loaded();
  if (!loaded?.suffix) return false;
  try {
    const result = await deps.commands.kvrWrite(loaded.suffix, buildKvrWrites(loaded, edit));
    deps.received(result.files);
    const backup = result.backup;
    if (backup) {
      const restore = () => {
        void deps.commands.restoreKvrBackup(backup).then(
          async () => {
            await deps.reload();
            deps.toast(RESTORED, 'ok');
          },
          (failure) => deps.toast(errorText(failure), 'error'),
        );
      };
      deps.toast(SAVED_BACKED_UP, 'ok', { label: 'Restore', run: restore }, 20000);
    } else {
      deps.toast(SAVED, 'ok', undefined, 2500);
    }
    return true;
  } catch (failure) {
    deps.toast(errorText(failure), 'error', undefined, 20000);
    return false;
  }
}
