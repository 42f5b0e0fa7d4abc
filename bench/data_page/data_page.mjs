// The Data page over 50,000 staged rows (66,667 stored), in the real window
// with the real back end: the time from pressing the rail button to the
// drawn table, and the time a search keystroke takes to show its rows.
//   node bench/data_page/data_page.mjs APP [STAGED_ROWS]
// The rows come from one CSV statement read through add_statements; a
// quarter more are own transfers, which the page lists as ignored. The page
// draws the period's rows first and loads the other months after, so the
// first search right after an open is timed on its own, from its keystroke
// to its rows on screen; the keystrokes after it are timed in the page, from
// the input event to the frame after the page's update (the paint
// included), for each prefix of a few searches. Opens with a search left
// in the field are timed to its rows and the period's tiles.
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
const stored = Math.ceil((staged * 4) / 3);
const rowsText = `${stored.toLocaleString('en-US')} stored rows`;
const KEYSTROKE_GOAL_MS = 150;
const FIRST_SEARCH_GOAL_MS = 300;
// Every open within 500 ms at 66,667 stored rows, within 600 ms at 266,667.
const OPEN_GOAL_MS = stored <= 66667 ? 500 : 600;
const OPENS = 7;

const fixture = statementFixture();
const app = await AppWindow.start(binary, mkdtempSync(join(tmpdir(), 'kz-bench-data-')), {}, fixture.files);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Pressing the rail button, until the table's rows are on screen; and until
// all the rows it shows at first (200, or fewer) are drawn, the rows below
// the window's edge included.
const OPEN_DATA = `
  const done = arguments[0];
  const start = performance.now();
  [...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Data').click();
  const check = () => {
    if (document.querySelector('.data-table tbody tr')) {
      requestAnimationFrame(() => setTimeout(() => {
        const drawn = performance.now() - start;
        const count = document.querySelector('.row-count').textContent;
        const shown = Math.min(200, Number(count.split(' ')[0]));
        const all = () => {
          if (document.querySelectorAll('.data-table tbody tr').length < shown) return requestAnimationFrame(all);
          requestAnimationFrame(() => setTimeout(() => done([drawn, count, performance.now() - start])));
        };
        all();
      }));
    } else requestAnimationFrame(check);
  };
  check();`;

// The search field's new value as an input event.
const TYPE = `
  const [text, done] = arguments;
  const field = document.querySelector('.search-field');
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const start = performance.now();
  setValue.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));`;

// One keystroke. "updated" is when the page has rendered its answer (the
// update is flushed in a microtask queued before ours), "painted" the frame
// after its rows are there: a term whose rows the store is asked for shows
// them only once they have come.
const KEYSTROKE = `${TYPE}
  queueMicrotask(() => {
    const updated = performance.now() - start;
    const check = () => {
      if (document.querySelector('.row-count .loading')) return requestAnimationFrame(check);
      requestAnimationFrame(() => setTimeout(() => done([updated, performance.now() - start,
        document.querySelector('.row-count').textContent])));
    };
    check();
  });`;

// Pressing the rail button with a search left in the field, until the rows
// it finds and the period's tiles are on screen; and until its counts are,
// which may come after the rows.
const OPEN_SEARCHED = `
  const done = arguments[0];
  const start = performance.now();
  [...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Data').click();
  let shown = null;
  const check = () => {
    const rows = document.querySelector('.data-table tbody tr') || document.querySelector('.data-card > p:not(.loading)');
    if (shown === null && rows && !document.querySelector('.stat-tile .loading')) {
      return requestAnimationFrame(() => setTimeout(() => { shown = performance.now() - start; check(); }));
    }
    if (shown === null || document.querySelector('.row-count .loading')) return requestAnimationFrame(check);
    done([shown, performance.now() - start, document.querySelector('.row-count').textContent]);
  };
  check();`;

// Whether the page holds every row: then a keystroke's rows are there as
// it renders, where one the store is asked for shows its count loading.
const HOLDS_EVERY_ROW = `${TYPE}
  queueMicrotask(() => {
    const local = !document.querySelector('.row-count .loading');
    const clear = () => {
      setValue.call(field, '');
      field.dispatchEvent(new Event('input', { bubbles: true }));
      done(local);
    };
    const settle = () => (document.querySelector('.row-count .loading') ? requestAnimationFrame(settle) : clear());
    settle();
  });`;

// The window hands each answer's text over as the message the call is rejected with.
const CALL = `const call = (cmd, args) => window.webkit.messageHandlers.kz.postMessage({ cmd, args }).catch((answer) => answer.message);`;

// The four row lists of the whole store, timed on their own: what every
// open asked for before the page loaded the months it shows first.
const COMMANDS = `
  const done = arguments[0];
  ${CALL}
  const start = performance.now();
  Promise.all([call('data_rows', { table: 'networth' }), call('data_rows', { table: 'income' }),
    call('data_rows', { table: 'expense' }), call('ignored_rows', {})])
    .then((replies) => done([performance.now() - start, replies.reduce((n, r) => n + r.length, 0)]));`;

// What an open asks for before its first screen, timed on its own: the four
// lists' summaries, the lists of the month shown and the unclassified months.
const FIRST_COMMANDS = `
  const done = arguments[0];
  ${CALL}
  const month = { from: '2026-12', to: '2026-12' };
  const start = performance.now();
  Promise.all([
    ...['networth', 'income', 'expense'].map((table) => call('data_rows', { table, summary: true })),
    call('ignored_rows', { summary: true }),
    ...['networth', 'income', 'expense'].map((table) => call('data_rows', { table, ...month })),
    call('ignored_rows', month), call('unclassified_months', {})])
    .then((replies) => done([performance.now() - start, replies.reduce((n, r) => n + r.length, 0)]));`;

// A search typed at once after an open: from its keystroke until its rows
// are on screen, every year's rows loaded for it.
const FIRST_SEARCH = `${TYPE}
  const check = () => {
    const count = document.querySelector('.row-count').textContent;
    const body = document.querySelector('.data-card > p')?.textContent;
    if (body === 'Loading…' || count.endsWith(' 0 in database')) return requestAnimationFrame(check);
    requestAnimationFrame(() => setTimeout(() => done([performance.now() - start, count])));
  };
  check();`;

try {
  // Reading the statement of many rows can outlast WebDriver's usual script wait.
  await app.session.request('POST', '/timeouts', { script: 300000 });
  const loadStart = Date.now();
  await addStatement(app, fixture, '2026-12', bulkStatement(fixture, stored));
  console.log(`statement of ${stored} rows added and read in ${Date.now() - loadStart} ms`);

  const commands = [];
  const first = [];
  for (let i = 0; i < 3; i++) {
    const [ms, bytes] = await app.session.executeAsync(COMMANDS);
    commands.push(ms);
    if (i === 0) console.log(`the four row commands answer ${(bytes / 1048576).toFixed(1)} MB of JSON over ${rowsText}`);
    const [firstMs, firstBytes] = await app.session.executeAsync(FIRST_COMMANDS);
    first.push(firstMs);
    if (i === 0) console.log(`the first screen's nine commands answer ${(firstBytes / 1048576).toFixed(1)} MB of JSON`);
  }
  // Seven opens: on a machine shared with other work one open in three or
  // four is slowed by something else, and the first also loads the page's
  // script, so a median of three moved with them.
  const opens = [];
  const allRows = [];
  for (let i = 0; i < OPENS; i++) {
    const [ms, count, all] = await app.session.executeAsync(OPEN_DATA);
    opens.push(ms);
    allRows.push(all);
    console.log(`open ${i + 1}: ${ms.toFixed(1)} ms (${count}; every shown row drawn at ${all.toFixed(1)} ms)`);
    await app.session.execute(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Guide').click(); return null`);
    await app.session.waitFor('return document.querySelector(".data-table") === null');
  }
  const toGuide = async () => {
    await app.session.execute(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Guide').click(); return null`);
    await app.session.waitFor('return document.querySelector(".data-table, .data-card") === null');
  };
  // The first search after an open, three times; the last one's term is
  // left in the field, which every open after it finds remembered.
  const firstSearches = [];
  const words = ['grocer', 'salary', 'market 1'];
  for (const word of words) {
    await app.session.executeAsync(OPEN_DATA);
    const [searched, found] = await app.session.executeAsync(FIRST_SEARCH, [word]);
    firstSearches.push(searched);
    console.log(`search "${word}" right after opening over ${rowsText}: rows shown ${searched.toFixed(1)} ms after the keystroke (${found})`);
    if (word !== words[words.length - 1]) await app.session.executeAsync(KEYSTROKE, ['']);
    await toGuide();
  }
  const searchedOpens = [];
  const searchedCounts = [];
  for (let i = 0; i < OPENS; i++) {
    const [ms, countedMs, count] = await app.session.executeAsync(OPEN_SEARCHED);
    searchedOpens.push(ms);
    searchedCounts.push(countedMs);
    console.log(`open ${i + 1} with the search remembered: ${ms.toFixed(1)} ms to its rows and tiles, ${countedMs.toFixed(1)} ms to its counts (${count})`);
    await toGuide();
  }
  await app.session.executeAsync(OPEN_SEARCHED);
  await app.session.executeAsync(KEYSTROKE, ['']);
  // The keystrokes of issue 75's goal are those over every row in the page,
  // once the other months have loaded behind the first screen.
  const waited = Date.now();
  // A term of its own each time: the store's answer to one is kept.
  for (let probe = 1; !(await app.session.executeAsync(HOLDS_EVERY_ROW, [`zqx${probe}`])); probe++) {
    await new Promise((r) => setTimeout(r, 250));
  }
  console.log(`every row in the page ${Date.now() - waited} ms after the last open`);

  const updated = [];
  const painted = [];
  let worst = '';
  for (const word of ['grocer market 17', 'salary', '2,0', 'zzz']) {
    for (let n = 1; n <= word.length; n++) {
      const [u, p, count] = await app.session.executeAsync(KEYSTROKE, [word.slice(0, n)]);
      updated.push(u);
      painted.push(p);
      if (p >= Math.max(...painted)) worst = word.slice(0, n);
      if (n === word.length) console.log(`search "${word}": last keystroke ${u.toFixed(1)} / ${p.toFixed(1)} ms (${count})`);
    }
    await app.session.executeAsync(KEYSTROKE, ['']);
  }
  const figures = (values) => `median ${median(values).toFixed(1)} ms, worst ${Math.max(...values).toFixed(1)} ms`;
  console.log(`row commands alone: median ${median(commands).toFixed(1)} ms; the first screen's: median ${median(first).toFixed(1)} ms`);
  console.log(
    `draw the Data page over ${rowsText}: median ${median(opens).toFixed(1)} ms, slowest ${Math.max(...opens).toFixed(1)} ms` +
      ` over ${opens.length} opens (commands included; goal: every open at most ${OPEN_GOAL_MS} ms)`,
  );
  console.log(`every shown row drawn: median ${median(allRows).toFixed(1)} ms`);
  console.log(
    `open with a remembered search over ${rowsText}: median ${median(searchedOpens).toFixed(1)} ms, slowest ` +
      `${Math.max(...searchedOpens).toFixed(1)} ms over ${searchedOpens.length} opens (goal: every open at most 600 ms)` +
      `; its counts median ${median(searchedCounts).toFixed(1)} ms, slowest ${Math.max(...searchedCounts).toFixed(1)} ms`,
  );
  console.log(
    `first search after an open over ${rowsText}: median ${median(firstSearches).toFixed(1)} ms, slowest ` +
      `${Math.max(...firstSearches).toFixed(1)} ms (goal: at most ${FIRST_SEARCH_GOAL_MS} ms)`,
  );
  console.log(`search keystroke, page updated: ${figures(updated)} over ${updated.length} keystrokes`);
  console.log(`search keystroke over ${rowsText}, painted: ${figures(painted)} at "${worst}" (goal: at most ${KEYSTROKE_GOAL_MS} ms)`);
} finally {
  await app.stop();
}
