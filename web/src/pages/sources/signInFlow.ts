// Microsoft's device-code sign-in as the interface drives it: start, show
// the code, poll until the user approved. Every await is followed by a check
// of the attempt counter, so Cancel, a new attempt or the control's closing
// stops a running attempt without any lock; at most one attempt is current.
import { errorText } from '../../frame/errorText';
import type { DeviceCodeInfo, SignInPollResult } from '../../frame/records';

export type SignInStatus =
  | { state: 'idle' }
  | { state: 'starting' }
  | { state: 'waiting'; info: DeviceCodeInfo }
  | { state: 'error'; text: string };

export interface SignInDeps {
  start: (clientId: string) => Promise<DeviceCodeInfo>;
  poll: (clientId: string, deviceCode: string) => Promise<SignInPollResult>;
  openUrl: (url: string) => Promise<unknown>;
  sleep: (ms: number) => Promise<void>;
  now: () => number;
}

export const EXPIRED = 'The code expired. Click Sign in with Microsoft again.';
const MAX_WAIT_MS = 30000;

export function makeSignIn(
  deps: SignInDeps,
  report: (status: SignInStatus) => void,
  signedIn: (refreshToken: string, email: string) => void,
) {
  let attempt = 0;

  async function run(mine: number, clientId: string): Promise<void> {
    const current = () => mine === attempt;
    const info = await deps.start(clientId);
    if (!current()) return;
    report({ state: 'waiting', info });
    deps.openUrl(info.verificationUri).catch(() => undefined);
    const deadline = deps.now() + info.expiresIn * 1000;
    let wait = Math.max(1, info.interval) * 1000;
    while (current()) {
      await deps.sleep(wait);
      if (!current()) return;
      if (deps.now() > deadline) throw EXPIRED;
      let answer: SignInPollResult;
      try {
        answer = await deps.poll(clientId, info.deviceCode);
      } catch (failure) {
        if (!errorText(failure).includes("couldn't reach")) throw failure;
        wait = Math.min(wait * 2, MAX_WAIT_MS);
        answer = { status: 'pending' };
      }
      if (!current()) return;
      if (answer.status === 'done') {
        attempt++;
        report({ state: 'idle' });
        signedIn(answer.refreshToken, answer.email);
        return;
      }
    }
  }

  return {
    async begin(clientId: string): Promise<void> {
      const mine = ++attempt;
      report({ state: 'starting' });
      try {
        await run(mine, clientId);
      } catch (failure) {
        if (mine === attempt) report({ state: 'error', text: errorText(failure) });
      }
    },
    cancel(): void {
      attempt++;
      report({ state: 'idle' });
    },
    // The control went away: a running attempt stops at its next check.
    close(): void {
      attempt++;
    },
  };
}
