// What the first render waits for, asked for before the rest of the
// interface's code is evaluated. main.tsx imports this module first, so its
// body runs as soon as the script does: the folder's description travels to
// the back end and back while React and the pages' modules are still being
// evaluated, instead of after them.
import { commands } from './commands';
import type { AppFolderInfo } from './records';

// The one `app_folder_info` call of start-up; main.tsx awaits it (and ignores
// its failure) before the first render.
export const folderInfo: Promise<AppFolderInfo> = commands.appFolderInfo();
folderInfo.catch(() => undefined);
