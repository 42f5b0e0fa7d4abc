import { describe, expect, it } from 'vitest';
import { makeToasts } from './toasts';

function fakeTimers() {
  const pending: { at: number; run: () => void }[] = [];
  let now = 0;
  return {
    setTimeout: (run: () => void, ms: number) => pending.push({ at: now + ms, run }),
    advance(ms: number) {
      now += ms;
      for (const t of pending.filter((p) => p.at <= now)) {
        pending.splice(pending.indexOf(t), 1);
        t.run();
      }
    },
  };
}

describe('toasts', () => {
  it('gives consecutive ids in the order shown and expires each after its life', () => {
    const timers = fakeTimers();
    const toasts = makeToasts(timers);
    let notified = 0;
    toasts.list.subscribe(() => notified++);
    const a = toasts.show('Saved.');
    const b = toasts.show('Failed.', 'error', undefined, 2500);
    const c = toasts.show('Stays.', 'ok', undefined, 0);
    expect([a, b, c]).toEqual([1, 2, 3]);
    expect(toasts.list.get().map((t) => [t.text, t.kind])).toEqual([
      ['Saved.', 'ok'],
      ['Failed.', 'error'],
      ['Stays.', 'ok'],
    ]);
    timers.advance(2500);
    expect(toasts.list.get().map((t) => t.id)).toEqual([1, 3]);
    timers.advance(6500);
    expect(toasts.list.get().map((t) => t.id)).toEqual([3]);
    expect(notified).toBe(5);
  });

  it('dismisses by id, and a dismissed toast is simply not found when its timer fires', () => {
    const timers = fakeTimers();
    const toasts = makeToasts(timers);
    const id = toasts.show('Bye.');
    toasts.dismiss(id);
    toasts.dismiss(id);
    timers.advance(9000);
    expect(toasts.list.get()).toEqual([]);
    expect(toasts.show('Next.')).toBe(2);
  });
});
