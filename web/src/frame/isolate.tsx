import type { ReactNode } from 'react';

// A text with the names it holds (a user's or an institution's name, an
// account's label, a file's name): each is drawn in a direction of its own,
// so a name in a right-to-left script does not reorder the sentence around it.
export interface NamedText {
  text: string;
  names: readonly string[];
}

export const named = (text: string, ...names: string[]): NamedText => ({ text, names });

// The text with each of its names in a <bdi>; where two names start at the
// same place, the longer is taken.
export function isolateNames({ text, names }: NamedText): ReactNode[] {
  const wanted = [...new Set(names.filter((n) => n.trim() !== ''))].sort((a, b) => b.length - a.length);
  const out: ReactNode[] = [];
  let from = 0;
  for (;;) {
    let at = -1;
    let found = '';
    for (const name of wanted) {
      const index = text.indexOf(name, from);
      if (index >= 0 && (at < 0 || index < at)) [at, found] = [index, name];
    }
    if (at < 0) break;
    if (at > from) out.push(text.slice(from, at));
    out.push(<bdi key={out.length}>{found}</bdi>);
    from = at + found.length;
  }
  if (from < text.length) out.push(text.slice(from));
  return out;
}
