import { describe, expect, it, vi } from 'vitest';
import { decodeReply, invoke, replyText } from './shell';

const noBytes = async (): Promise<Uint8Array> => {
  throw new Error('not fetched');
};

describe('decodeReply', () => {
  it.each([
    ['a record', 'r{"a":1}', { a: 1 }],
    ['null', 'rnull', null],
    ['a text', 'r"x"', 'x'],
    ['a list', 'r[1,2]', [1, 2]],
  ])('reads %s', async (_what, reply, value) => {
    await expect(decodeReply(reply, noBytes)).resolves.toEqual(value);
  });

  it('rejects with the error text unchanged', async () => {
    await expect(decodeReply('e"  Command x not found "', noBytes)).rejects.toBe('  Command x not found ');
  });

  it('fetches raw bytes from the address given', async () => {
    const seen: string[] = [];
    const bytes = await decodeReply('bapp://localhost/__bytes/t1', async (url) => {
      seen.push(url);
      return new Uint8Array([1, 2, 3]);
    });
    expect(seen).toEqual(['app://localhost/__bytes/t1']);
    expect(bytes).toEqual(new Uint8Array([1, 2, 3]));
  });

  it('refuses an answer it does not know', async () => {
    await expect(decodeReply('zzz', noBytes)).rejects.toMatch(/Unexpected answer/);
  });
});

describe('replyText', () => {
  it('takes the text the call resolved with or was rejected with', async () => {
    await expect(replyText(Promise.resolve('r[1]'))).resolves.toBe('r[1]');
    await expect(replyText(Promise.reject(new Error('r{"a":1}')))).resolves.toBe('r{"a":1}');
    await expect(replyText(Promise.reject(new Error('e"no"')))).resolves.toBe('e"no"');
  });

  it("passes on the channel's own failures", async () => {
    const own = new Error('Handler kz not found');
    await expect(replyText(Promise.reject(own))).rejects.toBe(own);
    await expect(replyText(Promise.reject(new Error('')))).rejects.toThrow();
    await expect(replyText(Promise.reject('refused'))).rejects.toBe('refused');
  });
});

describe('invoke', () => {
  // A render in the microtasks of the task that settled the reply could run
  // in the middle of an input event's listeners and undo the key just typed.
  it('hands the answer on in a task of its own', async () => {
    const kz = { postMessage: () => Promise.reject(new Error('r[1]')) };
    vi.stubGlobal('window', { webkit: { messageHandlers: { kz } } });
    try {
      let answer: unknown = 'pending';
      void invoke('data_rows').then((value) => {
        answer = value;
      });
      for (let turn = 0; turn < 50; ++turn) await Promise.resolve();
      expect(answer).toBe('pending');
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(answer).toEqual([1]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
