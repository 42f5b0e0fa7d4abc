import { describe, expect, it } from 'vitest';
import { dropdownKey, type DropdownState } from './dropdownKeys';

const TEXTS = ['Apples', 'bananas', 'Mangoes', 'melons', 'Plums'];
const closed: DropdownState = { open: false, highlight: 0 };
const at = (highlight: number): DropdownState => ({ open: true, highlight });

describe('dropdown keys', () => {
  it.each([
    ['ArrowDown', 2, at(2)],
    ['ArrowUp', -1, at(0)],
    ['Enter', 4, at(4)],
    [' ', -1, at(0)],
  ])('%s opens the closed list on the chosen option', (key, chosen, state) => {
    expect(dropdownKey(closed, key, TEXTS, chosen)).toEqual({ state, handled: true });
  });

  it('lets other keys pass while closed', () => {
    expect(dropdownKey(closed, 'm', TEXTS, 0)).toEqual({ state: closed, handled: false });
  });

  it.each([
    ['ArrowDown', at(1), at(2)],
    ['ArrowDown', at(4), at(4)],
    ['ArrowUp', at(0), at(0)],
    ['ArrowUp', at(3), at(2)],
    ['Home', at(3), at(0)],
    ['End', at(1), at(4)],
    ['m', at(0), at(2)],
    ['M', at(4), at(2)],
    ['p', at(0), at(4)],
    ['z', at(3), at(3)],
  ])('%s moves the highlight from %j to %j', (key, from, to) => {
    expect(dropdownKey(from, key, TEXTS, -1)).toEqual({ state: to, handled: true });
  });

  it('chooses the highlighted option with Enter or Space, even the one already chosen', () => {
    expect(dropdownKey(at(2), 'Enter', TEXTS, 2)).toEqual({ state: { open: false, highlight: 2 }, choose: 2, handled: true });
    expect(dropdownKey(at(1), ' ', TEXTS, 2)).toEqual({ state: { open: false, highlight: 1 }, choose: 1, handled: true });
  });

  it('closes without choosing on Escape, and on Tab lets the focus move on', () => {
    expect(dropdownKey(at(3), 'Escape', TEXTS, 0)).toEqual({ state: { open: false, highlight: 3 }, handled: true });
    expect(dropdownKey(at(3), 'Tab', TEXTS, 0)).toEqual({ state: { open: false, highlight: 3 }, handled: false });
  });
});
