import { useEffect, useRef, useState } from 'react';
import { commands } from '../../frame/commands';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import { formatMonth } from '../../frame/formats';
import type { StatementOverviewRow } from '../../frame/records';
import { closeOnEscape, useOpenerFocus } from '../../frame/panelFocus';
import { isolateNames, named } from '../../frame/isolate';
import { showToast } from '../../frame/toasts';
import { fileRemovalText, fileRemovedNotice, removalOf, removalText, removedNotice, statementName } from './overview';

const RESTORE_TEXT = 'Restore the database from the backup taken before this removal? The current database is backed up first.';
const REMOVED_NOTICE_LIFE = 20000;

export interface RemoveMonthPanelProps {
  month: string;
  rows: StatementOverviewRow[];
  // One statement file that was never read, removed alone instead.
  file?: StatementOverviewRow;
  onClose: () => void;
  onRemoved: () => void;
}

export function RemoveMonthPanel({ month, rows, file, onClose, onRemoved }: RemoveMonthPanelProps) {
  const [deleteFiles, setDeleteFiles] = useState(false);
  const [running, setRunning] = useState(false);
  const first = useRef<HTMLInputElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const removal = removalOf(rows);
  const label = file ? statementName(file.fileName ?? '') : formatMonth(month);
  useOpenerFocus();

  useEffect(() => (first.current ?? cancel.current)?.focus(), []);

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
      const result = file
        ? await commands.removeStatements([], true, [file.path!])
        : await commands.removeStatements(removal.ids, deleteFiles);
      showToast(
        file
          ? named(fileRemovedNotice(file, result.filesDeleted, result.backup), statementName(file.fileName ?? ''))
          : removedNotice(month, result.statements.length, result.rows, result.filesDeleted, result.filesKeptOutside),
        'ok',
        result.backup ? { label: 'Restore', run: () => void restore(result.backup) } : undefined,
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
    <div
      className="remove-panel"
      role="group"
      aria-label={`Remove ${label}`}
      onKeyDown={closeOnEscape(() => running || onClose())}
    >
      <p>
        <b>Remove {label}?</b>
      </p>
      <p>
        {isolateNames(
          file
            ? named(fileRemovalText(file), statementName(file.fileName ?? ''))
            : named(removalText(removal), ...removal.institutions),
        )}
      </p>
      {!file && (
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
      )}
      <div className="button-row">
        <button ref={cancel} type="button" className="button" disabled={running} onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="button danger" disabled={running} onClick={() => void remove()}>
          {running ? 'Removing…' : file ? 'Remove file' : 'Remove month'}
        </button>
      </div>
    </div>
  );
}
