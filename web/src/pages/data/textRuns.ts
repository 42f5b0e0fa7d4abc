// The search texts of a list of rows, kept as runs of rows joined into one
// text with where each row's text starts. Looking for a term in a few long
// texts finds each row that holds it with one string search from the row's
// start, where a text per row costs a visit to every row's own string: over
// hundreds of thousands of rows, that visit is most of a search.
//
// Rows are joined by a NUL. A match that runs past its row's end is not a
// match of that row, so a row is found exactly when its own text holds the
// term, whatever the text or the term holds.
const JOIN = '\u0000';

interface Run {
  first: number; // the list's index of the run's first row
  text: string;
  // Where each row's text starts, and one more: the end of the last row's
  // text plus one, as if a joining character followed it.
  starts: Int32Array;
}

export class TextRuns {
  private readonly runs: Run[] = [];
  private count = 0;

  // How many rows have their texts, counted from the first.
  get made(): number {
    return this.count;
  }

  // The texts of the next rows, in order.
  add(texts: string[]): void {
    if (texts.length === 0) return;
    const starts = new Int32Array(texts.length + 1);
    let at = 0;
    for (let i = 0; i < texts.length; i++) {
      starts[i] = at;
      at += texts[i].length + 1;
    }
    starts[texts.length] = at;
    this.runs.push({ first: this.count, text: texts.join(JOIN), starts });
    this.count += texts.length;
  }

  // Writes `offset` plus the index of every row whose text holds `term`
  // (not empty), in order, into `into` from `at` on; the count written up to.
  findAll(term: string, into: Int32Array, at: number, offset: number): number {
    const length = term.length;
    let n = at;
    for (const { first, text, starts } of this.runs) {
      const rows = starts.length - 1;
      let row = 0;
      while (row < rows) {
        const hit = text.indexOf(term, starts[row]);
        if (hit < 0) break;
        while (starts[row + 1] <= hit) row++;
        if (hit + length < starts[row + 1]) into[n++] = offset + first + row;
        row++;
      }
    }
    return n;
  }

  // Whether the text of row `index` holds `term`.
  holds(index: number, term: string): boolean {
    const run = this.runAt(index);
    const row = index - run.first;
    return run.text.slice(run.starts[row], run.starts[row + 1] - 1).includes(term);
  }

  private runAt(index: number): Run {
    let lo = 0;
    let hi = this.runs.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.runs[mid].first <= index) lo = mid;
      else hi = mid - 1;
    }
    return this.runs[lo];
  }
}
