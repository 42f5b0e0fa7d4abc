import { describe, expect, it } from 'vitest';
import { errorText } from './errorText';

describe('errorText', () => {
  it.each([
    ['a command error text unchanged', 'Email account not found', 'Email account not found'],
    ['an empty text', '', ''],
    ['an Error by its message', new Error('boom'), 'boom'],
    ['a TypeError by its message', new TypeError('bad type'), 'bad type'],
    ['a number by its plain form', 42, '42'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
    ['an object by its plain form', { a: 1 }, '[object Object]'],
  ])('shows %s', (_what, failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});
