import { useCallback, useEffect, useMemo, useState } from 'react';
import { sync, useObservable, useRailStatus } from '../../frame/app';
import { commands } from '../../frame/commands';
import { Loading, PageHeader, Pills } from '../../frame/controls';
import { errorText } from '../../frame/errorText';
import { monthSpan } from '../../frame/sync';
import { isFlag, useRemembered } from '../../frame/prefs';
import { SyncNowButton } from '../../frame/SyncNowButton';
import { SyncProgress } from '../../frame/SyncProgress';
import type { StatementOverviewRow } from '../../frame/records';
import { PageLink } from '../guide/PageLink';
import { AddStatementCard } from './AddStatementCard';
import { MonthCard } from './MonthCard';
import {
  PAGE_LENGTH,
  effectiveMailbox,
  effectiveYear,
  isExpandedMap,
  isMailboxChoice,
  isYearChoice,
  mailboxesOf,
  monthGroups,
  pageOf,
  yearsOf,
} from './overview';
import { SyncPeriodCard } from './SyncPeriodCard';
import { SyncProblems } from './SyncProblems';
import { WaitingFiles } from './WaitingFiles';
import './statements.css';
// The viewer's looks ride in the main style sheet, so its lazy chunk stays
// one script.
import './viewer.css';
import './viewerProbe';

export function StatementsPage() {
  const [rows, setRows] = useState<StatementOverviewRow[] | null>(null);
  const [loadError, setLoadError] = useState('');
  const [year, setYear] = useRemembered('statements.year', String(new Date().getFullYear()), isYearChoice);
  const [mailbox, setMailbox] = useRemembered('statements.mailbox', 'all', isMailboxChoice);
  const [problems, setProblems] = useRemembered('statements.problems', false, isFlag);
  const [expanded, setExpanded] = useRemembered<Record<string, boolean>>('statements.expanded', {}, isExpandedMap);
  const [length, setLength] = useState(PAGE_LENGTH);
  const [adding, setAdding] = useState(false);
  const [syncingPeriod, setSyncingPeriod] = useState(false);
  const status = useRailStatus();
  const finishedAt = useObservable(sync.updateState).finishedAt;

  const reload = useCallback(async () => {
    try {
      setRows(await commands.statementOverview());
      setLoadError('');
    } catch (failure) {
      setLoadError(errorText(failure));
    }
  }, []);

  // Every finished sync or update (and the page being shown) loads again.
  useEffect(() => {
    void reload();
  }, [reload, finishedAt]);

  const now = new Date();
  const years = useMemo(() => yearsOf(rows ?? []), [rows]);
  const mailboxes = useMemo(() => mailboxesOf(rows ?? []), [rows]);
  const shownYear = effectiveYear(year, years, now);
  const shownMailbox = effectiveMailbox(mailbox, mailboxes);
  const groups = useMemo(
    () => monthGroups(rows ?? [], { year: shownYear, mailbox: shownMailbox, problems }),
    [rows, shownYear, shownMailbox, problems],
  );

  const page = pageOf(groups, length);
  const yearOptions = [
    ...(years.length > 0 ? years : [String(now.getFullYear())]).map((y) => ({ value: y, text: y })),
    { value: 'all', text: 'All years' },
  ];
  const mailboxOptions = [
    { value: 'all', text: 'All mailboxes' },
    ...mailboxes.map((m) => ({ value: m.id, text: m.label })),
  ];

  const syncMonth = (month: string, single?: { accountId: string; senderId: string }) => {
    const [from, to] = monthSpan(month, new Date());
    void sync.runSync(from, to, false, single);
  };

  return (
    <>
      <PageHeader
        title="Statements"
        subtitle="Month by month, newest first."
        actions={
          <>
            <button type="button" className="button" aria-expanded={adding} onClick={() => setAdding(!adding)}>
              Add statement…
            </button>
            <button
              type="button"
              className="button"
              aria-expanded={syncingPeriod}
              disabled={status.running}
              onClick={() => setSyncingPeriod(!syncingPeriod)}
            >
              Sync a past period…
            </button>
            <SyncNowButton />
          </>
        }
      />
      <SyncProgress />
      <SyncProblems />
      {rows && <WaitingFiles rows={rows} />}
      {adding && <AddStatementCard onClose={() => setAdding(false)} onAdded={() => void reload()} />}
      {syncingPeriod && (
        <SyncPeriodCard
          onClose={() => setSyncingPeriod(false)}
          onSync={(from, to) => {
            setSyncingPeriod(false);
            const now = new Date();
            void sync.runSync(monthSpan(from, now)[0], monthSpan(to, now)[1], false);
          }}
        />
      )}
      {loadError && (
        <div className="alert alert-error" role="alert">
          {loadError}
        </div>
      )}
      <div className="statement-filters">
        <Pills
          label="Year"
          options={yearOptions}
          value={shownYear}
          onChange={(y) => {
            setYear(y);
            setLength(PAGE_LENGTH);
          }}
        />
        {mailboxes.length > 1 && <Pills label="Mailbox" options={mailboxOptions} value={shownMailbox} onChange={setMailbox} />}
        <label className="checkbox">
          <input type="checkbox" checked={problems} onChange={(e) => setProblems(e.target.checked)} />
          Only problems
        </label>
      </div>
      {rows === null && !loadError && <Loading />}
      {rows !== null && groups.length === 0 && (
        <div className="empty-state">
          {rows.length === 0 ? (
            <p>
              No statements yet. Add your banks on <PageLink page="sources" />, then Sync now (or Add statement… for
              files you already have).
            </p>
          ) : (
            <p>Nothing matches these filters.</p>
          )}
        </div>
      )}
      {page.shown.map((group) => (
        <MonthCard
          key={group.month}
          group={group}
          expanded={expanded}
          onToggle={(open) => setExpanded({ ...expanded, [group.month]: open })}
          onSyncMonth={syncMonth}
          onChanged={() => void reload()}
        />
      ))}
      {page.more > 0 && (
        <button type="button" className="button show-more" onClick={() => setLength(length + PAGE_LENGTH)}>
          Show older months ({page.more} more)
        </button>
      )}
    </>
  );
}
