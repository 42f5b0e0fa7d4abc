// The share form's texts and the library details made from it.
import { LIBRARY_OWNER } from './librarySite';
import type { LibraryInfo, ShareCheck } from './records';

export interface ShareForm {
  country: string;
  institution: string;
  statementType: string;
  emailDomains: string;
  authorName: string;
  authorLink: string;
  github: string;
}

export function formFromLibrary(library: LibraryInfo): ShareForm {
  const authorName = library.author?.name === 'Anonymous' ? '' : (library.author?.name ?? '');
  const maintainer = library.maintainer ?? '';
  return {
    country: library.country ?? '',
    institution: library.institution ?? '',
    statementType: library.statementType ?? '',
    emailDomains: (library.emailDomains ?? []).join(', '),
    authorName,
    authorLink: library.author?.link ?? '',
    github: maintainer === LIBRARY_OWNER && authorName === '' ? '' : maintainer,
  };
}

export function detailsFromForm(form: ShareForm): LibraryInfo {
  return {
    country: form.country,
    institution: form.institution,
    statementType: form.statementType,
    emailDomains: form.emailDomains.split(/[\s,]+/).filter(Boolean),
    author: form.authorName.trim() ? { name: form.authorName, link: form.authorLink } : null,
    maintainer: form.github.replace(/^@/, ''),
  };
}

const FIELD_LABELS: Record<string, string> = {
  country: 'Country',
  institution: 'Bank or broker',
  statementType: 'Statement type',
  author: 'Your name',
  maintainer: 'GitHub username',
};

// Required library fields become one "Fill in:" line; other problems keep
// their text with the field named by its label.
export function shareProblemLines(problems: string[]): string[] {
  const fill: string[] = [];
  const kept: string[] = [];
  for (const problem of problems) {
    const required = /^library\.(\w+): required/.exec(problem);
    if (required && FIELD_LABELS[required[1]]) {
      fill.push(FIELD_LABELS[required[1]]);
      continue;
    }
    kept.push(problem.replace(/^library\.(\w+):/, (_, word: string) => `${FIELD_LABELS[word] ?? word}:`));
  }
  return fill.length > 0 ? [`Fill in: ${fill.join(', ')}.`, ...kept] : kept;
}

// A path that would not make a sensible place in the library is not spelled out.
export function shownLibraryPath(path: string): string {
  const parts = path.split('/');
  return parts.some((p) => p === '' || p.startsWith('-')) ? '…' : path;
}

export type ShareView = 'submitted' | 'already' | 'form';

export function shareView(check: ShareCheck | null, submitted: boolean, shareAgain: boolean): ShareView {
  if (submitted) return 'submitted';
  const last = check?.lastShared;
  if (check && last && last.version >= check.version && !shareAgain) return 'already';
  return 'form';
}
