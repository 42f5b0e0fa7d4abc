// End-to-end: the Export page previews, exports into a temporary Kavero
// folder, lists the run and puts a backup back, over the real back end.
//   node tests/e2e/export.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import {
  addStatement,
  clickText,
  openPage,
  readCsvFiles,
  shellCalls,
  statementFixture,
  tiles,
  toasts,
  waitForToast,
} from './data_statements.mjs';
import { AppWindow } from './harness.mjs';

const [binary, outputRoot] = process.argv.slice(2);
const output = join(outputRoot, 'export');
const fixture = statementFixture();
const TITLE = 'Export to Kavero';
let app;
const page = () => app.session;

before(async () => {
  mkdirSync(fixture.kavero);
  app = await AppWindow.start(binary, output, {}, fixture.files);
  await page().waitFor('return document.fonts.status === "loaded"');
  await addStatement(app, fixture, '2026-10');
});

after(async () => {
  await app?.stop();
});

const runButton = () =>
  page().execute(`const b = document.querySelector('.page-header .button.primary'); return [b.textContent, b.disabled]`);
const cardText = (title) =>
  page().execute(
    `return [...document.querySelectorAll('.card')].find((c) => c.querySelector('h2')?.textContent === arguments[0])
       ?.textContent ?? null`,
    [title],
  );
const previewRows = () =>
  page().execute(`return [...document.querySelectorAll('.preview-card tbody tr')].map((tr) =>
    [...tr.children].map((td) => [...td.childNodes].map((n) => n.textContent).join(' / ')))`);
const historyRows = () =>
  page().execute(`return [...document.querySelectorAll('.history-table tbody tr')].map((tr) =>
    [...tr.children].map((td) => td.textContent))`);
const waitPreview = () => page().waitFor('return document.querySelector(".preview-card .pills") !== null');
const settle = () => new Promise((r) => setTimeout(r, 300));

// The data set's files as python's csv module reads them, by file name.
function kaveroFiles() {
  const names = readdirSync(fixture.kavero).filter((name) => name.endsWith('.csv'));
  const records = readCsvFiles(names.map((name) => join(fixture.kavero, name)));
  return Object.fromEntries(names.map((name, i) => [name, records[i]]));
}

test('without a folder the page asks for one and offers nothing to run', async () => {
  await openPage(app, 'Export', TITLE);
  await page().waitFor(`return document.querySelector('.preview-card p')?.textContent.startsWith('Choose')`);
  assert.equal(
    await page().execute(`return document.querySelector('.preview-card p').textContent`),
    "Choose Kavero's data folder (Destination) to see what an export would change.",
  );
  assert.deepEqual(await runButton(), ['Export 0 changes', true]);
  await app.waitLoaded();
  assert.deepEqual(await tiles(app), [
    ['Last export', 'never', null],
    ['Ready to send', '0', null],
    ['KVR backups kept', '0', 'taken before each export'],
  ]);
  assert.match(await cardText('Goals & accounts'), /^Goals & accountsNothing to add or update\. .*rule tags\.$/);
  assert.equal(await cardText('Export history'), 'Export historyNo exports recorded yet.');
  assert.match(await cardText('Destination'), /^DestinationNot set/);
  await app.screenshot('export-no-folder.png');
});

test('choosing the folder previews what an export would change', async () => {
  app.setAnswers({ open: [fixture.kavero] });
  await clickText(app, 'Choose…');
  const [open] = await shellCalls(app, 'plugin:dialog|open', 1);
  assert.equal(open.args.title, "Kavero's data folder");
  assert.equal(open.args.directory, true);
  await waitPreview();
  assert.match(await page().execute('return document.querySelector(".preview-card .card-meta").textContent'), /^Data set .+ \(new\)$/);
  const rows = await previewRows();
  assert.deepEqual(
    rows.map((r) => r.slice(1)),
    [
      ['Income', 'Bonus / Active Income · Salary', '100.00', 'New'],
      ['Net worth', 'Savings account 1 / Asset · Savings', '50,000.00', 'New'],
      ['Income', 'Salary / Active Income · Salary', '2,500.00', 'New'],
      ['Expenses', 'GROCER, HIGH ST / Essential · Groceries', '42.10', 'New'],
    ],
  );
  assert.deepEqual(
    rows.map((r) => r[0]),
    ['Nov 2026', 'Oct 2026', 'Oct 2026', 'Oct 2026'],
  );
  // The entry's type and category stand apart from its description, on a line of their own.
  assert.deepEqual(
    await page().execute(`return [...document.querySelectorAll('.preview-card tbody tr')].map((tr) => tr.children[2].innerText.trim())`),
    ['Bonus\nActive Income · Salary', 'Savings account 1\nAsset · Savings', 'Salary\nActive Income · Salary', 'GROCER, HIGH ST\nEssential · Groceries'],
  );
  const goals = await cardText('Goals & accounts');
  assert.match(goals, /Goal Rainy day New/);
  assert.match(goals, /Account Harbour Bank: 50,000\.00 \(Oct 2026\) New/);
  assert.deepEqual(await runButton(), ['Export 6 changes', false]);
  assert.deepEqual((await tiles(app))[1], ['Ready to send', '6', '4 new · 0 updated · 0 removed · 2 goals/accounts']);
  assert.match(await cardText('Destination'), /Change…Open/);
  await settle();
  await app.screenshot('export-preview.png');
  const rect = await page().windowRect();
  await page().setWindowRect({ width: 1360, height: 900 });
  await page().waitFor('return innerWidth > 1100');
  await settle();
  assert.ok(await page().execute(`return document.querySelector('.export-side').getBoundingClientRect().width === 320`));
  await app.screenshot('export-preview-wide.png');
  await page().setWindowRect({ width: rect.width, height: rect.height });
});

let firstExport;

test('the export writes the files python reads back, and the history lists it', async () => {
  app.setAnswers({ message: ['Export'] });
  await clickText(app, 'Export 6 changes');
  const [asked] = await shellCalls(app, 'plugin:dialog|message', 1);
  assert.equal(asked.args.okLabel, 'Export');
  assert.match(asked.args.message, /^Export 6 changes to Kavero\?\n\nClose Kavero first on every device/);
  await waitForToast(app, 'Exported 6 changes to Kavero.');
  await page().waitFor('return document.querySelector(".history-table tbody tr") !== null');

  firstExport = kaveroFiles();
  const names = Object.keys(firstExport).sort();
  const suffix = names.find((n) => n.startsWith('income')).slice('income'.length, -'.csv'.length);
  for (const table of ['networth', 'income', 'expense']) assert.ok(names.includes(`${table}${suffix}.csv`), names.join());
  const income = firstExport[`income${suffix}.csv`].slice(1);
  assert.deepEqual(
    income.map((r) => r.slice(1)).sort(),
    [
      ['Active Income', 'Salary', 'Bonus', '100', '2026-11'],
      ['Active Income', 'Salary', 'Salary', '2500', '2026-10'],
    ],
  );
  assert.deepEqual(firstExport[`expense${suffix}.csv`].slice(1).map((r) => r.slice(1)), [
    ['Essential', 'Groceries', 'GROCER, HIGH ST', '42.1', '2026-10'],
  ]);

  assert.deepEqual((await historyRows()).map((r) => r.slice(1)), [['Oct 2026, Nov 2026', '6', 'none']]);
  await page().execute('document.querySelector(".history-table").scrollIntoView(); return null');
  await app.screenshot('export-history.png');
  const [last] = await tiles(app);
  assert.equal(last[0], 'Last export');
  assert.match(last[2], /^\d\d:\d\d · 6 changes$/);
  await clickText(app, 'Changes (0)');
  assert.equal(
    await page().execute('return document.querySelector(".preview-card > p")?.textContent'),
    'Nothing to export: Kavero already has all of it.',
  );
  assert.deepEqual(await runButton(), ['Export 0 changes', true]);
  await clickText(app, 'Unchanged (4)');
  assert.equal((await previewRows()).length, 4);
  await clickText(app, 'Changes (0)');
  await app.screenshot('export-done.png');
});

test("the run's toast counts its own changes, and its backup comes back", async () => {
  await addStatement(app, fixture, '2026-11');
  await openPage(app, 'Guide', 'How Kavero Zederarevo works');
  await openPage(app, 'Export', TITLE);
  await waitPreview();
  const [button] = await runButton();
  assert.equal(button, 'Export 4 changes');

  // New rows arrive after the preview: the run finds more than it showed.
  await addStatement(app, fixture, '2026-12');
  app.setAnswers({ message: ['Export', 'Export', 'Cancel', 'Restore'] });
  await clickText(app, 'Export 4 changes');
  const asked = await shellCalls(app, 'plugin:dialog|message', 2);
  assert.match(asked[1].args.message, /^Export 4 changes to Kavero\?/);
  await waitForToast(app, "Exported 7 changes to Kavero. KVR's previous files were backed up.");
  await page().waitFor('return document.querySelectorAll(".history-table tbody tr").length === 2');
  const history = await historyRows();
  assert.equal(history[0][3], 'Restore');
  assert.equal((await tiles(app))[2][1], '1');
  assert.notDeepEqual(kaveroFiles(), firstExport);
  await app.screenshot('export-second-run.png');

  // In the smallest window the notice stands over the history's Restore: a
  // click there reaches the history's button, and the notice's own Restore
  // still takes its click.
  const { width, height } = await page().windowRect();
  await page().setWindowRect({ width: 760, height: 520 });
  await page().waitFor('return innerWidth === 760 && innerHeight === 520');
  const centre = (selector) =>
    `const r = ${selector}.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`;
  const HISTORY_RESTORE = `[...document.querySelectorAll('.history-table tbody tr')][0].querySelector('button')`;
  const OFFER = `[...document.querySelectorAll('.toast')].find((t) => t.textContent.includes('Exported 7 changes'))`;
  await page().execute(
    `const [b, t] = [${HISTORY_RESTORE}, ${OFFER}].map((e) => e.getBoundingClientRect());
     window.scrollBy(0, (b.top + b.height / 2) - (t.top + t.height / 2));
     return null;`,
  );
  await settle();
  const [x, y] = await page().execute(centre(HISTORY_RESTORE));
  const covered = await page().execute(
    `const t = ${OFFER}.getBoundingClientRect(); const [x, y] = arguments;
     return x > t.left && x < t.right && y > t.top && y < t.bottom;`,
    [x, y],
  );
  assert.ok(covered, "the notice covers the history's Restore");
  await app.screenshot('export-toast-over-restore-760x520.png');
  await page().clickAt(x, y);
  const historyAsked = await shellCalls(app, 'plugin:dialog|message', 3);
  assert.equal(historyAsked[2].args.okLabel, 'Restore');
  await page().clickAt(...(await page().execute(centre(`${OFFER}.querySelector('.link-button')`))));
  const restoreAsked = await shellCalls(app, 'plugin:dialog|message', 4);
  await page().setWindowRect({ width, height });
  await page().waitFor('return innerWidth !== 760');
  assert.deepEqual([restoreAsked[3].args.message, restoreAsked[3].args.okLabel], [
    "Put this backup of Kavero's files back? KVR's current files are backed up first. Close KVR first.",
    'Restore',
  ]);
  await waitForToast(app, "Kavero's files restored from the backup.");
  assert.deepEqual(kaveroFiles(), firstExport, 'the folder is as the first export left it');
  await page().waitFor(`return document.querySelectorAll('.stat-tile .stat-value')[2].textContent === '2'`);
});

// A slow disk holds the page's answers: until they come it says it is
// loading, never that nothing is set or recorded, and offers no folder choice.
test('while its answers wait the page shows the loading form, then the stored values', async () => {
  await openPage(app, 'Guide', 'How Kavero Zederarevo works');
  const held = ['get_settings', 'export_info', 'kvr_export'];
  await app.holdAnswers(held);
  try {
    await openPage(app, 'Export', TITLE);
    assert.deepEqual(await tiles(app), [
      ['Last export', 'Loading…', null],
      ['Ready to send', 'Loading…', null],
      ['KVR backups kept', 'Loading…', null],
    ]);
    for (const title of ['Preview', 'Destination', 'Goals & accounts', 'Export history']) {
      assert.equal(await cardText(title), `${title}Loading…`, title);
    }
    // No count before the preview has come.
    assert.deepEqual(await runButton(), ['Export', true]);
    await app.screenshot('export-loading.png');
  } finally {
    await app.releaseAnswers(held);
  }
  await waitPreview();
  await app.waitLoaded();
  const [last, , kept] = await tiles(app);
  assert.match(last[1], /^\d\d \w{3} \d{4}$/);
  assert.equal(kept[1], '2');
  const destination = await cardText('Destination');
  assert.ok(destination.startsWith(`Destination${fixture.kavero}`), destination);
  assert.match(destination, /Change…Open/);
  assert.equal((await historyRows()).length, 2);
});

test('a backup removed since is no longer offered; the dark look', async () => {
  const backups = join(fixture.kavero, '.kavero-automation-backups');
  for (const name of readdirSync(backups)) rmSync(join(backups, name), { recursive: true });
  await page().execute(`localStorage.setItem('kvr.ui.theme', '"dark"'); return null`);
  await app.restart();
  await openPage(app, 'Export', TITLE);
  await waitPreview();
  await page().waitFor('return document.querySelectorAll(".history-table tbody tr").length === 2');
  assert.deepEqual((await historyRows()).map((r) => r[3]), ['no longer kept', 'none']);
  assert.equal((await tiles(app))[2][1], '0');
  assert.equal(readFileSync(join(app.home, 'shell-log.jsonl'), 'utf8').includes('reveal_item_in_dir'), false);
  await clickText(app, 'Open');
  const [reveal] = await shellCalls(app, 'plugin:opener|reveal_item_in_dir', 1);
  assert.deepEqual(reveal.args.paths, [fixture.kavero]);
  assert.deepEqual(await toasts(app), []);
  await settle();
  await app.screenshot('export-dark.png');
});
