// The institution editor's rules that do not need the screen: the library
// pattern and when a search may or does start, the password hints, and the
// texts of the library suggestions.
import type { LibrarySuggestion, PluginInstallResult, WatchedSender } from '../../frame/records';

export const NEW_SENDER: WatchedSender = {
  id: '',
  address: '',
  institution: '',
  subjectContains: '',
  hasFilePassword: false,
  parserPlugin: null,
};

// A full address or an @domain rule whose domain holds a dot.
const LIBRARY_PATTERN = /@[^\s@]+\.[^\s@]+$/u;

export const matchesLibrary = (address: string): boolean => LIBRARY_PATTERN.test(address.trim());

export const canSearch = (address: string, institution: string): boolean =>
  matchesLibrary(address) || institution.trim().length > 1;

// Leaving the address field searches by itself once, and only for a new
// sender that has no parser yet.
export const searchesOnLeave = (isNew: boolean, draft: WatchedSender, trigger: number): boolean =>
  isNew && !draft.parserPlugin && trigger === 0 && matchesLibrary(draft.address);

export const passwordHint = (stored: WatchedSender | null, draft: WatchedSender): string =>
  stored?.hasFilePassword && !draft.hasFilePassword
    ? 'The saved password is deleted when you save.'
    : 'For password-protected PDF, CSV or Excel statements from this sender.';

export function suggestionLine(s: LibrarySuggestion): string {
  const line = `${s.institution} · ${s.statementType} · ${s.fileTypes.map((t) => t.toUpperCase()).join(', ')} · version ${s.version}`;
  const author = s.author?.name;
  return author && author !== 'Anonymous' ? `${line} · by ${author}` : line;
}

export const usingToast = (fileName: string): string => `Using ${fileName}. Save the bank to keep it.`;

export function installedToast(result: PluginInstallResult): string {
  const first = result.keptYours
    ? `Saved version ${result.version} as ${result.fileName}; your edited ${result.keptYours} is unchanged.`
    : `Installed ${result.fileName}.`;
  return `${first} Save the bank to use it, and check its preview on the Parsers page with one of your statements.`;
}

export const markInstalled = (results: LibrarySuggestion[], path: string, fileName: string): LibrarySuggestion[] =>
  results.map((r) => (r.path === path ? { ...r, installedAs: fileName } : r));
