// The keyboard model of a row of single-choice buttons (tabs, pills): the row
// is one Tab stop and the arrow keys move the choice along it, wrapping at
// the ends. Tabs run left to right only; a radio group also answers the
// vertical arrows.
export type ChoiceKind = 'tab' | 'pill';

export function choiceKey(kind: ChoiceKind, key: string, current: number, count: number): number | null {
  if (count === 0) return null;
  const next = () => (current + 1) % count;
  const previous = () => (current - 1 + count) % count;
  switch (key) {
    case 'ArrowRight':
      return next();
    case 'ArrowLeft':
      return previous();
    case 'ArrowDown':
      return kind === 'pill' ? next() : null;
    case 'ArrowUp':
      return kind === 'pill' ? previous() : null;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
  }
  return null;
}
