import { describe, expect, it } from 'vitest';
import type { DeviceCodeInfo, SignInPollResult } from '../../frame/records';
import { EXPIRED, makeSignIn, type SignInDeps, type SignInStatus } from './signInFlow';

const INFO: DeviceCodeInfo = {
  userCode: 'QWER-TYUI',
  verificationUri: 'https://microsoft.example/devicelogin',
  deviceCode: 'dc-1',
  interval: 5,
  expiresIn: 900,
};

type PollAnswer = SignInPollResult | { fail: string } | (() => Promise<SignInPollResult>);

// A fake clock: sleeping moves the time on at once; each poll takes its
// answer from the list.
function harness(answers: PollAnswer[], info: DeviceCodeInfo = INFO) {
  let time = 0;
  const waits: number[] = [];
  const statuses: SignInStatus[] = [];
  const signedIn: [string, string][] = [];
  let polls = 0;
  const opened: string[] = [];
  const deps: SignInDeps = {
    start: async () => info,
    poll: async () => {
      const answer = answers[polls++] ?? { status: 'pending' };
      if (typeof answer === 'function') return answer();
      if ('fail' in answer) throw answer.fail;
      return answer;
    },
    openUrl: async (url) => {
      opened.push(url);
      throw 'no browser';
    },
    sleep: async (ms) => {
      waits.push(ms);
      time += ms;
    },
    now: () => time,
  };
  const control = makeSignIn(deps, (s) => statuses.push(s), (token, email) => signedIn.push([token, email]));
  return { control, waits, statuses, signedIn, opened, polls: () => polls, setTime: (t: number) => (time = t) };
}

const states = (list: SignInStatus[]) => list.map((s) => s.state);

// A poll that answers only when released, and the attempt already waiting on it.
async function heldPoll(more: PollAnswer[] = []) {
  let release: (answer: SignInPollResult) => void = () => undefined;
  const h = harness([() => new Promise((resolve) => (release = resolve)), ...more]);
  const running = h.control.begin('');
  await new Promise((r) => setTimeout(r, 0));
  return { h, running, release: (answer: SignInPollResult) => release(answer) };
}
const DONE: SignInPollResult = { status: 'done', refreshToken: 'rt-1', email: 'ada@example.test' };
const UNREACHABLE = { fail: "couldn't reach Microsoft's sign-in (timeout). Check your internet connection and try again." };

describe('the device-code sign-in', () => {
  it('shows the code, opens the page, polls at the interval and hands over the token', async () => {
    const h = harness([{ status: 'pending' }, { status: 'pending' }, DONE]);
    await h.control.begin('');
    expect(states(h.statuses)).toEqual(['starting', 'waiting', 'idle']);
    expect(h.statuses[1]).toEqual({ state: 'waiting', info: INFO });
    expect(h.opened).toEqual([INFO.verificationUri]);
    expect(h.waits).toEqual([5000, 5000, 5000]);
    expect(h.signedIn).toEqual([['rt-1', 'ada@example.test']]);
  });

  it('doubles the wait while Microsoft cannot be reached, up to 30 seconds, without showing it', async () => {
    const h = harness([UNREACHABLE, UNREACHABLE, UNREACHABLE, { status: 'pending' }, DONE]);
    await h.control.begin('');
    expect(h.waits).toEqual([5000, 10000, 20000, 30000, 30000]);
    expect(states(h.statuses)).toEqual(['starting', 'waiting', 'idle']);
  });

  it('waits at least one second', async () => {
    const h = harness([DONE], { ...INFO, interval: 0 });
    await h.control.begin('');
    expect(h.waits).toEqual([1000]);
  });

  it('ends with the expiry text at the first check past the deadline, without another poll', async () => {
    const h = harness([], { ...INFO, interval: 5, expiresIn: 12 });
    await h.control.begin('');
    expect(h.polls()).toBe(2);
    expect(h.statuses.at(-1)).toEqual({ state: 'error', text: EXPIRED });
  });

  it('shows any other failure of the start or a poll', async () => {
    const declined = harness([{ fail: "The sign-in was declined on Microsoft's page." }]);
    await declined.control.begin('');
    expect(declined.statuses.at(-1)).toEqual({ state: 'error', text: "The sign-in was declined on Microsoft's page." });
    const h = harness([]);
    const failing = makeSignIn(
      { ...({} as SignInDeps), start: async () => Promise.reject('Microsoft didn\'t start the sign-in: nope') },
      (s) => h.statuses.push(s),
      () => undefined,
    );
    await failing.begin('');
    expect(h.statuses.at(-1)).toEqual({ state: 'error', text: "Microsoft didn't start the sign-in: nope" });
  });

  it('ignores the answer of a poll under way when the user cancels, even a finished one', async () => {
    const { h, running, release } = await heldPoll();
    h.control.cancel();
    release(DONE);
    await running;
    expect(states(h.statuses)).toEqual(['starting', 'waiting', 'idle']);
    expect(h.signedIn).toEqual([]);
  });

  it('lets a new attempt replace a running one, whose later answers are dropped', async () => {
    const { h, running: first, release } = await heldPoll([DONE]);
    const second = h.control.begin('');
    release({ status: 'done', refreshToken: 'stale', email: 'old@example.test' });
    await Promise.all([first, second]);
    expect(h.signedIn).toEqual([['rt-1', 'ada@example.test']]);
  });

  it('stops a running attempt when the control closes', async () => {
    const { h, running, release } = await heldPoll();
    h.control.close();
    release(DONE);
    await running;
    expect(h.signedIn).toEqual([]);
    expect(states(h.statuses)).toEqual(['starting', 'waiting']);
  });
});
