// Reading and writing the top-level `name:` line of a plugin's YAML text,
// and the file name a new plugin of a kind gets. The file name shown is a
// forecast; the one that counts is what the save answers.
import type { PluginKind } from './records';

const NAME_LINE = /^name:/;

function firstNameLine(lines: string[]): number {
  return lines.findIndex((line) => NAME_LINE.test(line));
}

function doubleQuoted(rest: string): string | null {
  // The shortest run up to an unescaped closing quote.
  const m = /^"((?:[^"\\]|\\.)*)"/.exec(rest);
  if (!m) return null;
  try {
    return JSON.parse(`"${m[1]}"`) as string;
  } catch {
    return m[1];
  }
}

function singleQuoted(rest: string): string | null {
  const m = /^'((?:[^']|'')*)'/.exec(rest);
  return m ? m[1].replace(/''/g, "'") : null;
}

export function pluginNameOf(text: string): string {
  const lines = text.split(/\r?\n/);
  const at = firstNameLine(lines);
  if (at < 0) return '';
  const rest = lines[at].slice('name:'.length).replace(/^[ \t]+/, '').trim();
  if (rest.startsWith('"')) {
    const value = doubleQuoted(rest);
    if (value !== null) return value;
  }
  if (rest.startsWith("'")) {
    const value = singleQuoted(rest);
    if (value !== null) return value;
  }
  return rest.replace(/\s+#.*$/, '').trim();
}

const PLAIN_FIRST_REFUSED = /[\s'"`#&*!|>%@{}[\],:?-]/;

function yamlValue(name: string): string {
  const plain =
    name !== '' &&
    !PLAIN_FIRST_REFUSED.test(name[0]) &&
    !/[#:]/.test(name.slice(1)) &&
    !/\s$/.test(name);
  return plain ? name : JSON.stringify(name);
}

export function setPluginName(text: string, name: string): string {
  const line = `name: ${yamlValue(name)}`;
  const lines = text.split('\n');
  const at = lines.findIndex((l) => NAME_LINE.test(l));
  if (at < 0) return `${line}\n${text}`;
  // A CRLF text keeps its line end on the rewritten line.
  lines[at] = lines[at].endsWith('\r') ? `${line}\r` : line;
  return lines.join('\n');
}

export function pluginFileName(name: string, kind: PluginKind): string {
  const slug =
    name
      .toLowerCase()
      .split(/[^a-z0-9]+/)
      .filter(Boolean)
      .join('-') || 'plugin';
  return slug.includes(kind) ? `${slug}.yaml` : `${slug}-${kind}.yaml`;
}
