// The parser editor's fixed texts and the small rules about its YAML text.
import { pluginFileName, pluginNameOf } from '../../frame/pluginNames';

export const NEW_PARSER_YAML = 'name: ""\ndescription: ""\nfileTypes: [pdf]\n';

export const NO_RULES_TO_SAVE =
  'Add the parsing rules first: use the Improve with AI tab, or write a pdf: (or table:) section in the YAML tab. Then save.';

export const hasParsingRules = (yaml: string): boolean => /^(pdf|table):/m.test(yaml);

// The line under the name field: where the file is, or will be, and whether
// the editor's text is saved.
export function fileLine(fileName: string | null, yaml: string, unsaved: boolean) {
  const name = pluginNameOf(yaml);
  const where = fileName
    ? { text: 'File ', file: fileName }
    : name.trim()
      ? { text: 'Will be saved as ', file: pluginFileName(name, 'parser') }
      : { text: 'Name the plugin; it also decides the file name.', file: null };
  const state = unsaved ? 'Unsaved changes' : fileName ? 'Saved' : 'Not saved yet';
  return { ...where, state };
}

export function deleteConfirmText(name: string, fileName: string, usages: string[]): string {
  const used =
    usages.length > 0
      ? `It's used by: ${usages.join(', ')}. Their new statements can't be read until you link another parser (Sources → Edit).`
      : 'No institution uses it.';
  return (
    `Delete the parser “${name || fileName}” (${fileName})?\n\n` +
    `${used}\nRows it already read stay in your data.\n\n` +
    "The file is moved to the plugins folder's .deleted folder, so it can be put back."
  );
}

export function deletedToast(name: string, fileName: string, movedTo: string): string {
  const moved = movedTo ? ` The file was moved to ${movedTo}.` : '';
  return `Deleted the parser “${name || fileName}”.${moved}`;
}
