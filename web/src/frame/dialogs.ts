// Native message boxes, file dialogs and the opener, through the shell's own
// calls. Every box carries the application's name as its title.
import type { FetchProgress } from './records';
import { listen, shellCall } from './shell';

export type ShellCall = (plugin: string, command: string, args: Record<string, unknown>) => Promise<unknown>;

export const APP_TITLE = 'Kavero Zederarevo';

export interface ConfirmOptions {
  danger?: boolean;
  okLabel?: string;
  cancelLabel?: string;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface SaveOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export function makeDialogs(call: ShellCall) {
  return {
    // True only when the chosen button carries the OK label; a closed box,
    // Cancel, or a dialog that fails all answer false.
    async confirm(text: string, options: ConfirmOptions = {}): Promise<boolean> {
      const okLabel = options.okLabel ?? 'OK';
      try {
        const chosen = await call('dialog', 'message', {
          message: text,
          title: APP_TITLE,
          kind: options.danger ? 'warning' : 'info',
          okLabel,
          cancelLabel: options.cancelLabel ?? 'Cancel',
        });
        return chosen === okLabel;
      } catch {
        return false;
      }
    },

    // Resolves once the box is closed; never fails.
    async message(text: string, warning = false): Promise<void> {
      try {
        await call('dialog', 'message', {
          message: text,
          title: APP_TITLE,
          kind: warning ? 'warning' : 'info',
          okLabel: 'OK',
        });
      } catch {
        // the box is informational; nothing depends on it
      }
    },

    // One path, a list when several were allowed, or null when cancelled.
    openDialog: (options: OpenOptions = {}) =>
      call('dialog', 'open', { ...options }) as Promise<string | string[] | null>,
    saveDialog: (options: SaveOptions = {}) => call('dialog', 'save', { ...options }) as Promise<string | null>,

    openUrl: (url: string) => call('opener', 'open_url', { url }) as Promise<null>,
    openPath: (path: string) => call('opener', 'open_path', { path }) as Promise<null>,
    reveal: (path: string) => call('opener', 'reveal_item_in_dir', { paths: [path] }) as Promise<null>,
    appVersion: () => call('app', 'version', {}) as Promise<string>,
    closeWindow: () => call('window', 'destroy', {}) as Promise<null>,
  };
}

export type Dialogs = ReturnType<typeof makeDialogs>;

export const dialogs: Dialogs = makeDialogs(shellCall);

// The one back-end event the interface listens to.
export function onFetchProgress(handler: (progress: FetchProgress) => void): () => void {
  return listen<FetchProgress>('fetch-progress', (payload) => handler(payload));
}
