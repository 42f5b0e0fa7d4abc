// The Kavero data page: loads Kavero's current data set, shows one of its
// seven screens, and saves every change back through kvr_write.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { commands } from '../../frame/commands';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import { formatDate } from '../../frame/formats';
import { useNavigate } from '../../frame/navigation';
import { oneOf, useRemembered } from '../../frame/prefs';
import type { DataSet } from '../../frame/records';
import { showToast } from '../../frame/toasts';
import { AccountsScreen, TransfersScreen } from './AccountsScreens';
import { recentMonths, setCurrency } from './amountTexts';
import { DashboardScreen } from './DashboardScreen';
import { EntryListScreen } from './EntryListScreen';
import { FormHost } from './FormHost';
import { GoalsScreen } from './GoalsScreen';
import { ListSheet, type ListSheetSpec } from './KvrControls';
import { SCREEN_ICONS } from './kvrIcons';
import { readKvrData, type Edit, type KvrData } from './model';
import { DELETE_CLOSING, saveEdit } from './saving';
import { SCREENS, type FormSpec, type PendingFilter, type ScreenContext, type ScreenId } from './screenContext';
import kaveroMark from '../../assets/kvr-icon.png';
import './kvr.css';

const isScreen = oneOf<ScreenId>(SCREENS.map((s) => s.id));
const two = (n: number) => String(n).padStart(2, '0');

export function KvrPage() {
  const navigate = useNavigate();
  const [loaded, setLoaded] = useState<{ set: DataSet; at: Date } | null>(null);
  const [loadError, setLoadError] = useState('');
  const [screen, setScreen] = useRemembered<ScreenId>('kvr.screen', 'dashboard', isScreen);
  const months = useMemo(() => recentMonths(new Date()), []);
  const [monthIdx, setMonthIdx] = useState(0);
  // Every switch counts, so an entry list starts afresh even when it is
  // given the same filter again.
  const [pending, setPending] = useState<{ filter?: PendingFilter; seq: number }>({ seq: 0 });
  const [sheet, setSheet] = useState<ListSheetSpec | null>(null);
  const [form, setForm] = useState<FormSpec | null>(null);

  // Saves and deletions read the data set of the moment, not of a render.
  const loadedRef = useRef<DataSet | null>(null);
  const receive = useCallback((set: DataSet) => {
    loadedRef.current = set;
    setLoaded({ set, at: new Date() });
    // Told once by the back end; kept until the user dismisses it.
    if (set.notice) showToast(set.notice, 'ok', undefined, 0);
  }, []);

  const load = useCallback(async () => {
    setLoadError('');
    try {
      receive(await commands.kvrFiles());
    } catch (failure) {
      setLoadError(errorText(failure));
    }
  }, [receive]);

  useEffect(() => {
    void load();
  }, [load]);

  const data: KvrData | null = useMemo(() => {
    if (!loaded) return null;
    const read = readKvrData(loaded.set);
    setCurrency(read.currency);
    return read;
  }, [loaded]);
  const dataRef = useRef(data);
  dataRef.current = data;

  const apply = useCallback(
    (edit: Edit) =>
      saveEdit({ commands, toast: showToast, loaded: () => loadedRef.current, received: receive, reload: load }, edit),
    [receive, load],
  );

  const remove = useCallback(
    async (question: string, makeEdit: (d: KvrData) => Edit) => {
      const ok = await dialogs.confirm(`${question}\n\n${DELETE_CLOSING}`, { danger: true, okLabel: 'Delete' });
      const now = dataRef.current;
      if (ok && now) await apply(makeEdit(now));
    },
    [apply],
  );

  const go = useCallback(
    (next: ScreenId, filter?: PendingFilter) => {
      setScreen(next);
      setPending((p) => ({ filter, seq: p.seq + 1 }));
    },
    [setScreen],
  );

  const title = SCREENS.find((s) => s.id === screen)!.title;
  const at = loaded?.at;

  const ctx: ScreenContext | null = data && {
    data,
    months,
    monthIdx,
    setMonthIdx,
    go,
    openSheet: setSheet,
    openForm: setForm,
    apply,
    remove,
  };

  return (
    <div className="kvr-page">
      <header className="kvr-header">
        <button type="button" className="kvr-brand" onClick={() => go('dashboard')}>
          <img className="kvr-mark" src={kaveroMark} width={36} height={36} alt="" />
          <span>Kavero</span>
        </button>
        <span className="kvr-separator" aria-hidden="true" />
        <h1 tabIndex={-1}>{title}</h1>
        <span className="kvr-loaded muted" title={loaded?.set.folder}>
          {at ? `Loaded ${formatDate(at)} ${two(at.getHours())}:${two(at.getMinutes())}` : ''}
        </span>
        <button type="button" className="button" title="Read Kavero's files again" onClick={() => void load()}>
          Reload
        </button>
      </header>
      <div className="kvr-main">
        <nav className="kvr-nav" aria-label="Kavero pages">
          {SCREENS.map((s) => (
            <button
              key={s.id}
              type="button"
              className={s.id === screen ? 'kvr-nav-item active' : 'kvr-nav-item'}
              aria-current={s.id === screen ? 'page' : undefined}
              onClick={() => go(s.id)}
            >
              {SCREEN_ICONS[s.id]()}
              <span className="kvr-grow">{s.title}</span>
              {s.id === screen && <span aria-hidden="true">›</span>}
            </button>
          ))}
        </nav>
        <div className="kvr-body">
          <Body
            loadError={loadError}
            set={loaded?.set ?? null}
            ctx={ctx}
            screen={screen}
            pending={pending.filter}
            seq={pending.seq}
            goToExport={() => navigate('export')}
          />
        </div>
      </div>
      {sheet && <ListSheet {...sheet} onClose={() => setSheet(null)} />}
      {form && ctx && <FormHost form={form} ctx={ctx} onClose={() => setForm(null)} />}
    </div>
  );
}

function Body(props: {
  loadError: string;
  set: DataSet | null;
  ctx: ScreenContext | null;
  screen: ScreenId;
  pending: PendingFilter | undefined;
  seq: number;
  goToExport: () => void;
}) {
  const { set, ctx, screen, pending } = props;
  if (props.loadError)
    return (
      <div className="kvr-message" role="alert">
        <p>{props.loadError}</p>
        <button type="button" className="button primary" onClick={props.goToExport}>
          Go to Export
        </button>
      </div>
    );
  if (!set || !ctx) return <p className="muted">Loading Kavero's data…</p>;
  if (!set.suffix)
    return (
      <div className="kvr-message">
        <p>
          {'No Kavero data in '}
          <span className="mono">{set.folder}</span>
          {' yet.'}
        </p>
        <p className="muted">Export from the Export page, or open Kavero once with this folder.</p>
      </div>
    );
  switch (screen) {
    case 'dashboard':
      return <DashboardScreen ctx={ctx} />;
    case 'networth':
    case 'income':
    case 'expense': {
      const filter = pending?.screen === screen ? pending : undefined;
      return <EntryListScreen key={`${screen}:${props.seq}`} ctx={ctx} kind={screen} pending={filter} />;
    }
    case 'goals':
      return <GoalsScreen ctx={ctx} />;
    case 'accounts':
      return <AccountsScreen ctx={ctx} />;
    case 'transfers':
      return <TransfersScreen ctx={ctx} />;
  }
}
