// Loading the Settings page and the pattern of its changes: run a command,
// tell the outcome, then load again so the page shows what is stored.
import { errorText } from '../../frame/errorText';
import type { AppFolderInfo, DbBackup, Settings } from '../../frame/records';
import type { ToastKind } from '../../frame/toasts';

export interface PageSources {
  appFolderInfo: () => Promise<AppFolderInfo>;
  getSettings: () => Promise<Settings>;
  listDbBackups: () => Promise<DbBackup[]>;
}

export type PagePart = 'info' | 'settings' | 'backups';

export interface PageSink {
  info: (info: AppFolderInfo) => void;
  settings: (settings: Settings) => void;
  backups: (backups: DbBackup[]) => void;
  error: (text: string) => void;
  // Every failed load, so that its part no longer waits for an answer.
  failed: (part: PagePart, text: string) => void;
}

// The three loads run at once and each result lands as it arrives. A failed
// folder or settings load is the page error (the later one wins); the
// backup list keeps its last value when its load fails.
export function loadSettingsPage(sources: PageSources, sink: PageSink): Promise<void> {
  const failed = (part: PagePart, pageError: boolean) => (e: unknown) => {
    const text = errorText(e);
    sink.failed(part, text);
    if (pageError) sink.error(text);
  };
  return Promise.all([
    sources.appFolderInfo().then(sink.info, failed('info', true)),
    sources.getSettings().then(sink.settings, failed('settings', true)),
    sources.listDbBackups().then(sink.backups, failed('backups', false)),
  ]).then(() => undefined);
}

export type Toast = (text: string, kind: ToastKind) => void;

// A failure is an error toast with its text, a success the given text (none
// when it is null); the page loads again either way.
export async function changeThenReload<T>(
  change: () => Promise<T>,
  done: ((result: T) => string) | null,
  toast: Toast,
  reload: () => unknown,
): Promise<void> {
  try {
    const result = await change();
    if (done) toast(done(result), 'ok');
  } catch (e) {
    toast(errorText(e), 'error');
  }
  await reload();
}
