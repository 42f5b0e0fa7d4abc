// One slot that carries a request text from one page to the next.
let slot: string | null = null;

export const pendingRuleRequest = {
  put(text: string): void {
    slot = text;
  },
  take(): string | null {
    const held = slot;
    slot = null;
    return held;
  },
};
