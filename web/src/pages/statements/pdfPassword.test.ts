import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { getDocument } from 'pdfjs-dist/legacy/build/pdf.mjs';
import { passwordsToTry, pdfDocPassword } from './pdfPassword';

// The renderer expects this of the browser; Node 20 lacks it.
if (!('withResolvers' in Promise)) {
  Object.assign(Promise, {
    withResolvers<T>() {
      let resolve!: (value: T) => void;
      let reject!: (reason: unknown) => void;
      const promise = new Promise<T>((yes, no) => {
        resolve = yes;
        reject = no;
      });
      return { promise, resolve, reject };
    },
  });
}

// Made by tests/fixtures/reading/make_fixtures.py: RC4 and AES-128 files
// locked with the PDFDocEncoding bytes of the password, AES-256 with UTF-8.
const fixture = (name: string) =>
  new Uint8Array(readFileSync(new URL(`../../../../tests/fixtures/reading/${name}`, import.meta.url)));

async function opens(name: string, password: string | undefined): Promise<boolean> {
  const task = getDocument({ data: fixture(name), ...(password ? { password } : {}) });
  try {
    await task.promise;
    return true;
  } catch (failure) {
    if ((failure as { name?: unknown }).name === 'PasswordException') return false;
    throw failure;
  } finally {
    await task.destroy();
  }
}

async function opensWithAny(name: string, password: string): Promise<boolean> {
  for (const candidate of passwordsToTry(password)) if (await opens(name, candidate)) return true;
  return false;
}

describe('PDF passwords outside ASCII', () => {
  it('gives the PDFDocEncoding form only where it differs from the password', () => {
    expect(pdfDocPassword('user128')).toBeNull();
    expect(pdfDocPassword('Grüße-März')).toBeNull(); // Latin-1 letters keep their codes
    expect(pdfDocPassword('Preis-€-Straße')).toBe('Preis-\u00a0-Straße');
    expect(pdfDocPassword('Œuvre—Š')).toBe('\u0096uvre\u0084\u0097');
    expect(pdfDocPassword('日本')).toBeNull(); // no PDFDocEncoding code
    expect(pdfDocPassword('a\u00a0b')).toBeNull(); // 0xA0 is the euro sign there
    expect(passwordsToTry(null)).toEqual([undefined]);
    expect(passwordsToTry('')).toEqual([undefined]);
    expect(passwordsToTry('Grüße-März')).toEqual(['Grüße-März']);
    expect(passwordsToTry('Preis-€-Straße')).toEqual(['Preis-€-Straße', 'Preis-\u00a0-Straße']);
  });

  const cases: [string, string, boolean][] = [
    ['rc4-40-umlaut.pdf', 'Grüße-März', true],
    ['rc4-128-umlaut.pdf', 'Grüße-März', true],
    ['aes-128-umlaut.pdf', 'Grüße-März', true],
    ['aes-256-r6-umlaut.pdf', 'Grüße-März', true],
    ['rc4-128-euro.pdf', 'Preis-€-Straße', false],
  ];
  // The AES-256 key derivation runs in plain JavaScript, a few times per
  // case: on a loaded machine that takes well over the default 5 seconds.
  it.each(cases)(
    'the renderer opens %s with %s given as typed: %s',
    async (name, password, asTyped) => {
      expect(await opens(name, password)).toBe(asTyped);
      expect(await opensWithAny(name, password)).toBe(true);
      expect(await opensWithAny(name, 'Grüße-Mai')).toBe(false);
    },
    60_000,
  );
});
