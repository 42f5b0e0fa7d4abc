import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Alert } from '../../frame/Alert';
import { sync, useObservable } from '../../frame/app';
import { commands } from '../../frame/commands';
import { formatCount } from '../../frame/formats';
import { PageHeader, StatTile } from '../../frame/controls';
import { dialogs } from '../../frame/dialogs';
import { useNavigate } from '../../frame/navigation';
import { oneOf, useRemembered } from '../../frame/prefs';
import type { ExportHistory, KvrExportResult } from '../../frame/records';
import { showToast } from '../../frame/toasts';
import { chooseFolder, loadExport, restoreBackup, runExport, type ActionDeps } from './exportActions';
import { DestinationCard, GoalsAccountsCard, HistoryCard } from './ExportCards';
import { PreviewCard } from './PreviewCard';
import {
  changeList,
  changesToSend,
  countChanges,
  FILTERS,
  folderIsSet,
  goalsAndAccounts,
  lastExportTile,
  readyNote,
  runButtonText,
  SHOW_STEP,
  waitingFor,
  type ChangeFilter,
} from './exportView';
import '../shared/listing.css';
import './export.css';

export function ExportPage() {
  const navigate = useNavigate();
  const [folder, setFolder] = useState<string | null>(null);
  const [preview, setPreview] = useState<KvrExportResult | null>(null);
  const [info, setInfo] = useState<ExportHistory | null>(null);
  const [filter, setFilter] = useRemembered<ChangeFilter>('export.filter', 'changes', oneOf(FILTERS));
  const [shown, setShown] = useState(SHOW_STEP);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  const finishedAt = useObservable(sync.updateState).finishedAt;

  // Toasts may run an action after the page is gone; its load then sets nothing.
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const load = useCallback(() => {
    const when = <T,>(set: (value: T) => void) => (value: T) => live.current && set(value);
    void loadExport(commands, {
      setError: when(setError),
      setFolder: when(setFolder),
      setInfo: when(setInfo),
      setPreview: when(setPreview),
    });
  }, []);
  useEffect(load, [load, finishedAt]);

  const deps: ActionDeps = {
    commands,
    confirm: dialogs.confirm,
    openDialog: dialogs.openDialog,
    toast: showToast,
    load,
  };

  const list = useMemo(() => changeList(preview), [preview]);
  const counts = useMemo(() => countChanges(list), [list]);
  const goals = goalsAndAccounts(preview);
  const toSend = changesToSend(preview);
  const hasFolder = folderIsSet(folder);
  const waiting = waitingFor(folder, info, preview, error !== '');
  const last = lastExportTile(info?.history[0]);

  return (
    <>
      <PageHeader
        title="Export to Kavero"
        subtitle="Merges into Kavero's data: entries made in KVR are kept, and exporting again updates instead of duplicating."
        actions={
          <>
            <button
              type="button"
              className="button large"
              title="Kavero's screens: check the export, add or change entries"
              onClick={() => navigate('kvr')}
            >
              View in KVR
            </button>
            <button
              type="button"
              className="button primary large"
              disabled={running || toSend === 0 || !preview}
              onClick={() => void runExport(deps, toSend, (r) => live.current && setRunning(r))}
            >
              {runButtonText(running, toSend, waiting.preview)}
            </button>
          </>
        }
      />
      {error && <Alert kind="error">{error}</Alert>}
      <div className="tile-row tiles-3">
        <StatTile label="Last export" value={waiting.info ? null : last.value} note={last.note} />
        <StatTile
          label="Ready to send"
          value={waiting.preview ? null : formatCount(toSend)}
          note={preview ? readyNote(counts, goals) : undefined}
        />
        <StatTile
          label="KVR backups kept"
          value={waiting.info ? null : formatCount(info?.backups.length ?? 0)}
          note="taken before each export"
        />
      </div>
      <div className="export-columns">
        <PreviewCard
          preview={preview}
          waiting={waiting.preview}
          hasFolder={hasFolder}
          list={list}
          counts={counts}
          filter={filter}
          onFilter={(next) => {
            setFilter(next);
            setShown(SHOW_STEP);
          }}
          shown={shown}
          onShowMore={() => setShown(shown + SHOW_STEP)}
        />
        <div className="export-side">
          <DestinationCard
            known={!waiting.folder}
            folder={hasFolder ? folder : null}
            otherSuffixes={preview?.otherSuffixes ?? []}
            onChoose={() => void chooseFolder(deps, hasFolder ? (folder ?? '') : '', setError)}
            onOpen={() => void dialogs.reveal(folder!).catch(() => undefined)}
          />
          <GoalsAccountsCard preview={preview} waiting={waiting.preview} onRuleTags={() => navigate('rules')} />
        </div>
      </div>
      <HistoryCard info={info} waiting={waiting.info} onRestore={(backup) => void restoreBackup(deps, backup)} />
    </>
  );
}
