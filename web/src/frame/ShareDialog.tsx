// The card that sends one saved plugin to the public plugin library for
// review, after the back end's check for personal data.
import { useEffect, useRef, useState } from 'react';
import { Alert } from './Alert';
import { commands } from './commands';
import { Card } from './controls';
import { dialogs } from './dialogs';
import { errorText } from './errorText';
import { formatDate } from './formats';
import { LIBRARY_PAGE_URL, libraryPageLabel } from './librarySite';
import type { PluginKind, ShareCheck, ShareResult } from './records';
import { detailsFromForm, formFromLibrary, shareProblemLines, shareView, shownLibraryPath, type ShareForm } from './share';
import { named } from './isolate';
import { showToast } from './toasts';
import './fields.css';
import './plugins.css';

const CHECK_DELAY = 300;
const SEND_FAILED_LIFE = 20000;
const COPY_REFUSED = "Couldn't copy; select the text and copy it instead.";

function LibraryLink() {
  return (
    <button
      type="button"
      className="link-button"
      onClick={() => void dialogs.openUrl(LIBRARY_PAGE_URL).catch((e) => showToast(errorText(e), 'error'))}
    >
      {libraryPageLabel()}
    </button>
  );
}

const openSubmission = (url: string) => void dialogs.openUrl(url).catch((e) => showToast(errorText(e), 'error'));

function SubmissionButtons(props: { url: string; onClose: () => void }) {
  return (
    <>
      <button type="button" className="button" onClick={props.onClose}>
        Close
      </button>
      <button type="button" className="button primary" onClick={() => openSubmission(props.url)}>
        View the submission
      </button>
    </>
  );
}

export function ShareDialog(props: {
  fileName: string;
  kind: PluginKind;
  dirty: boolean;
  onClose: () => void;
  onSavedDetails: () => void;
}) {
  const { fileName } = props;
  const [check, setCheck] = useState<ShareCheck | null>(null);
  const [form, setForm] = useState<ShareForm | null>(null);
  const [error, setError] = useState('');
  const [confirmClean, setConfirmClean] = useState(false);
  const [confirmPublic, setConfirmPublic] = useState(false);
  const [saveDetails, setSaveDetails] = useState(true);
  const [sending, setSending] = useState(false);
  const [submitted, setSubmitted] = useState<ShareResult | null>(null);
  const [shareAgain, setShareAgain] = useState(false);
  const latest = useRef(0);

  const prepare = (details: ShareForm | null, keepError = false) => {
    const request = ++latest.current;
    return commands.sharePrepare(fileName, details ? detailsFromForm(details) : null).then(
      (result) => {
        if (request === latest.current) setCheck(result);
        return result;
      },
      (e) => {
        if (!keepError) setError(errorText(e));
        return null;
      },
    );
  };

  useEffect(() => {
    void prepare(null).then((result) => result && setForm(formFromLibrary(result.library)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fileName]);

  useEffect(() => {
    if (!form) return;
    const timer = setTimeout(() => void prepare(form), CHECK_DELAY);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [form]);

  const view = shareView(check, submitted !== null, shareAgain);
  const canSend =
    check !== null && check.problems.length === 0 && !props.dirty && confirmClean && confirmPublic && !sending;

  const send = async () => {
    if (!form || !check) return;
    setSending(true);
    try {
      const result = await commands.shareSend(fileName, detailsFromForm(form), saveDetails);
      setSubmitted(result);
      if (saveDetails) props.onSavedDetails();
      showToast(named(`Submitted “${check.pluginName}” for review.`, check.pluginName));
    } catch (e) {
      showToast(errorText(e), 'error', undefined, SEND_FAILED_LIFE);
      void prepare(form, true);
      setShareAgain(false);
    } finally {
      setSending(false);
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(check?.yaml ?? '');
      showToast('Copied what will be sent.');
    } catch {
      showToast(COPY_REFUSED, 'error');
    }
  };

  if (view === 'submitted' && submitted && check) {
    return (
      <Card title="Shared with the community" meta={`submission #${submitted.number}`} className="share-dialog">
        <p>
          Thank you. A maintainer reviews <b>{check.pluginName}</b> before it's listed; once it's merged it appears on{' '}
          <LibraryLink />. You can follow the review on GitHub without an account.
        </p>
        <div className="button-row">
          <SubmissionButtons url={submitted.url} onClose={props.onClose} />
        </div>
      </Card>
    );
  }

  if (view === 'already' && check?.lastShared) {
    const last = check.lastShared;
    return (
      <Card title="Already shared" meta={`submission #${last.number}`} className="share-dialog">
        <p>
          You shared version {last.version} of <b>{check.pluginName}</b> on {formatDate(last.date)}. A maintainer
          reviews it before it's listed; once it's merged it appears on <LibraryLink />.
        </p>
        <p className="small muted">To share changes later, raise the plugin's version, save it, and Share again.</p>
        <div className="button-row">
          <button type="button" className="link-button small" onClick={() => setShareAgain(true)}>
            Share this version again
          </button>
          <span className="spacer" />
          <SubmissionButtons url={last.url} onClose={props.onClose} />
        </div>
      </Card>
    );
  }

  // The inputs keep their own values and report them: a check's answer can render the
  // card while a key's input event is still being dispatched, after the field changed
  // and before its change handler ran, and a field bound to the state would be set
  // back to the text from before the key, which would then be lost.
  const field = (key: keyof ShareForm, label: string, placeholder: string) => (
    <label className="field">
      <span className="field-label">{label}</span>
      <input
        className="text-input"
        defaultValue={form?.[key] ?? ''}
        placeholder={placeholder}
        onChange={(e) => {
          const value = e.target.value;
          setForm((current) => current && { ...current, [key]: value });
        }}
      />
    </label>
  );
  const parser = props.kind === 'parser';
  const lines = check ? shareProblemLines(check.problems) : [];

  return (
    <Card title="Share with the community" meta="free plugin library · reviewed before it's listed" className="share-dialog">
      <p className="small muted">
        Sends this saved plugin, and nothing else, to the public plugin library on GitHub, where a maintainer reviews
        it. It becomes public under CC0 (anyone may use it). No GitHub account needed.
      </p>
      {props.dirty && <Alert kind="warning">Save your changes first: Share sends the saved file.</Alert>}
      {error && <Alert kind="error">{error}</Alert>}
      {!form ? (
        <p className="muted">Checking the plugin…</p>
      ) : (
        <>
          <div className="grid-2 share-fields">
            {field('country', 'Country', parser ? 'India' : 'India, or Global')}
            {parser && field('institution', 'Bank or broker', 'ICICI Bank')}
            {parser && field('statementType', 'Statement type', 'Savings account')}
            {parser && field('emailDomains', 'Statement email domains (optional)', '@icicibank.com')}
            {field('authorName', 'Your name, as shown on the plugin (optional)', 'Anonymous')}
            {field('authorLink', 'Your web page (optional)', 'https://…')}
            {field('github', 'Your GitHub username, to look after it (optional)', "leave empty if you don't have one")}
          </div>
          {check && (
            <p>
              Goes to <span className="mono">{shownLibraryPath(check.path)}</span> in the library, as version{' '}
              {check.version}.
              {check.lastShared
                ? ` You shared version ${check.lastShared.version} on ${formatDate(check.lastShared.date)} (submission #${check.lastShared.number}).`
                : check.version > 1
                  ? " Updating a plugin that's already in the library? Its version must be higher than the library's."
                  : ''}
            </p>
          )}
          {lines.length > 0 && (
            <Alert kind="error" title="Fix these before sharing:">
              <ul>
                {lines.map((line, i) => (
                  <li key={i}>{line}</li>
                ))}
              </ul>
            </Alert>
          )}
          {check && (
            <details className="share-sent">
              <summary>What will be sent</summary>
              <pre className="code-block">{check.yaml}</pre>
              <button type="button" className="button small" onClick={() => void copy()}>
                Copy
              </button>
            </details>
          )}
          <label className="check">
            <input type="checkbox" defaultChecked={confirmClean} onChange={(e) => setConfirmClean(e.target.checked)} />
            <span>
              I checked: no account or card numbers, names, emails, phone or ID numbers anywhere in the plugin (comments
              included).
            </span>
          </label>
          <label className="check">
            <input type="checkbox" defaultChecked={confirmPublic} onChange={(e) => setConfirmPublic(e.target.checked)} />
            <span>It becomes public on GitHub under CC0 1.0, and I have the right to share it.</span>
          </label>
          <label className="check">
            <input type="checkbox" defaultChecked={saveDetails} onChange={(e) => setSaveDetails(e.target.checked)} />
            <span>Also save these details into my plugin file (so sharing an update later is quicker).</span>
          </label>
        </>
      )}
      <div className="button-row">
        <button type="button" className="button" disabled={sending} onClick={props.onClose}>
          Cancel
        </button>
        <button type="button" className="button primary" disabled={!canSend} onClick={() => void send()}>
          {sending ? 'Sending…' : 'Send for review'}
        </button>
      </div>
    </Card>
  );
}
