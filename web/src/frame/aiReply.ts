// Whether the YAML taken out of a pasted AI reply can be a plugin at all:
// every plugin is a mapping, so it has a key at the start of some line. A
// refusal or a chat answer has none, and must not replace the editor's text.
const TOP_LEVEL_KEY = /^[A-Za-z_][\w-]*[ \t]*:([ \t]|$)/m;

export const NO_PLUGIN_IN_REPLY =
  'The reply holds no plugin: no YAML was found in it. The editor was left as it was; ask the AI for the complete YAML in one code block.';

export const holdsPlugin = (yaml: string): boolean => TOP_LEVEL_KEY.test(yaml);
