// Ready-made parser plugins of the public library for the sender being
// edited: searched on demand (or once by itself), installed on a press.
import { useEffect, useRef, useState } from 'react';
import { commands } from '../../frame/commands';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import { LIBRARY_PAGE_URL } from '../../frame/librarySite';
import type { LibrarySuggestion } from '../../frame/records';
import { named } from '../../frame/isolate';
import { showToast } from '../../frame/toasts';
import { canSearch, installedToast, markInstalled, suggestionLine, usingToast } from './senderForm';

const INSTALL_TOAST_LIFE = 15000;

export function LibrarySuggest(props: {
  address: string;
  institution: string;
  trigger: number;
  onUse: (fileName: string) => void;
}) {
  const [status, setStatus] = useState<'idle' | 'loading' | 'done'>('idle');
  const [results, setResults] = useState<LibrarySuggestion[]>([]);
  const [error, setError] = useState('');
  const [installing, setInstalling] = useState<string | null>(null);
  const searchable = canSearch(props.address, props.institution);

  // The search reads the draft as it is when it starts.
  const latest = useRef(props);
  latest.current = props;

  const search = async () => {
    const { address, institution } = latest.current;
    if (!canSearch(address, institution)) return;
    setStatus('loading');
    setError('');
    try {
      setResults(await commands.librarySuggest(address, institution));
      setStatus('done');
    } catch (e) {
      setError(errorText(e));
      setStatus('idle');
    }
  };

  useEffect(() => {
    if (props.trigger > 0) void search();
  }, [props.trigger]);

  const use = async (result: LibrarySuggestion) => {
    if (result.installedAs) {
      props.onUse(result.installedAs);
      showToast(named(usingToast(result.installedAs), result.installedAs), 'ok');
      return;
    }
    setInstalling(result.path);
    try {
      const installed = await commands.libraryInstall(result.path);
      props.onUse(installed.fileName);
      showToast(named(installedToast(installed), installed.fileName, installed.keptYours ?? ''), 'ok', undefined, INSTALL_TOAST_LIFE);
      setResults((now) => markInstalled(now, result.path, installed.fileName));
    } catch (e) {
      showToast(errorText(e), 'error', undefined, INSTALL_TOAST_LIFE);
    } finally {
      setInstalling(null);
    }
  };

  return (
    <div className="library-suggest">
      <button
        type="button"
        className="link-button"
        disabled={status === 'loading' || !searchable}
        onClick={() => void search()}
      >
        {status === 'loading' ? 'Searching the plugin library…' : 'Find a plugin for this bank in the library'}
      </button>
      {error && <p className="small text-error">{error}</p>}
      {status === 'done' && results.length === 0 && (
        <p className="small muted">
          No plugin for this bank in the library yet. Make one on the Parsers page (the AI prompt helps) and share it, or{' '}
          <button
            type="button"
            className="link-button"
            onClick={() => void dialogs.openUrl(LIBRARY_PAGE_URL).catch(() => undefined)}
          >
            browse the library
          </button>
          .
        </p>
      )}
      {results.length > 0 && (
        <ul className="suggestions">
          {results.map((result) => (
            <li key={result.path}>
              <div className="suggestion-text">
                <strong>{result.name}</strong>
                <p className="small muted">{suggestionLine(result)}</p>
              </div>
              <button
                type="button"
                className="button small"
                disabled={installing !== null}
                onClick={() => void use(result)}
              >
                {installing === result.path ? 'Installing…' : result.installedAs ? 'Use it' : 'Install & use'}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
