// How each plugin installed from the library stands against the catalogue.
import type { InstalledPluginStatus, PluginInstallResult, PluginKind } from './records';

// The kind the catalogue lists the plugin under, whatever its file is called.
// A plugin the catalogue no longer lists comes without one; its file name's
// ending is all that is left to go by.
export function ofKind(list: InstalledPluginStatus[], kind: PluginKind) {
  const ending = kind === 'parser' ? '-parser.yaml' : '-rule.yaml';
  return list.filter((e) => (e.kind ? e.kind === kind : e.fileName.endsWith(ending)));
}

export const hasUpdate = (e: InstalledPluginStatus): boolean =>
  e.libraryVersion !== null && e.libraryVersion > e.installedVersion;

// The new version already saved beside the user's edited copy.
export function otherCopy(e: InstalledPluginStatus, list: InstalledPluginStatus[]): InstalledPluginStatus | null {
  if (!hasUpdate(e)) return null;
  return (
    list.find((o) => o.path === e.path && o.fileName !== e.fileName && o.installedVersion === e.libraryVersion) ?? null
  );
}

export type UpdateAction = 'update' | 'upToDate' | 'none';

export function entryStanding(e: InstalledPluginStatus, list: InstalledPluginStatus[]) {
  const copy = otherCopy(e, list);
  const update = hasUpdate(e);
  const version =
    e.libraryVersion === null
      ? 'no longer in the library'
      : update
        ? `version ${e.installedVersion} → ${e.libraryVersion}`
        : `version ${e.installedVersion}`;
  const action: UpdateAction = copy ? 'none' : update ? 'update' : e.libraryVersion !== null ? 'upToDate' : 'none';
  const editedNote =
    e.edited && update && !copy
      ? 'You changed this plugin: updating keeps your copy and saves the new version as a separate file.'
      : null;
  return { copy, version, action, editedNote };
}

export function installedToast(result: PluginInstallResult): string {
  return result.keptYours
    ? `Saved version ${result.version} as ${result.fileName}. Your edited ${result.keptYours} is unchanged and still linked; switch a bank to the new file on Sources if you want it.`
    : `Updated ${result.fileName} to version ${result.version}.`;
}
