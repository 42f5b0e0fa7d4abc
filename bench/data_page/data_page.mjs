// The Data page over 50,000 staged rows, in the real window with the real
// back end: the time from pressing the rail button to the drawn table, and
// the time a search keystroke takes to show its rows.
//   node bench/data_page/data_page.mjs APP [STAGED_ROWS]
// The rows come from one CSV statement read through add_statements; a
// quarter more are own transfers, which the page lists as ignored. A
// keystroke is timed in the page, from the input event to the frame after
// the page's update (the paint included), for each prefix of a few searches.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { addStatement, bulkStatement, statementFixture } from '../../tests/e2e/data_statements.mjs';
import { AppWindow } from '../../tests/e2e/harness.mjs';

const [binary, stagedText = '50000'] = process.argv.slice(2);
if (!binary) {
  console.error('usage: data_page.mjs APP [STAGED_ROWS]');
  process.exit(2);
}
const staged = Number(stagedText);
const GOAL_MS = 100;

const fixture = statementFixture();
const app = await AppWindow.start(binary, mkdtempSync(join(tmpdir(), 'kz-bench-data-')), {}, fixture.files);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Pressing the rail button, until the table's rows are on screen.
const OPEN_DATA = `
  const done = arguments[0];
  const start = performance.now();
  [...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Data').click();
  const check = () => {
    if (document.querySelector('.data-table tbody tr')) {
      requestAnimationFrame(() => setTimeout(() => done([performance.now() - start,
        document.querySelector('.row-count').textContent])));
    } else requestAnimationFrame(check);
  };
  check();`;

// One keystroke: the search field's new value as an input event, until the
// frame after the page answered it has been drawn.
const KEYSTROKE = `
  const [text, done] = arguments;
  const field = document.querySelector('.search-field');
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const start = performance.now();
  setValue.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
  requestAnimationFrame(() => setTimeout(() => done([performance.now() - start,
    document.querySelector('.row-count').textContent])));`;

try {
  const loadStart = Date.now();
  await addStatement(app, fixture, '2026-12', bulkStatement(fixture, Math.ceil((staged * 4) / 3)));
  console.log(`statement of ${Math.ceil((staged * 4) / 3)} rows added and read in ${Date.now() - loadStart} ms`);

  const opens = [];
  for (let i = 0; i < 3; i++) {
    const [ms, count] = await app.session.executeAsync(OPEN_DATA);
    opens.push(ms);
    console.log(`open ${i + 1}: ${ms.toFixed(1)} ms (${count})`);
    await app.session.execute(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Guide').click(); return null`);
    await app.session.waitFor('return document.querySelector(".data-table") === null');
  }
  await app.session.executeAsync(OPEN_DATA);

  const keystrokes = [];
  for (const word of ['grocer market 17', 'salary', '2,0', 'zzz']) {
    for (let n = 1; n <= word.length; n++) {
      const [ms, count] = await app.session.executeAsync(KEYSTROKE, [word.slice(0, n)]);
      keystrokes.push(ms);
      if (n === word.length) console.log(`search "${word}": last keystroke ${ms.toFixed(1)} ms (${count})`);
    }
    await app.session.executeAsync(KEYSTROKE, ['']);
  }
  console.log(`draw the Data page: median ${median(opens).toFixed(1)} ms over ${opens.length} opens (commands included)`);
  console.log(
    `search keystroke: median ${median(keystrokes).toFixed(1)} ms, worst ${Math.max(...keystrokes).toFixed(1)} ms ` +
      `over ${keystrokes.length} keystrokes (goal: under ${GOAL_MS} ms)`,
  );
} finally {
  await app.stop();
}
