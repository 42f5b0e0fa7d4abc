// The `name:` line of a plugin's YAML text, read and written without a YAML
// parser so that the rest of the text (comments, layout) stays exactly as
// the user wrote it; and the file name a new plugin will be saved under.
import type { PluginKind } from './records';

// Only a line starting at its very first character counts: an indented
// `name:` belongs to a nested block (the library author's, say).
const NAME_LINE = /^name:/;

function firstNameLine(lines: string[]): number {
  return lines.findIndex((line) => NAME_LINE.test(line));
}

export function pluginNameOf(yaml: string): string {
  const lines = yaml.split('\n');
  const index = firstNameLine(lines);
  if (index < 0) return '';
  const rest = lines[index].replace(/\r$/, '').slice('name:'.length).replace(/^[ \t]+/, '').trim();
  if (rest.startsWith('"')) {
    const quoted = /^"((?:[^"\\]|\\.)*)"/.exec(rest);
    if (quoted) {
      try {
        return JSON.parse(`"${quoted[1]}"`) as string;
      } catch {
        return quoted[1];
      }
    }
  }
  if (rest.startsWith("'")) {
    const quoted = /^'((?:[^']|'')*)'/.exec(rest);
    if (quoted) return quoted[1].replace(/''/g, "'");
  }
  return rest.replace(/\s+#.*$/, '').trim();
}

const PLAIN_FIRST_REFUSED = /[\s'"`#&*!|>%@{}[\],:?-]/;

function yamlScalar(name: string): string {
  const plain =
    name !== '' &&
    !PLAIN_FIRST_REFUSED.test(name[0]) &&
    !/[#:]/.test(name.slice(1)) &&
    !/\s$/.test(name);
  return plain ? name : JSON.stringify(name);
}

export function setPluginName(yaml: string, name: string): string {
  const line = `name: ${yamlScalar(name)}`;
  const lines = yaml.split('\n');
  const index = firstNameLine(lines);
  if (index < 0) return `${line}\n${yaml}`;
  // A CRLF text keeps its line end on the replaced line.
  lines[index] = lines[index].endsWith('\r') ? `${line}\r` : line;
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
