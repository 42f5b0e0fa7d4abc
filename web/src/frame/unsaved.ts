// Unsaved marks: the owners whose editors hold changes not yet saved, and the
// guard that asks before such changes would be lost.
import { observable } from './observable';
import type { ConfirmOptions } from './dialogs';

export const LEAVE_TEXT = 'You have unsaved changes. They will be lost if you continue.';
export const CLOSE_TEXT = 'You have unsaved changes. They will be lost if you close the app.';

export type UnsavedOwner = 'folders' | 'account' | 'sender' | 'plugin' | 'rule';

type Confirm = (text: string, options: ConfirmOptions) => Promise<boolean>;

export function makeUnsaved(confirm: Confirm, closeWindow: () => Promise<unknown>) {
  const marks = observable<ReadonlySet<string>>(new Set());

  const mark = (owner: string, flag: boolean) => {
    const now = marks.get();
    if (now.has(owner) === flag) return;
    const next = new Set(now);
    if (flag) next.add(owner);
    else next.delete(owner);
    marks.set(next);
  };

  // Discarding clears every mark, not only the one that caused the question.
  const guard = async (text: string = LEAVE_TEXT): Promise<boolean> => {
    if (marks.get().size === 0) return true;
    const discard = await confirm(text, { danger: true, okLabel: 'Discard changes', cancelLabel: 'Keep editing' });
    if (discard) marks.set(new Set());
    return discard;
  };

  // The window closes unless the event is cancelled while it is dispatched,
  // so the decision to hold it is taken at once and the question asked after.
  const onCloseRequested = (event: Event) => {
    if (marks.get().size === 0) return;
    event.preventDefault();
    void guard(CLOSE_TEXT).then(
      (close) => (close ? closeWindow() : undefined),
      () => undefined,
    );
  };

  return { marks, mark, guard, onCloseRequested };
}

export type Unsaved = ReturnType<typeof makeUnsaved>;
