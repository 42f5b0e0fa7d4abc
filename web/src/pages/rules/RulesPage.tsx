// The rule plugins in the order the back end applies them, and the editor of
// the one chosen.
import { useCallback, useEffect, useState } from 'react';
import { commands } from '../../frame/commands';
import { PageHeader } from '../../frame/controls';
import { errorText } from '../../frame/errorText';
import { LibraryUpdates } from '../../frame/LibraryUpdates';
import { PluginList } from '../../frame/PluginList';
import { PluginsFolderError } from '../../frame/PluginsFolderError';
import { checkedPref, isText, writePref } from '../../frame/prefs';
import type { PluginFileInfo } from '../../frame/records';
import { unsaved } from '../../frame/app';
import { Alert } from '../../frame/Alert';
import { RuleEditor } from './RuleEditor';
import { initialSelection, sameSelection, sortByRuleFiles, type Selection } from './ruleTexts';
import '../../frame/fields.css';
import './rules.css';

// Only the back end knows the order of application: a preview of the first
// plugin as it stands answers it.
async function orderRulePlugins(plugins: PluginFileInfo[]): Promise<PluginFileInfo[]> {
  const rules = plugins.filter((p) => p.kind === 'rule');
  if (rules.length === 0) return rules;
  const text = await commands.readPlugin(rules[0].fileName);
  const { ruleFiles } = await commands.rulePreview(rules[0].fileName, text);
  return sortByRuleFiles(rules, ruleFiles);
}

export function RulesPage() {
  // None until the first answer; a failed first load leaves the list empty.
  const [plugins, setPlugins] = useState<PluginFileInfo[] | null>(null);
  const [selection, setSelection] = useState<Selection>(null);
  // `folder`: the plugins could not be listed at all, so the folder is at fault.
  const [error, setError] = useState<{ text: string; folder: boolean } | null>(null);
  const [libraryShown, setLibraryShown] = useState(false);

  // `choose` replaces the current selection before the list's own choice.
  const reload = useCallback(async (choose?: Selection) => {
    let all: PluginFileInfo[];
    try {
      all = await commands.listPlugins();
    } catch (e) {
      setPlugins((last) => last ?? []);
      setError({ text: errorText(e), folder: true });
      return;
    }
    try {
      const list = await orderRulePlugins(all);
      setPlugins(list);
      setError(null);
      setSelection((current) =>
        initialSelection(choose === undefined ? current : choose, checkedPref<string | null>('rule.selected', null, isText), list),
      );
    } catch (e) {
      setPlugins((last) => last ?? []);
      setError({ text: errorText(e), folder: false });
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  useEffect(() => {
    if (selection?.mode === 'edit') writePref('rule.selected', selection.fileName);
  }, [selection]);

  const choose = (next: Selection) => {
    if (sameSelection(next, selection)) return;
    void unsaved.guard().then((allowed) => allowed && setSelection(next));
  };

  const editorKey = selection === null ? null : selection.mode === 'new' ? 'new' : `edit:${selection.fileName}`;

  return (
    <>
      <PageHeader
        title="Rules"
        subtitle="Rules decide each row's kind, type, category and short description; tags add the emergency fund, goals and accounts."
      />
      {error && (error.folder ? <PluginsFolderError text={error.text} /> : <Alert kind="error">{error.text}</Alert>)}
      <div className="rules-columns">
        <div className="rules-left">
          <PluginList
            plugins={plugins}
            selected={selection?.mode === 'edit' ? selection.fileName : null}
            creating={selection?.mode === 'new'}
            newLabel="New rule plugin"
            note={
              <>
                Checked top to bottom. First match wins.{' '}
                <button type="button" className="link-button" aria-expanded={libraryShown} onClick={() => setLibraryShown(!libraryShown)}>
                  Check the plugin library for updates
                </button>
              </>
            }
            onSelect={(fileName) => choose({ mode: 'edit', fileName })}
            onNew={() => choose({ mode: 'new' })}
          />
        </div>
        <div className="rules-right">
          {libraryShown && (
            <LibraryUpdates kind="rule" onClose={() => setLibraryShown(false)} onChanged={() => void reload()} />
          )}
          {selection && (
            <RuleEditor
              key={editorKey}
              fileName={selection.mode === 'edit' ? selection.fileName : null}
              onSaved={(fileName) => void reload({ mode: 'edit', fileName })}
              onDeleted={() => {
                setSelection(null);
                void reload(null);
              }}
            />
          )}
        </div>
      </div>
    </>
  );
}
