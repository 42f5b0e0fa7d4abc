// What the last sync could not do, where its summary ("see Statements")
// points: each account whose mailbox could not be read, each file that could
// not be saved, and a failed read-and-classify step. Shown until the next sync
// starts, which clears the records it is read from.
import { sync, useObservable } from '../../frame/app';
import { Alert } from '../../frame/Alert';
import { pendingAccountFocus } from '../../frame/handoff';
import { useNavigate } from '../../frame/navigation';
import { syncProblems } from '../../frame/sync';

export function SyncProblems() {
  const navigate = useNavigate();
  const problems = syncProblems(useObservable(sync.fetchState), useObservable(sync.updateState));
  if (problems.length === 0) return null;
  const openAccount = (accountId: string) => {
    pendingAccountFocus.put(accountId);
    navigate('sources');
  };
  return (
    <Alert kind="error" title={problems.length === 1 ? 'A problem in the last sync' : `${problems.length} problems in the last sync`}>
      <ul className="sync-problems">
        {problems.map((p, i) => (
          <li key={i}>
            <b>
              <bdi>{p.label}</bdi>
            </b>
            : {p.text}
            {p.accountId !== null && (
              <>
                {' '}
                <button type="button" className="link-button" onClick={() => openAccount(p.accountId!)}>
                  Open the account on Sources
                </button>
              </>
            )}
          </li>
        ))}
      </ul>
    </Alert>
  );
}
