import { useState } from 'react';
import { commands } from '../../frame/commands';
import { Card, Loading, PlainTable, StatTile } from '../../frame/controls';
import { dialogs } from '../../frame/dialogs';
import { formatFileSize } from '../../frame/formats';
import type { AppFolderInfo, ArchivedYear } from '../../frame/records';
import { showToast } from '../../frame/toasts';
import { changeThenReload } from './load';
import { archivedText, archiveQuestion, currentLocalYear, storageTiles, yearAction } from './storage';

// `waiting`: the folder information is on its way (not after a failed load, which the page tells).
export function StorageCard(props: { info: AppFolderInfo | null; waiting: boolean; reload: () => unknown }) {
  const [archiving, setArchiving] = useState('');
  const { info } = props;

  const archive = async (year: string) => {
    if (!(await dialogs.confirm(archiveQuestion(year), { okLabel: 'Archive' }))) return;
    setArchiving(year);
    await changeThenReload(
      () => commands.archiveStatementYear(year),
      (count) => archivedText(count, year),
      showToast,
      () => {
        setArchiving('');
        return props.reload();
      },
    );
  };

  const lastCell = (year: ArchivedYear, currentYear: string) => {
    const action = yearAction(year, currentYear);
    if (action !== 'archive') return <span className="muted">{action}</span>;
    return (
      <button type="button" className="link-button" disabled={archiving !== ''} onClick={() => void archive(year.year)}>
        {archiving === year.year ? 'Archiving…' : 'Archive year…'}
      </button>
    );
  };

  if (!info) {
    return <Card title="Storage">{props.waiting && <Loading />}</Card>;
  }
  const tiles = storageTiles(info);
  const currentYear = currentLocalYear();
  return (
    <Card title="Storage">
      <div className="tile-row">
        <StatTile label="Database" value={tiles.database} />
        <StatTile label="Statement files" value={tiles.files} note={tiles.filesSize} />
        <StatTile label="Oldest statement" value={tiles.oldest} />
      </div>
      {info.years.length > 0 && (
        <div className="settings-table years-table">
          <PlainTable head={['Year', 'Files', 'Size', '']}>
            {info.years.map((year) => (
              <tr key={year.year}>
                <td className="mono">{year.year}</td>
                <td className="number">{year.files}</td>
                <td className="number">{formatFileSize(year.bytes)}</td>
                <td className="action">{lastCell(year, currentYear)}</td>
              </tr>
            ))}
          </PlainTable>
        </div>
      )}
    </Card>
  );
}
