import { sync } from '../../frame/app';
import { commands } from '../../frame/commands';
import { openParserLink } from '../../frame/parserLink';
import { StatusChip } from '../../frame/controls';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import { useNavigate } from '../../frame/navigation';
import { writePref } from '../../frame/prefs';
import type { StatementOverviewRow } from '../../frame/records';
import { named } from '../../frame/isolate';
import { showToast } from '../../frame/toasts';
import { writeTestFolder } from '../parsers/testFolderStore';
import { isUnreadFile, readNowNotice, statementName } from './overview';

export interface StatementRowProps {
  row: StatementOverviewRow;
  syncing: boolean;
  onFetchAgain: () => void;
  onRemoveFile: () => void;
}

export function StatementRow({ row, syncing, onFetchAgain, onRemoveFile }: StatementRowProps) {
  const navigate = useNavigate();
  const openFile = (path: string) =>
    void dialogs.openPath(path).catch((failure: unknown) => showToast(errorText(failure), 'error'));

  const readNow = async () => {
    await sync.updateRun([row.month, row.month], false);
    const { results, error } = sync.updateState.get();
    const notice = readNowNotice(row, results, error);
    if (notice) showToast(named(notice.text, statementName(row.fileName ?? ''), row.parser ?? ''), notice.failed ? 'error' : 'ok');
  };

  // A file that never came by mail, or that its parser passes by, is not
  // mended by fetching again: it can be taken out on its own.
  const removeFile = isUnreadFile(row) && (
    <button type="button" className="button small" onClick={onRemoveFile}>
      Remove file…
    </button>
  );

  // The parser that read the file, or passed it by, is where its problem is mended.
  const openParser = row.parser ? (
    <button
      type="button"
      className="button small"
      title={`Open ${row.parser} on the Parsers page`}
      onClick={() => {
        writePref('parser.selected', row.parser);
        // The parser is tried on this very file, not on whatever it was last tried on.
        if (row.path) writeTestFolder(row.parser!, row.path);
        navigate('parsers');
      }}
    >
      Open parser
    </button>
  ) : (
    <button type="button" className="button small" onClick={() => navigate('parsers')}>
      Parsers
    </button>
  );

  // Any statement file that lies in the statements folder opens, whatever its type.
  const openPdf = row.path && (
    <button type="button" className="button small" onClick={() => openFile(row.path!)}>
      Open PDF
    </button>
  );

  const actions = (() => {
    switch (row.status) {
      case 'read':
        return (
          <>
            {row.problems.length > 0 && openParser}
            {openPdf}
            <button
              type="button"
              className="button small"
              onClick={() => {
                if (row.dataMonth) writePref('data.month', row.dataMonth);
                navigate('data');
              }}
            >
              Rows
            </button>
          </>
        );
      case 'arrived':
        return (
          <>
            {row.note === 'no parser linked' ? (
              <button
                type="button"
                className="button small"
                onClick={() =>
                  void openParserLink(navigate, commands, { accountId: row.accountId, senderId: row.senderId })
                }
              >
                Link a parser
              </button>
            ) : (
              <button type="button" className="button small" disabled={syncing} onClick={() => void readNow()}>
                Read now
              </button>
            )}
            {removeFile}
          </>
        );
      case 'missing':
      case 'failed':
        return (
          <>
            <button type="button" className="button small" disabled={syncing} onClick={onFetchAgain}>
              Fetch again
            </button>
            {row.status === 'failed' && openParser}
            {removeFile}
          </>
        );
      case 'replaced':
        return (
          <>
            {openPdf}
            {removeFile}
          </>
        );
      case 'expected':
        return null;
    }
  })();

  return (
    <tr className={`statement-row status-${row.status}`}>
      <td>
        <span className="cell-text">{row.institution}</span>
      </td>
      <td>
        <span className="cell-text">{row.account}</span>
      </td>
      <td className="statement-name">
        {row.fileName ? (
          <span title={row.fileName}>{statementName(row.fileName)}</span>
        ) : (
          <span className="muted" title={row.sender}>
            {row.sender}
          </span>
        )}
        {row.note && <div className="muted small">{row.note}</div>}
        {row.problems.length > 0 && (
          <ul className="statement-problems small">
            {row.problems.map((p, i) => (
              <li key={i}>
                <bdi>{p}</bdi>
              </li>
            ))}
          </ul>
        )}
      </td>
      <td className="numeric">{row.status === 'read' ? row.rows : ''}</td>
      <td>
        {row.status === 'read' && row.problems.length > 0 ? (
          <StatusChip status="failed" tooltip={row.problems.join('\n')}>
            Read with problems
          </StatusChip>
        ) : (
          <StatusChip status={row.status} />
        )}
      </td>
      <td>
        <div className="statement-actions">{actions}</div>
      </td>
    </tr>
  );
}
