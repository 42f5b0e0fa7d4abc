import { describe, expect, it } from 'vitest';
import { decodeReply, replyText } from './shell';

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
