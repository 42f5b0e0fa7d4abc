// The run tab's figures and texts over one `run_plugin` result.
import type { FileParseResult, ParseRunResult } from '../../frame/records';

export function runFigures(result: ParseRunResult) {
  const stored = result.files.filter((f) => !f.error && !f.skipped);
  return {
    stored: stored.length,
    rows: stored.reduce((n, f) => n + f.transactions, 0),
    categorised: stored.reduce((n, f) => n + f.categorised, 0),
    skipped: result.files.filter((f) => f.skipped).length,
    failed: result.files.filter((f) => f.error).length,
  };
}

// Skipped files another parser had stored, and those parsers in order of
// first appearance.
export function storedByOthers(files: FileParseResult[]) {
  const others = files.filter((f) => f.skipped && f.storedBy);
  const parsers = [...new Set(others.map((f) => f.storedBy as string))];
  return { count: others.length, parsers };
}

export function storedByWarning(count: number, parsers: string[]): string {
  const one = count === 1;
  return (
    `${count} statement${one ? ' was' : 's were'} already read by ${parsers.join(', ')} and ` +
    `${one ? 'was' : 'were'} left alone. `
  );
}

export const rereadLink = (count: number) => `Re-read ${count === 1 ? 'it' : 'them'} with this plugin…`;

export function rereadConfirm(count: number, parsers: string[], fileName: string): string {
  return (
    `Re-read ${count} statement${count === 1 ? '' : 's'} now stored by ${parsers.join(', ')} with ${fileName}? ` +
    "Their rows are replaced with this plugin's result (statements it reads nothing from are still left alone)."
  );
}

export function rulesLine(result: ParseRunResult): string {
  let line =
    result.ruleFiles.length > 0
      ? `Rule plugins applied after parsing: ${result.ruleFiles.join(' → ')}.`
      : 'No rule plugins yet, so nothing was categorised. Create a rule plugin to add categories.';
  if (result.ruleProblems.length > 0) line += ` Skipped (invalid): ${result.ruleProblems.join('; ')}.`;
  return line;
}

export const csvPathFor = (databasePath: string) => `${databasePath.replace(/\.sqlite$/, '')}.csv`;
