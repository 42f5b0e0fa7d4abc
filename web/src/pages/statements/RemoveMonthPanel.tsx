import { useEffect, useRef, useState } from 'react';
import { commands } from '../../frame/commands';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import { formatMonth } from '../../frame/formats';
import type { StatementOverviewRow } from '../../frame/records';
import { showToast } from '../../frame/toasts';
import { removalOf, removalText, removedNotice } from './overview';

const RESTORE_TEXT = 'Restore the database from the backup taken before this removal? The current database is backed up first.';
const REMOVED_NOTICE_LIFE = 20000;

export interface RemoveMonthPanelProps {
  month: string;
  rows: StatementOverviewRow[];
  onClose: () => void;
  onRemoved: () => void;
}

export function RemoveMonthPanel({ month, rows, onClose, onRemoved }: RemoveMonthPanelProps) {
  const [deleteFiles, setDeleteFiles] = useState(false);
  const [running, setRunning] = useState(false);
  const first = useRef<HTMLInputElement>(null);
  const removal = removalOf(rows);
  const label = formatMonth(month);

  useEffect(() => first.current?.focus(), []);

  const restore = async (backup: string) => {
    if (!(await dialogs.confirm(RESTORE_TEXT, { okLabel: 'Restore' }))) return;
    try {
      await commands.restoreDbBackup(backup);
      showToast('Database restored.', 'ok');
    } catch (failure) {
      showToast(errorText(failure), 'error');
      return;
    }
    onRemoved();
  };

  const remove = async () => {
    setRunning(true);
    try {
      const result = await commands.removeStatements(removal.ids, deleteFiles);
      showToast(
        removedNotice(month, result.statements.length, result.rows, result.filesDeleted, result.filesKeptOutside),
        'ok',
        { label: 'Restore', run: () => void restore(result.backup) },
        REMOVED_NOTICE_LIFE,
      );
    } catch (failure) {
      showToast(errorText(failure), 'error');
    }
    setRunning(false);
    onClose();
    onRemoved();
  };

  return (
    <div className="remove-panel" role="group" aria-label={`Remove ${label}`}>
      <p>
        <b>Remove {label}?</b>
      </p>
      <p>{removalText(removal)}</p>
      <label className="checkbox">
        <input
          ref={first}
          type="checkbox"
          checked={deleteFiles}
          disabled={running}
          onChange={(e) => setDeleteFiles(e.target.checked)}
        />
        Also delete the statement files
      </label>
      <div className="button-row">
        <button type="button" className="button" disabled={running} onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="button danger" disabled={running} onClick={() => void remove()}>
          {running ? 'Removing…' : 'Remove month'}
        </button>
      </div>
    </div>
  );
}
