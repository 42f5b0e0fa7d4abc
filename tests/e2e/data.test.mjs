// End-to-end: the Data page over statements added and read by the real back end.
//   node tests/e2e/data.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import {
  addStatement,
  bulkStatement,
  clickText,
  openPage,
  readCsvFiles,
  shellCalls,
  statementFixture,
  tiles,
  waitForToast,
} from './data_statements.mjs';
import { AppWindow } from './harness.mjs';
import { KEYS } from './webdriver.mjs';

const [binary, outputRoot] = process.argv.slice(2);
const output = join(outputRoot, 'data');
const fixture = statementFixture();
let app;
const page = () => app.session;

before(async () => {
  app = await AppWindow.start(binary, output, {}, fixture.files);
  await page().waitFor('return document.fonts.status === "loaded"');
  await addStatement(app, fixture, '2026-10');
  await addStatement(app, fixture, '2026-11');
});

after(async () => {
  await app?.stop();
});

// Each shown row as the texts of its cells (the description cell with its
// second line, the last cell's link).
const tableRows = () =>
  page().execute(`return [...document.querySelectorAll('.data-table tbody tr')].map((tr) =>
    [...tr.children].map((td) => [...td.childNodes].map((n) => n.textContent).filter((t) => t !== '').join(' / ')))`);
const heads = () => page().execute(`return [...document.querySelectorAll('.data-table th')].map((th) => th.textContent)`);
const countText = () => page().execute('return document.querySelector(".row-count").textContent');
const bodyText = () => page().execute('return document.querySelector(".data-card > p")?.textContent ?? null');
const periodText = () => page().execute('return document.querySelector(".period-label")?.textContent ?? null');
const settle = () => new Promise((r) => setTimeout(r, 300));

async function typeSearch(text) {
  const field = await page().element('.search-field');
  const now = await page().execute('return document.querySelector(".search-field").value');
  await page().sendKeys(field, '\uE003'.repeat(now.length) + text);
  await page().waitFor(`return localStorage.getItem('kvr.ui.data.search') === ${JSON.stringify(JSON.stringify(text))}`);
}

const MONTH_TILES = [
  ['Net worth', '₹52,000.00', 'as of Nov 2026 · emergency fund 52,000.00'],
  ['Income', '₹2,600.00', 'Nov 2026'],
  ['Expenses', '₹15.00', 'Nov 2026'],
  ['Unclassified', '0', 'transactions no rule matched'],
];

test('the Data page shows the rows read, newest month first, with their tiles', async () => {
  await openPage(app, 'Data');
  await page().waitFor('return document.querySelector(".data-table tbody tr") !== null');
  assert.equal(await periodText(), 'Nov 2026', 'with no stored month the newest data month is shown');
  assert.deepEqual(await heads(), [
    'kind',
    'type',
    'category',
    'description',
    'amount',
    'date',
    'monthYear',
    'isEmergencyFund',
    'goal',
    'Source',
    '',
  ]);
  const rows = await tableRows();
  assert.deepEqual(
    rows.map((r) => r.slice(0, 9)),
    [
      ['Net worth', 'Asset', 'Savings', 'Savings account 1', '52,000.00', rows[0][5], '2026-11', 'Yes', 'Rainy day'],
      ['Income', 'Active Income', 'Salary', 'Bonus / BONUS ACME', '100.00', '30 Oct 2026', '2026-11 / moved by rule', 'n/a', 'n/a'],
      ['Income', 'Active Income', 'Salary', 'Salary / SALARY ACME', '2,500.00', '25 Nov 2026', '2026-11', 'n/a', 'n/a'],
      ['Expense', 'Essential', 'Groceries', 'GROCER MARKET', '15.00', '04 Nov 2026', '2026-11', 'n/a', 'n/a'],
    ],
  );
  assert.match(rows[0][9], /Nov 2026 · 4321$/, 'the source names the statement month and the account');
  assert.deepEqual(
    rows.map((r) => r[10]),
    ['Change category', 'Change category', 'Change category', 'Change category'],
  );
  assert.equal(await countText(), '4 rows · 8 in database');
  await app.waitLoaded();
  assert.deepEqual(await tiles(app), MONTH_TILES);
  await app.screenshot('data-month.png');
});

// The slow disk holds the row reads: the tiles and the count do not claim
// an empty database meanwhile.
test('while the rows are on their way the tiles and the count show the loading form', async () => {
  await openPage(app, 'Guide', 'How Kavero Zederarevo works');
  const held = ['data_rows', 'ignored_rows', 'unclassified_months'];
  await app.holdAnswers(held);
  try {
    await openPage(app, 'Data');
    assert.deepEqual(
      await tiles(app),
      ['Net worth', 'Income', 'Expenses', 'Unclassified'].map((label) => [label, 'Loading…', null]),
    );
    assert.equal(await countText(), 'Loading…');
    assert.equal(await bodyText(), 'Loading…');
    // No month is stored: the period is the newest month with rows, not yet known.
    assert.equal(await periodText(), 'Loading…');
  } finally {
    await app.releaseAnswers(held);
  }
  await app.waitLoaded();
  assert.equal(await periodText(), 'Nov 2026');
  assert.equal(await countText(), '4 rows · 8 in database');
  assert.deepEqual(await tiles(app), MONTH_TILES);
});

test('a search finds rows of every month, the tiles keep the period', async () => {
  await typeSearch('grocer');
  const rows = await tableRows();
  assert.deepEqual(
    rows.map((r) => [r[3], r[6]]),
    [
      ['GROCER MARKET', '2026-11'],
      ['GROCER, HIGH ST', '2026-10'],
    ],
  );
  assert.equal(await countText(), '2 rows · 8 in database');
  assert.equal((await tiles(app))[2][1], '₹15.00');
  await app.screenshot('data-search.png');

  await typeSearch('2,500.00');
  assert.equal(await countText(), '2 rows · 8 in database', 'both salaries by their formatted amount');
  await typeSearch('nothing like it');
  assert.equal(await bodyText(), 'No rows match the search.');
  await typeSearch('');
  assert.equal(await countText(), '4 rows · 8 in database');
});

test('period, kind and account filters work from the keyboard', async () => {
  const pill = (label) => page().element(`[role=radiogroup][aria-label="${label}"] [aria-checked=true]`);
  await page().sendKeys(await page().element('button[aria-label="Previous"]'), '\uE007');
  assert.equal(await periodText(), 'Oct 2026');
  assert.deepEqual((await tiles(app))[3], ['Unclassified', '1', 'Classify them in Rules']);

  await page().sendKeys(await pill('Kind'), KEYS.right);
  await page().waitFor(`return localStorage.getItem('kvr.ui.data.kind') === '"networth"'`);
  for (let i = 0; i < 3; i++) await page().sendKeys(await pill('Kind'), KEYS.right);
  await page().waitFor(`return localStorage.getItem('kvr.ui.data.kind') === '"ignored"'`);
  assert.ok(!(await heads()).includes('isEmergencyFund'), 'no net worth columns for ignored rows');
  assert.deepEqual(
    (await tableRows()).map((r) => r.slice(0, 5)),
    [['Ignored', 'Money out', 'Transfer', 'OWN ACCOUNT TRANSFER', '-300.00']],
  );
  const kinds = await page().execute(
    `return [...document.querySelectorAll('[aria-label="Kind"] [role=radio]')].map((b) => b.textContent)`,
  );
  assert.deepEqual(kinds, ['All (4)', 'Net worth (1)', 'Income (1)', 'Expense (1)', 'Ignored (1)']);
  await app.screenshot('data-ignored.png');
  await page().sendKeys(await pill('Kind'), KEYS.home);

  // The account dropdown: open with Enter, move down to the one bank, choose.
  const account = await page().element('button[aria-label="Account"]');
  await page().sendKeys(account, '\uE007');
  const options = await page().execute(`return [...document.querySelectorAll('[role=option]')].map((o) => o.textContent)`);
  assert.equal(options[0], 'All accounts');
  assert.equal(options.length, 2);
  await page().sendKeys(account, '\uE015\uE007');
  await page().waitFor(`return document.querySelector('button[aria-label="Account"]').textContent.startsWith(${JSON.stringify(options[1])})`);
  assert.equal(await countText(), '4 rows · 8 in database');
  await page().sendKeys(account, '\uE007' + KEYS.home + '\uE007');

  await page().sendKeys(await pill('Period'), KEYS.right);
  await page().waitFor(`return localStorage.getItem('kvr.ui.data.period') === '"year"'`);
  assert.equal(await periodText(), '2026');
  assert.equal(await countText(), '8 rows · 8 in database');
  await page().sendKeys(await page().element('button[aria-label="Previous"]'), '\uE007');
  assert.equal(await periodText(), '2025');
  assert.equal(await bodyText(), 'No rows in 2025.');
  assert.deepEqual((await tiles(app))[0], ['Net worth', '₹0.00', 'no data in this period']);
  await page().sendKeys(await page().element('button[aria-label="Next"]'), '\uE007');
  assert.equal(await page().execute(`return localStorage.getItem('kvr.ui.data.month')`), '"2026-10"');

  await page().sendKeys(await pill('Period'), KEYS.right);
  await page().waitFor('return document.querySelector(".range-picker") !== null');
  const from = await page().element('button[aria-label="From month"]');
  await page().sendKeys(from, '\uE007');
  const months = await page().execute(`return [...document.querySelectorAll('[role=option]')].map((o) => o.textContent)`);
  assert.deepEqual(months.slice(-2), ['Nov 2026', 'Oct 2026']);
  await page().sendKeys(from, KEYS.end + '\uE007');
  await page().waitFor(`return JSON.parse(localStorage.getItem('kvr.ui.data.custom'))[0] === '2026-10'`);
  await settle();
  await app.screenshot('data-custom.png');
  await page().sendKeys(await pill('Period'), KEYS.home);
  await page().waitFor(`return localStorage.getItem('kvr.ui.data.period') === '"month"'`);
});

test('Export CSV saves the shown rows, and python reads them back', async () => {
  const target = join(fixture.work, 'data export.csv');
  app.setAnswers({ save: [target] });
  await clickText(app, 'Export CSV');
  const [save] = await shellCalls(app, 'plugin:dialog|save', 1);
  assert.deepEqual(save.args, {
    title: 'Save as CSV',
    defaultPath: 'data-2026-10.csv',
    filters: [{ name: 'CSV', extensions: ['csv'] }],
  });
  await waitForToast(app, `Saved 4 rows to ${target}`);
  const [records] = readCsvFiles([target]);
  assert.deepEqual(records[0], [
    'kind', 'id', 'type', 'category', 'description', 'amount', 'date', 'monthYear', 'isEmergencyFund', 'goal',
    'bank', 'statementMonth', 'account', 'statement', 'rule',
  ]);
  const byDescription = Object.fromEntries(records.slice(1).map((r) => [r[4], r]));
  const grocer = byDescription['GROCER, HIGH ST'];
  assert.deepEqual(
    [grocer[0], grocer[2], grocer[3], grocer[5], grocer[6], grocer[7], grocer[8], grocer[9], grocer[12]],
    ['expense', 'Essential', 'Groceries', '42.10', '2026-10-03', '2026-10', '', '', '4321'],
  );
  const savings = byDescription['Savings account 1'];
  assert.deepEqual([savings[0], savings[5], savings[8], savings[9]], ['networth', '50000.00', '1', 'Rainy day']);
  assert.equal(records.length, 5);
});

test('Export CSV into a folder that is not there names the path in its notice', async () => {
  const target = join(fixture.work, 'no such folder', 'rows.csv');
  // The stand-in counts its answers across scripts: the first went to the test before.
  app.setAnswers({ save: [join(fixture.work, 'data export.csv'), target] });
  await clickText(app, 'Export CSV');
  await waitForToast(app, `I/O error: ${target}: No such file or directory`);
  assert.equal(
    await page().execute(
      `return [...document.querySelectorAll('.toast')].find((t) => t.textContent.includes(arguments[0])).className`,
      [target],
    ),
    'toast toast-error',
  );
});

test('Change category hands the row to the Rules page', async () => {
  await page().execute(`
    const row = [...document.querySelectorAll('.data-table tbody tr')].find((tr) => tr.textContent.includes('GROCER, HIGH ST'));
    [...row.querySelectorAll('button')].find((b) => b.textContent === 'Change category').click();
    return null;`);
  await page().waitFor(`return document.querySelector('#root h1')?.textContent === 'Rules'`);
  assert.equal(await page().execute(`return localStorage.getItem('kvr.ui.rules.tab')`), '"ai"');

  await openPage(app, 'Data');
  await page().waitFor('return document.querySelector(".data-table tbody tr") !== null');
  await clickText(app, 'Classify them in Rules');
  await page().waitFor(`return document.querySelector('#root h1')?.textContent === 'Rules'`);
  assert.equal(await page().execute(`return localStorage.getItem('kvr.ui.rules.tab')`), '"unmatched"');
});

test('over more rows than fit the window, the first 200 are all drawn, then 200 more', async () => {
  await addStatement(app, fixture, '2026-12', bulkStatement(fixture, 600));
  await page().execute(`localStorage.setItem('kvr.ui.data.search', '"grocer"'); return null`);
  await openPage(app, 'Guide', 'How Kavero Zederarevo works');
  await openPage(app, 'Data');
  const shownRows = () => page().execute('return document.querySelectorAll(".data-table tbody tr").length');
  await page().waitFor('return document.querySelectorAll(".data-table tbody tr").length === 200');
  const [listed] = (await countText()).split(' ');
  const more = () => page().execute('return document.querySelector(".show-more")?.textContent ?? null');
  assert.equal(await more(), `Show more (${Number(listed) - 200} more rows)`);
  await clickText(app, `Show more (${Number(listed) - 200} more rows)`);
  await page().waitFor(`return document.querySelectorAll(".data-table tbody tr").length === ${Math.min(400, listed)}`);
  await settle();
  assert.equal(await shownRows(), Math.min(400, Number(listed)));
  await page().execute(`localStorage.setItem('kvr.ui.data.search', '""'); return null`);
});

// The elements of the table's frame that scroll it sideways, each with where
// its scroll bar is drawn (the bottom `bar` pixels of its box), and the
// columns' left and right edges against the part of the box in view.
const sidewaysBars = () =>
  page().execute(`
    const frame = document.querySelector('.data-table').closest('.table-frame');
    return [frame, ...frame.querySelectorAll('*')]
      .filter((el) => /auto|scroll/.test(getComputedStyle(el).overflowX) && el.scrollWidth > el.clientWidth + 1)
      .map((el) => {
        const r = el.getBoundingClientRect();
        return { bar: el.offsetHeight - el.clientHeight - el.clientTop * 2, top: r.top, bottom: r.bottom, window: innerHeight };
      });`);

test('at 760x520 the sideways scroll bar stays at the bottom of the window over 200 rows, and brings the amount and date in', async () => {
  await page().execute(`localStorage.setItem('kvr.ui.data.search', '"grocer"'); return null`);
  await openPage(app, 'Guide', 'How Kavero Zederarevo works');
  const { width, height } = await page().windowRect();
  await page().setWindowRect({ width: 760, height: 520 });
  await page().waitFor('return innerWidth === 760 && innerHeight === 520');
  await openPage(app, 'Data');
  await page().waitFor('return document.querySelectorAll(".data-table tbody tr").length === 200');
  await page().execute(`document.querySelector('.data-table').scrollIntoView({ block: 'start' }); return null`);
  await settle();
  const column = (name) =>
    page().execute(
      `const th = [...document.querySelectorAll('.data-table th')].find((th) => th.textContent === arguments[0]);
       const box = th.closest('.table-scroll').getBoundingClientRect();
       const kept = document.querySelector('.data-table th.sticky-end-2').getBoundingClientRect().left;
       const r = th.getBoundingClientRect();
       return r.left >= box.left - 0.5 && r.right <= kept + 0.5;`,
      [name],
    );
  assert.equal(await column('amount'), false, 'the amount starts out of view at this size');
  const bars = await sidewaysBars();
  const shown = bars.filter((b) => b.bar >= 8 && b.bottom <= b.window + 0.5 && b.bottom - b.bar >= 0);
  assert.equal(shown.length, 1, `one sideways bar drawn inside the window: ${JSON.stringify(bars)}`);
  assert.ok(shown[0].bottom >= shown[0].window - 1, `it sits at the window's bottom edge: ${JSON.stringify(shown)}`);
  const aboutTheBar = (await app.axe()).filter((v) => v.nodes.some(([target]) => target.includes('table-bar')));
  assert.deepEqual(aboutTheBar, [], 'axe-core finds nothing about the bar');
  await app.screenshot('data-bar-760x520.png');

  // Moved to where the amount is, the bar takes the table with it.
  await page().execute(
    `const frame = document.querySelector('.data-table').closest('.table-frame');
     const bar = [...frame.querySelectorAll('*')].find((el) =>
       /auto|scroll/.test(getComputedStyle(el).overflowX) && el.offsetHeight - el.clientHeight >= 8 &&
       el.getBoundingClientRect().bottom <= innerHeight + 0.5);
     const amount = [...document.querySelectorAll('.data-table th')].find((th) => th.textContent === 'amount');
     bar.scrollLeft = amount.offsetLeft - 40;
     return null;`,
  );
  await page().waitFor(`return document.querySelector('.data-table').closest('.table-scroll').scrollLeft > 0`);
  await settle();
  assert.deepEqual([await column('amount'), await column('date')], [true, true]);
  await app.screenshot('data-bar-scrolled-760x520.png');
  await page().execute(`localStorage.setItem('kvr.ui.data.search', '""'); return null`);
  await page().setWindowRect({ width, height });
  await page().waitFor('return innerWidth !== 760');
});

test('the dark look, and a database that cannot be read', async () => {
  await page().execute(`localStorage.setItem('kvr.ui.theme', '"dark"'); return null`);
  await app.restart();
  await openPage(app, 'Data');
  await page().waitFor('return document.querySelector(".data-table tbody tr") !== null');
  await settle();
  await app.screenshot('data-dark.png');

  writeFileSync(join(app.home, 'App data/Statements/transactions.sqlite'), 'not a database, just text\n'.repeat(100));
  await openPage(app, 'Guide', 'How Kavero Zederarevo works');
  await openPage(app, 'Data');
  await page().waitFor('return document.querySelector(".alert-error") !== null');
  assert.match(await page().execute('return document.querySelector(".alert-error").textContent'), /^database: /);
  assert.equal(await countText(), '0 rows · 0 in database');
  assert.equal(await bodyText(), 'No rows in Oct 2026.');
  await app.screenshot('data-error.png');
});
