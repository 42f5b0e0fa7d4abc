// The test folder of each saved parser, kept as a plain path (not JSON)
// under its own prefix, which the start-up repoint also rewrites.
export const testFolderKey = (fileName: string) => `kvr.statementsPath.${fileName}`;

export function storedTestFolder(fileName: string): string | null {
  try {
    return globalThis.localStorage?.getItem(testFolderKey(fileName)) ?? null;
  } catch {
    return null;
  }
}

export function writeTestFolder(fileName: string, folder: string): void {
  try {
    globalThis.localStorage?.setItem(testFolderKey(fileName), folder);
  } catch {
    // a full or disabled storage only loses the suggestion
  }
}
