// The amounts that never arrive by e-mail, defined in manual-items.yaml. The
// card loads again whenever an update run ends, whoever started it.
import { useCallback, useEffect, useState } from 'react';
import { sync, useObservable } from '../../frame/app';
import { commands } from '../../frame/commands';
import { Card, Loading, PlainTable } from '../../frame/controls';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import { formatNumber, monthKey } from '../../frame/formats';
import type { ManualItemsInfo } from '../../frame/records';
import { TableScroll } from '../../frame/TableScroll';
import { showToast } from '../../frame/toasts';
import { changesText, incrementText, kindText, monthsText, nowText } from './manualItemsTexts';

const HEAD = ['Item', 'Kind', 'Category', 'Months', 'Start', 'Each month', 'Now'];
const failed = (e: unknown) => showToast(errorText(e), 'error');

function ItemsTable({ info }: { info: ManualItemsInfo }) {
  return (
    <PlainTable head={HEAD}>
      {info.items.map((item, i) => {
        const now = nowText(item);
        const changes = changesText(item);
        return (
          <tr key={i}>
            <td>
              <span className="cell-text">{item.name}</span>
            </td>
            <td>{kindText(item)}</td>
            <td>{item.category}</td>
            <td>
              {monthsText(item)}
              {changes && <span className="muted">{changes}</span>}
            </td>
            <td className="num mono">{formatNumber(item.amount)}</td>
            <td className="num mono">{incrementText(item.increment)}</td>
            <td className={now.muted ? 'num mono muted' : 'num mono'}>{now.text}</td>
          </tr>
        );
      })}
    </PlainTable>
  );
}

export function ManualItemsCard() {
  const [info, setInfo] = useState<ManualItemsInfo | null>(null);
  // A failed load, told in its toast: the card no longer waits for an answer.
  const [loadFailed, setLoadFailed] = useState(false);
  const update = useObservable(sync.updateState);

  const load = useCallback(() => {
    commands.manualItemsInfo().then(
      (next) => {
        setInfo(next);
        setLoadFailed(false);
      },
      (e) => {
        setLoadFailed(true);
        failed(e);
      },
    );
  }, []);
  useEffect(load, [load, update.finishedAt]);

  const create = async () => {
    try {
      const path = await commands.createManualItemsFile();
      await dialogs.openPath(path);
      load();
    } catch (e) {
      failed(e);
    }
  };

  const month = monthKey(new Date());
  return (
    <Card title="Manual items" meta="amounts that don't arrive by email" className="manual-items">
      <p className="small muted">
        Things like a chit fund, cash rent or gold bought each month: defined once in{' '}
        <span className="mono">manual-items.yaml</span> in the plugins folder, with a starting amount and a fixed monthly
        increment. Update data and Sync add one row per month. Rules don't re-classify them; tags still set the emergency
        fund, goal and account.
      </p>
      {!info && !loadFailed && <Loading />}
      {info && !info.exists && (
        <div className="button-row">
          <button type="button" className="button primary" onClick={() => void create()}>
            Create the file (with an example)
          </button>
        </div>
      )}
      {info?.exists && (
        <>
          {info.errors.length > 0 && (
            <div className="alert alert-error" role="alert">
              <strong>Problems in manual-items.yaml (nothing changes until they're fixed)</strong>
              <ul className="problem-list">
                {info.errors.map((problem, i) => (
                  <li key={i}>
                    <pre>{problem}</pre>
                  </li>
                ))}
              </ul>
            </div>
          )}
          {info.items.length > 0 && (
            <TableScroll>
              <ItemsTable info={info} />
            </TableScroll>
          )}
          <div className="button-row">
            <button type="button" className="button" onClick={() => dialogs.openPath(info.path).catch(failed)}>
              Open manual-items.yaml
            </button>
            <button type="button" className="button" onClick={load}>
              Reload
            </button>
            <button
              type="button"
              className="button primary"
              disabled={update.running || info.errors.length > 0}
              onClick={() => void sync.updateRun([month, month], false)}
            >
              {update.running ? 'Updating…' : 'Update data now'}
            </button>
          </div>
        </>
      )}
    </Card>
  );
}
