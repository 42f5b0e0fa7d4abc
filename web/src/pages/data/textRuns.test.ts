import { describe, expect, it } from 'vitest';
import { TextRuns } from './textRuns';

// Texts whose edges and joins a search through joined runs could get wrong:
// empty texts, a term at a text's very start or end, a term that would run
// on into the next text, a text holding the joining character itself, and
// texts beyond Latin-1.
const TEXTS = ['abc', '', 'cab', 'b', 'bca\u0000ab', 'ab', 'x', '', 'çğış', 'ab', 'ş'];
const TERMS = ['a', 'b', 'ab', 'ca', 'bc', 'cab', 'b\u0000a', '\u0000', 'ab\u0000', 'abx', 'x', 'şa', 'ğı', 'ş', 'zz'];

const byRow = (texts: string[], term: string) => texts.flatMap((text, i) => (text.includes(term) ? [i] : []));

function runsOf(texts: string[], cut: number): TextRuns {
  const runs = new TextRuns();
  for (let i = 0; i < texts.length; i += cut) runs.add(texts.slice(i, i + cut));
  return runs;
}

describe('search texts joined into runs', () => {
  it.each([1, 2, 3, TEXTS.length])('find exactly the rows whose own text holds the term, in runs of %i', (cut) => {
    const runs = runsOf(TEXTS, cut);
    expect(runs.made).toBe(TEXTS.length);
    for (const term of TERMS) {
      const into = new Int32Array(TEXTS.length + 2);
      const count = runs.findAll(term, into, 2, 100);
      expect([...into.subarray(2, count)].map((place) => place - 100), term).toEqual(byRow(TEXTS, term));
      expect(TEXTS.map((_, i) => runs.holds(i, term)), term).toEqual(TEXTS.map((text) => text.includes(term)));
    }
  });

  it('find nothing before any text is made', () => {
    expect(new TextRuns().findAll('a', new Int32Array(1), 0, 0)).toBe(0);
  });
});
