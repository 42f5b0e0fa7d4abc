// The rule plugins in the order the back end applies them, and the editor of
// the one chosen.
import { useCallback, useEffect, useState } from 'react';
import { commands } from '../../frame/commands';
import { PageHeader } from '../../frame/controls';
import { errorText } from '../../frame/errorText';
import { LibraryUpdates } from '../../frame/LibraryUpdates';
import { PluginList } from '../../frame/PluginList';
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
async function loadRulePlugins(): Promise<PluginFileInfo[]> {
  const rules = (await commands.listPlugins()).filter((p) => p.kind === 'rule');
  if (rules.length === 0) return rules;
  const text = await commands.readPlugin(rules[0].fileName);
  const { ruleFiles } = await commands.rulePreview(rules[0].fileName, text);
  return sortByRuleFiles(rules, ruleFiles);
}

export function RulesPage() {
  const [plugins, setPlugins] = useState<PluginFileInfo[]>([]);
  const [selection, setSelection] = useState<Selection>(null);
  const [error, setError] = useState<string | null>(null);
  const [libraryShown, setLibraryShown] = useState(false);

  // `choose` replaces the current selection before the list's own choice.
  const reload = useCallback(async (choose?: Selection) => {
    try {
      const list = await loadRulePlugins();
      setPlugins(list);
      setError(null);
      setSelection((current) =>
        initialSelection(choose === undefined ? current : choose, checkedPref<string | null>('rule.selected', null, isText), list),
      );
    } catch (e) {
      setError(errorText(e));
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
      {error && <Alert kind="error">{error}</Alert>}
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
