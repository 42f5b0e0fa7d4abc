// The running sync, told where its buttons are: which account is being
// fetched, how many of the messages found have been looked at and how many
// files were saved. A long first sync over years of mail shows it moving.
import { sync, useObservable } from './app';
import { fetchFraction, syncProgressText } from './sync';
import './syncProgress.css';

export function SyncProgress() {
  const fetch = useObservable(sync.fetchState);
  const update = useObservable(sync.updateState);
  const text = syncProgressText(fetch, update);
  if (text === null) return null;
  const fraction = fetchFraction(fetch);
  return (
    <div className="sync-progress">
      <span className="sync-progress-text">{text}</span>
      {fraction !== null && (
        <span
          className="sync-progress-bar"
          role="progressbar"
          aria-label="Messages looked at"
          aria-valuemin={0}
          aria-valuemax={fetch.progress?.total}
          aria-valuenow={fetch.progress?.done}
        >
          <span className="sync-progress-fill" style={{ width: `${Math.round(fraction * 100)}%` }} />
        </span>
      )}
    </div>
  );
}
