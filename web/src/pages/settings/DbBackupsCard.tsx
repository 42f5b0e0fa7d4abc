import { commands } from '../../frame/commands';
import { Alert } from '../../frame/Alert';
import { Card, Loading, PlainTable } from '../../frame/controls';
import { dialogs } from '../../frame/dialogs';
import { formatFileSize } from '../../frame/formats';
import type { DbBackup } from '../../frame/records';
import { showToast } from '../../frame/toasts';
import { changeThenReload } from './load';
import { backupTime, restoreQuestion, RESTORED_TEXT } from './storage';

// `backups` is null until the list has come; `failure` tells why a list
// that never came did not (empty while none failed).
export function DbBackupsCard(props: { backups: DbBackup[] | null; failure: string; reload: () => unknown }) {
  const restore = async (backup: DbBackup) => {
    if (!(await dialogs.confirm(restoreQuestion(backup), { danger: true, okLabel: 'Restore' }))) return;
    await changeThenReload(() => commands.restoreDbBackup(backup.path), () => RESTORED_TEXT, showToast, props.reload);
  };
  return (
    <Card title="Automatic database backups" meta="the last 10 are kept">
      {props.backups === null ? (
        props.failure ? (
          <Alert kind="error">{props.failure}</Alert>
        ) : (
          <Loading />
        )
      ) : props.backups.length === 0 ? (
        <p className="muted">
          None yet. One is taken before every bulk change (applying rules, removing or re-reading months, restoring).
        </p>
      ) : (
        <div className="settings-table backups-table">
          <PlainTable head={['When', 'Before', 'Size', '']}>
            {props.backups.map((backup) => (
              <tr key={backup.path}>
                <td>{backupTime(backup)}</td>
                <td>{backup.reason}</td>
                <td className="number">{formatFileSize(backup.size)}</td>
                <td className="action">
                  <button type="button" className="link-button" onClick={() => void restore(backup)}>
                    Restore
                  </button>
                </td>
              </tr>
            ))}
          </PlainTable>
        </div>
      )}
    </Card>
  );
}
