import { useState } from 'react';
import { useRailStatus } from '../../frame/app';
import { commands } from '../../frame/commands';
import { PlainTable, StatusChip } from '../../frame/controls';
import { errorText } from '../../frame/errorText';
import { formatMonth } from '../../frame/formats';
import type { StatementOverviewRow } from '../../frame/records';
import { showToast } from '../../frame/toasts';
import { MenuButton } from './MenuButton';
import {
  chipsOf,
  isOpen,
  readShare,
  readWithProblems,
  rereadNotice,
  statementsToRead,
  statusCounts,
  wellRead,
  type MonthGroup,
} from './overview';
import { RemoveMonthPanel } from './RemoveMonthPanel';
import { StatementRow } from './StatementRow';

export interface MonthCardProps {
  group: MonthGroup;
  expanded: Readonly<Record<string, boolean>>;
  onToggle: (open: boolean) => void;
  onSyncMonth: (month: string, single?: { accountId: string; senderId: string }) => void;
  onChanged: () => void;
}

export function MonthCard({ group, expanded, onToggle, onSyncMonth, onChanged }: MonthCardProps) {
  const [removing, setRemoving] = useState(false);
  const [removingFile, setRemovingFile] = useState<StatementOverviewRow | null>(null);
  const status = useRailStatus();
  const open = isOpen(group, expanded, new Date());
  const counts = statusCounts(group.rows);
  const read = wellRead(group.rows);
  const total = statementsToRead(group.rows);
  const label = formatMonth(group.month);
  const bodyId = `month-${group.month}`;

  const reread = async () => {
    try {
      const results = await commands.rereadStatements(group.month, group.month);
      const notice = rereadNotice(group.month, results);
      showToast(notice.text, notice.failed ? 'error' : 'ok');
    } catch (failure) {
      showToast(errorText(failure), 'error');
    }
    onChanged();
  };

  return (
    <section className="card month-card" aria-label={label}>
      <div className="month-head">
        <button
          type="button"
          className="month-toggle"
          aria-expanded={open}
          aria-controls={open ? bodyId : undefined}
          onClick={() => onToggle(!open)}
        >
          <span className={open ? 'chevron open' : 'chevron'} aria-hidden="true">
            ›
          </span>
          <span className="month-label">{label}</span>
          <span className="month-progress" aria-hidden="true">
            <span className="month-progress-fill" style={{ width: `${readShare({ ...counts, read }, total)}%` }} />
          </span>
          <span className="month-read">
            {read} of {total} read
          </span>
        </button>
        <span className="month-chips">
          {chipsOf(counts, readWithProblems(group.rows)).map((chip) => (
            <StatusChip key={chip.text} status={chip.status}>
              {chip.text}
            </StatusChip>
          ))}
        </span>
        <MenuButton
          label={`More actions for ${label}`}
          items={[
            { text: 'Fetch again', disabled: status.running, run: () => onSyncMonth(group.month) },
            { text: 'Re-read', run: () => void reread() },
            {
              text: 'Remove month…',
              danger: true,
              disabled: counts.read === 0,
              run: () => setRemoving(true),
            },
          ]}
        />
      </div>
      {removing && (
        <RemoveMonthPanel
          month={group.month}
          rows={group.rows}
          onClose={() => setRemoving(false)}
          onRemoved={onChanged}
        />
      )}
      {removingFile && (
        <RemoveMonthPanel
          key={removingFile.path}
          month={group.month}
          rows={group.rows}
          file={removingFile}
          onClose={() => setRemovingFile(null)}
          onRemoved={onChanged}
        />
      )}
      {open && (
        <div id={bodyId} className="month-body">
          <PlainTable head={['Institution', 'Mailbox', 'Statement', 'Rows', 'Status', '']}>
            {group.rows.map((row, i) => (
              <StatementRow
                key={`${row.accountId}/${row.senderId}/${row.fileName ?? row.status}/${i}`}
                row={row}
                syncing={status.running}
                onFetchAgain={() => onSyncMonth(row.month, { accountId: row.accountId, senderId: row.senderId })}
                onRemoveFile={() => setRemovingFile(row)}
              />
            ))}
          </PlainTable>
        </div>
      )}
    </section>
  );
}
