import { describe, expect, it } from 'vitest';
import { holdsPlugin } from './aiReply';

describe('holdsPlugin', () => {
  it.each([
    ['a refusal', 'Sorry, I cannot help with that.\n', false],
    ['a chat answer with a colon inside', 'Here is why: the file has no rows.\n', false],
    ['nothing', '\n', false],
    ['an indented key only', '  name: x\n', false],
    ['a parser plugin', 'name: Bank\nfileTypes: [csv]\n', true],
    ['a key with an empty value first', 'columns:\n  date: 1\n', true],
    ['a comment then a key', '# from the AI\nrules:\n  - match: x\n', true],
  ])('%s', (_what, yaml, holds) => expect(holdsPlugin(yaml)).toBe(holds));
});
