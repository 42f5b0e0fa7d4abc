import { describe, expect, it } from 'vitest';
import { decodeReply } from './shell';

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
