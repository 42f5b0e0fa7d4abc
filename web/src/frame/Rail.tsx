import { sync, useObservable, useRailStatus } from './app';
import { ICONS, SyncIcon } from './icons';
import './syncProgress.css';
import { PAGES, type PageId } from './pages';
import { formatCount } from './formats';
import { fetchFraction, filesSavedSoFar, syncProgressText } from './sync';

// Under the status lines while a fetch downloads: messages looked at of those
// found and the files saved so far, the full sentence as the tooltip. Kept
// out of the announced status, which would otherwise speak at every group.
function FetchCounts() {
  const fetch = useObservable(sync.fetchState);
  const update = useObservable(sync.updateState);
  const fraction = fetchFraction(fetch);
  if (fraction === null || !fetch.progress) return null;
  return (
    <div className="sync-counts" title={syncProgressText(fetch, update) ?? undefined}>
      <span className="sync-progress-bar" aria-hidden="true">
        <span className="sync-progress-fill" style={{ width: `${Math.round(fraction * 100)}%` }} />
      </span>
      <div>
        {formatCount(fetch.progress.done)} of {formatCount(fetch.progress.total)}
      </div>
      <div>{formatCount(filesSavedSoFar(fetch))} saved</div>
    </div>
  );
}

export function Rail({ current, navigate }: { current: PageId; navigate: (page: PageId) => void }) {
  const status = useRailStatus();
  const button = (page: (typeof PAGES)[number]) => (
    <button
      key={page.id}
      type="button"
      className={page.id === current ? 'rail-item active' : 'rail-item'}
      aria-current={page.id === current ? 'page' : undefined}
      onClick={() => navigate(page.id)}
    >
      {ICONS[page.id]()}
      <span className="rail-label">{page.label}</span>
    </button>
  );
  return (
    <nav className="rail" aria-label="Pages">
      <div className="rail-brand">
        <b>KVR</b>
        <small>Zederarevo</small>
      </div>
      <div className="rail-group">{PAGES.filter((p) => p.group === 1).map(button)}</div>
      <hr className="rail-divider" />
      <div className="rail-group">{PAGES.filter((p) => p.group === 2).map(button)}</div>
      <div className="rail-foot">
        <button
          type="button"
          className="sync-button"
          aria-label="Sync now"
          title="Sync now: fetch, read and classify this month's statements"
          disabled={status.running}
          onClick={() => void sync.syncNow(false)}
        >
          <SyncIcon spinning={status.running} />
        </button>
        <div className="sync-status" aria-live="polite">
          <div>{status.lines[0]}</div>
          <div>{status.lines[1]}</div>
        </div>
        <FetchCounts />
      </div>
    </nav>
  );
}
