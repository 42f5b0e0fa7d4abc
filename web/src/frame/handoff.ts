// One-slot hand-offs that carry a value from one page to the next: Take
// empties the slot, so the value is acted on once.
function slot<T>() {
  let held: T | null = null;
  return {
    put(value: T): void {
      held = value;
    },
    take(): T | null {
      const value = held;
      held = null;
      return value;
    },
  };
}

export const pendingRuleRequest = slot<string>();

// The account whose card the Sources page brings into view when it opens.
export const pendingAccountFocus = slot<string>();

// The institution whose editor the Sources page opens with its parser field focused.
export const pendingParserField = slot<{ accountId: string; senderId: string }>();
