// Statement files that arrived and were never read, taken from the overview:
// a problem above the months, not only a chip in a month that stays closed.
// It goes once the files are read, as the overview reloads after every run.
import { sync, useRailStatus } from '../../frame/app';
import { Alert } from '../../frame/Alert';
import { formatMonth } from '../../frame/formats';
import { named } from '../../frame/isolate';
import type { StatementOverviewRow } from '../../frame/records';
import { showToast } from '../../frame/toasts';
import { isWaitingFile, monthsOf, statementName, waitingReadNotice, waitingTitle } from './overview';

export function WaitingFiles({ rows }: { rows: readonly StatementOverviewRow[] }) {
  const status = useRailStatus();
  const waiting = rows.filter(isWaitingFile);
  if (waiting.length === 0) return null;

  const readNow = async () => {
    const [first, ...others] = monthsOf(waiting);
    await sync.updateRun([first, first], false, others);
    const { results, error } = sync.updateState.get();
    const notice = waitingReadNotice(waiting, results, error);
    const names = waiting.flatMap((r) => [statementName(r.fileName ?? ''), r.parser ?? '']);
    if (notice) showToast(named(notice.text, ...names), notice.failed ? 'error' : 'ok');
  };

  return (
    <Alert kind="error" title={waitingTitle(waiting.length)}>
      <ul className="waiting-files">
        {waiting.map((r) => (
          <li key={r.path}>
            <b>
              <bdi>{r.institution}</bdi>
            </b>{' '}
            (<bdi>{r.account}</bdi>), {formatMonth(r.month)}: <bdi title={r.fileName}>{statementName(r.fileName ?? '')}</bdi>
          </li>
        ))}
      </ul>
      <button type="button" className="button small" disabled={status.running} onClick={() => void readNow()}>
        Read now
      </button>
    </Alert>
  );
}
