import { describe, expect, it, vi } from 'vitest';
import { CLOSE_TEXT, LEAVE_TEXT, makeUnsaved } from './unsaved';

function harness(answers: boolean[]) {
  const asked: [string, unknown][] = [];
  const closeWindow = vi.fn(async () => null);
  const unsaved = makeUnsaved(async (text, options) => {
    asked.push([text, options]);
    return answers.shift() ?? false;
  }, closeWindow);
  return { unsaved, asked, closeWindow };
}

const closeEvent = () => new Event('kz:close-requested', { cancelable: true });

describe('the unsaved-changes guard', () => {
  it('allows at once without asking when nothing is marked', async () => {
    const { unsaved, asked } = harness([]);
    expect(await unsaved.guard()).toBe(true);
    expect(asked).toEqual([]);
  });

  it('clears every mark when the user discards, so the next close asks nothing', async () => {
    const { unsaved, asked } = harness([true]);
    unsaved.mark('plugin', true);
    unsaved.mark('rule', true);
    expect(await unsaved.guard()).toBe(true);
    expect(asked).toEqual([
      [LEAVE_TEXT, { danger: true, okLabel: 'Discard changes', cancelLabel: 'Keep editing' }],
    ]);
    expect(unsaved.marks.get().size).toBe(0);
    const event = closeEvent();
    unsaved.onCloseRequested(event);
    expect(event.defaultPrevented).toBe(false);
  });

  it('keeps the marks when the user keeps editing', async () => {
    const { unsaved } = harness([false]);
    unsaved.mark('account', true);
    expect(await unsaved.guard()).toBe(false);
    expect([...unsaved.marks.get()]).toEqual(['account']);
  });

  it('drops a mark when its flag turns false', () => {
    const { unsaved } = harness([]);
    unsaved.mark('folders', true);
    unsaved.mark('folders', false);
    expect(unsaved.marks.get().size).toBe(0);
  });

  it.each([
    ['keeps the window when the user keeps editing', false, 0],
    ['closes the window when the user discards', true, 1],
  ])('holds a close with a mark set and %s', async (_what, discard, closes) => {
    const { unsaved, asked, closeWindow } = harness([discard]);
    unsaved.mark('sender', true);
    const event = closeEvent();
    unsaved.onCloseRequested(event);
    expect(event.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(asked).toHaveLength(1));
    expect(asked[0][0]).toBe(CLOSE_TEXT);
    await Promise.resolve();
    expect(closeWindow).toHaveBeenCalledTimes(closes);
  });
});
