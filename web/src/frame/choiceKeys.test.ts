import { describe, expect, it } from 'vitest';
import { choiceKey, type ChoiceKind } from './choiceKeys';

describe('choiceKey', () => {
  const cases: [string, ChoiceKind, string, number, number | null][] = [
    ['right moves on', 'tab', 'ArrowRight', 1, 2],
    ['right wraps from the last to the first', 'tab', 'ArrowRight', 3, 0],
    ['left wraps from the first to the last', 'tab', 'ArrowLeft', 0, 3],
    ['Home goes to the first', 'tab', 'Home', 2, 0],
    ['End goes to the last', 'tab', 'End', 1, 3],
    ['a tab row ignores the vertical arrows', 'tab', 'ArrowDown', 1, null],
    ['a radio group answers down', 'pill', 'ArrowDown', 3, 0],
    ['a radio group answers up', 'pill', 'ArrowUp', 0, 3],
    ['other keys are left to the page', 'tab', 'Enter', 1, null],
  ];
  it.each(cases)('%s', (_name, kind, key, current, expected) => {
    expect(choiceKey(kind, key, current, 4)).toBe(expected);
  });

  it('an empty row answers no key', () => {
    expect(choiceKey('tab', 'ArrowRight', 0, 0)).toBeNull();
  });
});
