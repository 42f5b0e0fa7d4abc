// One rule plugin as YAML text, with a live preview of what the edit would
// change in the stored rows before anything is saved.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Tabs } from '../../frame/controls';
import { commands } from '../../frame/commands';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import { formatDate, formatNumber } from '../../frame/formats';
import { pendingRuleRequest } from '../../frame/handoff';
import { ShareDialog } from '../../frame/ShareDialog';
import { useUnsavedMark } from '../../frame/navigation';
import { pluginNameOf, setPluginName } from '../../frame/pluginNames';
import { useRemembered } from '../../frame/prefs';
import type { ApplyRulesSummary, RulePlugin, RulePreviewResult } from '../../frame/records';
import { named } from '../../frame/isolate';
import { showToast } from '../../frame/toasts';
import { Alert, ProblemList } from '../../frame/Alert';
import { LongTable } from './parts';
import { makeRefresher } from './refresher';
import { RuleAiPanel } from './RuleAiPanel';
import { RulesTab } from './RulesTab';
import {
  NEW_RULE_TEMPLATE,
  REAPPLY_CONFIRM,
  RESTORE_CONFIRM,
  RULE_TABS,
  TAGS_REQUEST,
  applyFailedNotice,
  changeSummary,
  deleteConfirmText,
  deletedNotice,
  fileLine,
  isRuleTab,
  isUnsaved,
  previewFileName,
  reappliedNotice,
  savedNotice,
  tabText,
  textFromReply,
  type RuleTab,
} from './ruleTexts';
import { TagsTab } from './TagsTab';
import { UnmatchedTab } from './UnmatchedTab';

export const REFRESH_WAIT_MS = 600;
const RESTORE_LIFE_MS = 20000;

function restoreAction(backup: string) {
  return {
    label: 'Restore',
    run: () => {
      void dialogs.confirm(RESTORE_CONFIRM, { okLabel: 'Restore' }).then(async (yes) => {
        if (!yes) return;
        try {
          await commands.restoreDbBackup(backup);
          showToast('Database restored.', 'ok');
        } catch (e) {
          showToast(errorText(e), 'error');
        }
      });
    },
  };
}

const appliedToast = (text: string, summary: ApplyRulesSummary) =>
  showToast(text, 'ok', restoreAction(summary.backup), RESTORE_LIFE_MS);

// The preview and the parsed plugin of the text, 600 ms after the text, the
// loaded flag or the preview file name last changed, and at once when asked.
function useRefresh(loaded: boolean, previewFile: string, text: string, onError: (text: string) => void) {
  const [preview, setPreview] = useState<RulePreviewResult | null>(null);
  const [plugin, setPlugin] = useState<RulePlugin | null>(null);
  const [parseError, setParseError] = useState<string | null>(null);
  const [refreshTo] = useState(() =>
    makeRefresher({
      preview: commands.rulePreview,
      parse: commands.parseRulePlugin,
      onPreview: setPreview,
      onPreviewError: onError,
      onPlugin: (p) => {
        setPlugin(p);
        setParseError(null);
      },
      onParseError: setParseError,
    }),
  );
  const current = useRef({ previewFile, text });
  current.current = { previewFile, text };
  const refresh = useCallback(() => refreshTo(current.current.previewFile, current.current.text), [refreshTo]);

  useEffect(() => {
    if (!loaded) return;
    const timer = setTimeout(refresh, REFRESH_WAIT_MS);
    return () => clearTimeout(timer);
  }, [loaded, previewFile, text, refresh]);

  return { preview, plugin, parseError, refresh };
}

function BeforeYouSave(props: {
  preview: RulePreviewResult | null;
  busy: boolean;
  canSave: boolean;
  onSave: () => void;
}) {
  const [showRows, setShowRows] = useState(false);
  const p = props.preview;
  return (
    <section className="rule-before" aria-label="Before you save">
      <h3>Before you save</h3>
      {!p ? (
        <p className="muted">Checking what these rules would change…</p>
      ) : p.errors.length > 0 ? (
        <ProblemList lines={p.errors} />
      ) : (
        <p>
          {changeSummary(p.changed, p.changedMonths)}
          {p.changed > 0 && (
            <>
              {' '}
              <button type="button" className="link-button" aria-expanded={showRows} onClick={() => setShowRows(!showRows)}>
                {showRows ? 'Hide affected rows' : 'See affected rows'}
              </button>
            </>
          )}
        </p>
      )}
      {p && p.errors.length === 0 && p.changed > 0 && showRows && (
        <LongTable
          head={[{ text: 'Date' }, { text: 'Description' }, { text: 'Amount', numeric: true }, { text: 'Now' }, { text: 'After saving' }]}
          rows={p.changedRows}
          row={(row, i) => (
            <tr key={i}>
              <td className="nowrap">{formatDate(row.date)}</td>
              <td>{row.description}</td>
              <td className="num">{formatNumber(row.amount)}</td>
              <td>{row.before}</td>
              <td>{row.after}</td>
            </tr>
          )}
        />
      )}
      <div>
        <button type="button" className="button primary" disabled={!props.canSave} onClick={props.onSave}>
          {props.busy ? 'Saving…' : 'Save & apply'}
        </button>
      </div>
    </section>
  );
}

export function RuleEditor(props: {
  fileName: string | null;
  // After a save: the page reloads its list and selects the saved file.
  onSaved: (fileName: string) => void;
  onDeleted: () => void;
}) {
  const [fileName, setFileName] = useState(props.fileName);
  const [text, setText] = useState(props.fileName ? '' : NEW_RULE_TEMPLATE);
  const [savedText, setSavedText] = useState('');
  const [loaded, setLoaded] = useState(props.fileName === null);
  const [tab, setTab] = useRemembered<RuleTab>('rules.tab', 'rules', isRuleTab);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [sharing, setSharing] = useState(false);

  const name = pluginNameOf(text);
  const unsaved = isUnsaved(loaded, fileName, text, savedText);
  const previewFile = previewFileName(fileName, text);
  const { preview, plugin, parseError, refresh } = useRefresh(loaded, previewFile, text, setError);
  useUnsavedMark('rule', unsaved);

  useEffect(() => {
    if (props.fileName === null) return;
    let live = true;
    commands.readPlugin(props.fileName).then(
      (content) => {
        if (!live) return;
        setText(content);
        setSavedText(content);
        setLoaded(true);
      },
      (e) => {
        if (!live) return;
        setError(errorText(e));
        setLoaded(true);
      },
    );
    return () => {
      live = false;
    };
  }, [props.fileName]);

  const save = async () => {
    setError(null);
    setBusy(true);
    const content = text;
    try {
      const saved = await commands.savePlugin(fileName, content, 'rule');
      setFileName(saved.fileName);
      setSavedText(content);
      props.onSaved(saved.fileName);
      try {
        const summary = await commands.applyRules();
        appliedToast(savedNotice(saved.fileName, summary), summary);
      } catch (e) {
        showToast(applyFailedNotice(saved.fileName, errorText(e)), 'error');
      }
    } catch (e) {
      setError(errorText(e));
    }
    setBusy(false);
    refresh();
  };

  const reapply = async () => {
    if (!(await dialogs.confirm(REAPPLY_CONFIRM, { okLabel: 'Re-apply' }))) return;
    setBusy(true);
    try {
      const summary = await commands.applyRules();
      appliedToast(reappliedNotice(summary), summary);
    } catch (e) {
      showToast(errorText(e), 'error');
    }
    setBusy(false);
    refresh();
  };

  const remove = async () => {
    if (!fileName) return;
    const confirmed = await dialogs.confirm(deleteConfirmText(name, fileName, parseError === null ? plugin : null), {
      danger: true,
      okLabel: 'Delete rule plugin',
    });
    if (!confirmed) return;
    try {
      const path = await commands.deletePlugin(fileName);
      showToast(named(deletedNotice(name, fileName, path ?? ''), name.trim() ? name : fileName, path ?? ''), 'ok');
      props.onDeleted();
    } catch (e) {
      setError(errorText(e));
    }
  };

  // Sharing may write the library details into the file: both texts follow.
  const rereadAfterShare = () => {
    if (!fileName) return;
    commands.readPlugin(fileName).then(
      (content) => {
        setText(content);
        setSavedText(content);
      },
      () => undefined,
    );
  };

  // A text handed over by the AI tab.
  const useText = async (given: string) => {
    if (unsaved) {
      const replace = await dialogs.confirm(
        "Replace the YAML in the editor with the AI's reply? Your unsaved edits will be lost.",
        { danger: true, okLabel: 'Replace', cancelLabel: 'Keep my edits' },
      );
      if (!replace) return;
    }
    setText(textFromReply(given, fileName, name));
    setTab('rules');
  };

  const askAi = (request: string) => {
    pendingRuleRequest.put(request);
    setTab('ai');
  };

  const tabs = RULE_TABS.map((t) => ({ id: t.id, text: tabText(t.id, preview) }));
  const canSave = !busy && name.trim() !== '' && !(preview && preview.errors.length > 0);

  return (
    <section className="card rule-editor">
      <div className="rule-editor-head">
        <div className="rule-editor-name">
          <label htmlFor="rule-plugin-name" className="field-label">
            Rule plugin name
          </label>
          <input
            id="rule-plugin-name"
            className="text-input rule-name-input"
            value={name}
            placeholder="e.g. My categories"
            autoFocus={props.fileName === null}
            disabled={!loaded}
            onChange={(e) => setText(setPluginName(text, e.target.value))}
          />
          <div className="small muted rule-file-line">{fileLine(fileName, name, unsaved)}</div>
        </div>
        <div className="rule-editor-actions">
          <button
            type="button"
            className="button"
            title="Apply every rule plugin to all stored rows again"
            disabled={busy}
            onClick={() => void reapply()}
          >
            Re-apply to all history
          </button>
          {fileName && (
            <>
              <button
                type="button"
                className="button"
                title="Share general category rules with the community plugin library"
                aria-expanded={sharing}
                onClick={() => setSharing(!sharing)}
              >
                Share…
              </button>
              <button type="button" className="button danger" onClick={() => void remove()}>
                Delete
              </button>
            </>
          )}
        </div>
      </div>
      {sharing && fileName && (
        <ShareDialog
          fileName={fileName}
          kind="rule"
          dirty={unsaved}
          onClose={() => setSharing(false)}
          onSavedDetails={rereadAfterShare}
        />
      )}
      {error && <Alert kind="error">{error}</Alert>}
      {unsaved && <BeforeYouSave preview={preview} busy={busy} canSave={canSave} onSave={() => void save()} />}
      {preview && preview.otherProblems.length > 0 && (
        <Alert kind="error" title="Other rule plugins skipped">
          <ProblemList lines={preview.otherProblems} />
        </Alert>
      )}
      <Tabs label="Rule plugin" tabs={tabs} value={tab} onChange={setTab}>
        {loaded && tab === 'rules' && (
          <RulesTab plugin={plugin} parseError={parseError} preview={preview} previewFile={previewFile} onTab={setTab} />
        )}
        {loaded && tab === 'tags' && (
          <TagsTab plugin={plugin} preview={preview} previewFile={previewFile} onAskAi={() => askAi(TAGS_REQUEST)} />
        )}
        {loaded && tab === 'unmatched' && <UnmatchedTab preview={preview} onAskAi={askAi} />}
        {loaded && tab === 'yaml' && (
          <>
            <textarea
              className="text-area mono rule-yaml"
              spellCheck={false}
              aria-label="Rule YAML"
              value={text}
              onChange={(e) => setText(e.target.value)}
            />
            <p className="small muted">The YAML is what's saved. The other tabs show it, unsaved edits included.</p>
          </>
        )}
        {loaded && tab === 'ai' && <RuleAiPanel fileName={fileName} name={name} text={text} onUseText={(t) => void useText(t)} />}
      </Tabs>
    </section>
  );
}
