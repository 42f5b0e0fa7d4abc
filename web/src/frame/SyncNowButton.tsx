import { sync, useRailStatus } from './app';

// The pages' own "Sync now": Sync now of the current month, disabled while any
// sync runs, and then named after the rail status's first line.
export function SyncNowButton({ large = false }: { large?: boolean }) {
  const status = useRailStatus();
  return (
    <button
      type="button"
      className={large ? 'button primary large' : 'button primary'}
      disabled={status.running}
      onClick={() => void sync.syncNow(false)}
    >
      {status.running ? `${status.lines[0]}…` : 'Sync now'}
    </button>
  );
}
