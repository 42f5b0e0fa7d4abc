// End-to-end: the Rules page and its editor in the real window, over a store
// filled from the fixture statements by the real back end.
//   node tests/e2e/rules.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { AppWindow } from './harness.mjs';
import { KEYS } from './webdriver.mjs';
import { clickButton, fillField, rulesPage, showRulesTab, waitForText } from './rules_page.mjs';
import { CSV_PARSER, storeStatements, writeCsvStatements } from './rules_store.mjs';

const [binary, outputRoot] = process.argv.slice(2);
const output = join(outputRoot, 'rules');
const fixtures = join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'reading');

// The Example Bank parser of the store's tests, and one rule plugin that
// classifies the salary. The two fixture statements give 14 rows in January
// 2024: 4 salaries, 4 grocery payments, 4 power bills and 2 transfers (the
// parser leaves the two transfers that a page break interrupts unmatched).
const BANK_PARSER = `name: Bank
fileTypes: [pdf]
dateFormats: ['%d/%m/%Y']
pdf:
  start: '^\\d\\d/\\d\\d/\\d{4}\\s'
  pattern: '^(?P<date>\\S+) (?P<description>.+?) (?P<amount>-?[\\d,]+\\.\\d\\d) (?P<balance>[\\d,]+\\.\\d\\d)$'
`;
const SALARY_RULE = `name: Salary
priority: 50
rules:
  - match: {description: 'SALARY'}
    kind: income
    type: active
    category: Salary
`;
const GROCERIES = `name: Groceries
description: ""
priority: 100
rules:
  - kind: expense
    type: essential
    category: Groceries
    match: {description: 'GROCER', direction: out}
tags: []
`;

const FILES = {
  '.config/com.znt.kavero-automation/location.yaml': 'appFolder: ../../App data\n',
  'App data/Plugins/bank-parser.yaml': BANK_PARSER,
  'App data/Plugins/salary-rule.yaml': SALARY_RULE,
  'App data/Plugins/merchant-csv-parser.yaml': CSV_PARSER,
};

let app;
const page = () => app.session;

before(async () => {
  // The library card and the share card reach no one: loopback addresses
  // where nothing listens.
  process.env.KVR_LIBRARY_URL = 'http://127.0.0.1:9/';
  process.env.KVR_SHARE_URL = 'http://127.0.0.1:9/submit';
  app = await AppWindow.start(binary, output, { message: [] }, FILES);
  const statements = join(app.home, 'statements');
  mkdirSync(statements, { recursive: true });
  copyFileSync(join(fixtures, 'statement.pdf'), join(statements, 'Example Bank - Current - January.pdf'));
  copyFileSync(join(fixtures, 'three-pages.pdf'), join(statements, 'three-pages.pdf'));
  const run = await app.call('run_plugin', {
    fileName: 'bank-parser.yaml',
    statementsPath: statements,
    password: { kind: 'none' },
    replaceOther: false,
  });
  assert.equal(run.tag, 'r', JSON.stringify(run.value));
  assert.deepEqual(
    run.value.files.map((f) => [f.error, f.transactions]),
    [
      [null, 4],
      [null, 10],
    ],
  );
  await page().waitFor('return document.fonts.status === "loaded"');
  await rulesPage(page());
});

after(async () => {
  await app?.stop();
});

// Every dialog answer the stand-in gives, in order; each test appends its own.
const answers = [];
function answer(...labels) {
  answers.push(...labels);
  app.setAnswers({ message: answers });
}

async function messagesAsked(count) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const asked = app.shellLog().filter((e) => e.call === 'plugin:dialog|message');
    if (asked.length >= count) return asked.map((e) => e.args);
    if (Date.now() > deadline) throw new Error(`expected ${count} message boxes, saw ${asked.length}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const read = (script, args = []) => page().execute(script, args);
// A frame or two to draw what the last step changed.
const shot = async (name) => {
  await new Promise((r) => setTimeout(r, 250));
  await app.screenshot(name);
};
const listed = () => read('return [...document.querySelectorAll(".plugin-entry .plugin-entry-file")].map((e) => e.textContent)');
const fileLine = () => read('return document.querySelector(".rule-file-line").textContent');

async function waitForToast(text) {
  return page().waitFor(
    `return [...document.querySelectorAll(".toast-text")].some((t) => t.textContent.startsWith(${JSON.stringify(text)}))`,
  );
}

async function dismissToasts() {
  await read('document.querySelectorAll(".toast-close").forEach((b) => b.click()); return null');
}

test('the page opens the first plugin in the order of application, with its counts', async () => {
  await waitForText(page(), 'File salary-rule.yaml · Saved');
  assert.deepEqual(await listed(), ['salary-rule.yaml']);
  const view = await page().waitFor(`
    const rows = [...document.querySelectorAll('.tab-panel .rule-table tbody tr')].map((tr) => [...tr.cells].map((c) => c.textContent));
    const unmatched = [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.startsWith('Unmatched'));
    return rows.length && unmatched.textContent.includes('(') ? {
      title: document.querySelector('#root h1').textContent,
      note: document.querySelector('.plugin-list-note').textContent,
      rows,
      tabs: [...document.querySelectorAll('[role=tab]')].map((t) => t.textContent),
      before: document.querySelector('.rule-before') !== null,
    } : null;`);
  assert.equal(view.title, 'Rules');
  assert.equal(view.note, 'Checked top to bottom. First match wins. Check the plugin library for updates');
  assert.deepEqual(view.rows, [['1', 'matches SALARY', 'income · active', 'Salary', 'statement text', '4']]);
  assert.deepEqual(view.tabs, ['Rules', 'Tags', 'Unmatched rows (10)', 'YAML', 'Improve with AI']);
  assert.equal(view.before, false, 'no Before you save box while the text is saved');
  await shot('rules-saved-plugin.png');
});

// A slow disk holds the plugin list and the preview that orders it: the list
// says it is loading, not that there is no plugin, until both have come.
test('while the plugins are on their way the list shows the loading form', async () => {
  await page().execute(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Guide').click(); return null`);
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "How Kavero Zederarevo works"');
  const held = ['list_plugins', 'rule_preview'];
  await app.holdAnswers(held);
  const loading = () => read('return document.querySelector(".plugin-list .loading")?.textContent ?? null');
  try {
    await rulesPage(page());
    assert.equal(await loading(), 'Loading…');
    assert.deepEqual(await listed(), []);
  } finally {
    await app.releaseAnswers(held);
  }
  await app.waitLoaded('.plugin-list');
  assert.deepEqual(await listed(), ['salary-rule.yaml']);
  await waitForText(page(), 'File salary-rule.yaml · Saved');
});

test('the library card and the share card open from the page and close again', async () => {
  await clickButton(page(), 'Check the plugin library for updates');
  await page().waitFor(`return [...document.querySelectorAll('.card h2')].some((h) => h.textContent === 'Plugin library')`);
  await shot('rules-library-updates.png');
  await clickButton(page(), 'Close');
  await page().waitFor(`return ![...document.querySelectorAll('.card h2')].some((h) => h.textContent === 'Plugin library')`);

  await clickButton(page(), 'Share…');
  await page().waitFor(`return [...document.querySelectorAll('.card h2')].some((h) => h.textContent === 'Share with the community')`);
  await waitForText(page(), 'Goes to ');
  await shot('rules-share.png');
  await clickButton(page(), 'Cancel');
  await page().waitFor(`return ![...document.querySelectorAll('.card h2')].some((h) => h.textContent === 'Share with the community')`);
});

test('a new plugin starts from the template, named in the name field', async () => {
  await clickButton(page(), '+ New');
  await waitForText(page(), 'Name the plugin; it also decides the file name. · Not saved yet');
  assert.equal(await read('return document.activeElement.id'), 'rule-plugin-name', 'the name field takes the focus');
  assert.equal(await read('return document.querySelector(".rule-before")'), null);
  await page().waitFor('return document.querySelector(".rule-empty") !== null');
  assert.match(await read('return document.querySelector(".rule-empty").textContent'), /^No rules yet\.Use Improve with AI or write rules in the YAML tab\.$/);

  await page().sendKeys(await page().element('#rule-plugin-name'), 'Groceries');
  assert.equal(await fileLine(), 'Will be saved as groceries-rule.yaml · Unsaved changes');
  await showRulesTab(page(), 'YAML');
  assert.match(await read('return document.querySelector("textarea[aria-label=\'Rule YAML\']").value'), /^name: Groceries\n/);
  await shot('rules-new-plugin.png');
});

test('the preview counts the edit and lists the affected rows before anything is saved', async () => {
  await fillField(page(), "textarea[aria-label='Rule YAML']", GROCERIES);
  const summary = await waitForText(page(), 'Re-classifies 4 rows across 1 month (Jan 2024).');
  assert.ok(summary);
  await clickButton(page(), 'See affected rows');
  const affected = await page().waitFor(`
    const rows = [...document.querySelectorAll('.rule-before tbody tr')].map((tr) => [...tr.cells].map((c) => c.textContent));
    return rows.length ? rows : null;`);
  assert.equal(affected.length, 4);
  assert.deepEqual(affected[0], ['03 Jan 2024', 'CARD PAYMENT GROCER LTD', '-42.10', 'uncategorised', 'expense · essential · Groceries']);
  await shot('rules-before-you-save.png');

  await showRulesTab(page(), 'Rules');
  const rules = await page().waitFor(`
    const rows = [...document.querySelectorAll('.tab-panel .rule-table tbody tr')].map((tr) => [...tr.cells].map((c) => c.textContent));
    return rows.length ? { rows, note: document.querySelector('.rule-note').textContent } : null;`);
  assert.deepEqual(rules.rows, [['1', 'matches GROCER · money out', 'expense · essential', 'Groceries', 'statement text', '4']]);
  assert.equal(
    rules.note,
    'Checked top to bottom; the first rule that matches decides. Rule plugins in order: salary-rule.yaml → groceries-rule.yaml.',
  );
  assert.ok((await read('return [...document.querySelectorAll("[role=tab]")].map((t) => t.textContent)')).includes('Unmatched rows (6)'));
});

test('Save & apply writes the file, classifies the stored rows and offers the backup', async () => {
  await clickButton(page(), 'Save & apply');
  await waitForToast('Saved groceries-rule.yaml and applied the rules: 8 of 14 rows classified. A database backup was taken first.');
  await waitForText(page(), 'File groceries-rule.yaml · Saved');
  // The editor shows the save at once; the list follows when the page has reloaded it.
  await page().waitFor(
    `return document.querySelector('.plugin-entry.active .plugin-entry-file')?.textContent === 'groceries-rule.yaml'`,
  );
  assert.deepEqual(await listed(), ['salary-rule.yaml', 'groceries-rule.yaml']);
  assert.equal(await read('return document.querySelector(".plugin-entry.active .plugin-entry-file").textContent'), 'groceries-rule.yaml');
  assert.equal(readFileSync(join(app.home, 'App data/Plugins/groceries-rule.yaml'), 'utf8'), GROCERIES);
  await shot('rules-saved-and-applied.png');

  const csv = join(app.home, 'rows.csv');
  const exported = await app.call('export_csv', { outPath: csv });
  assert.equal(exported.tag, 'r', JSON.stringify(exported.value));
  const lines = readFileSync(csv, 'utf8').trim().split(/\r?\n/);
  const grocer = lines.filter((l) => l.includes('GROCER'));
  assert.equal(grocer.length, 4);
  for (const line of grocer) assert.match(line, /expense.*essential.*Groceries/);
  assert.equal(lines.filter((l) => l.includes('SALARY') && /income.*Salary/.test(l)).length, 4);
  await dismissToasts();
});

test('the unmatched rows go to the AI tab as a request, and a reply comes back into the editor', async () => {
  await showRulesTab(page(), 'Unmatched rows (6)');
  await waitForText(page(), "6 rows no rule matches. They're left out of Kavero until a rule classifies them.");
  const rows = await read('return [...document.querySelectorAll(".tab-panel .rule-table tbody tr")].map((tr) => [...tr.cells].map((c) => c.textContent))');
  assert.equal(rows.length, 6);
  assert.deepEqual(
    rows.map((r) => r[4]).sort()[0],
    'January.pdf',
    'a statement name of three parts shows its last',
  );
  await shot('rules-unmatched.png');

  await clickButton(page(), 'Ask AI to classify these');
  await page().waitFor('return document.querySelector(".tab.active").textContent === "Improve with AI"');
  const request = await read('return document.querySelector(".ai-panel textarea").value');
  const lines = request.split('\n');
  assert.equal(lines.length, 7);
  assert.match(lines[0], /^Add rules for these rows that no rule matches yet/);
  assert.match(lines[1], /^- 2024-01-\d\d · -?[\d,]+\.\d\d · \S/);

  await clickButton(page(), 'Generate prompt');
  const prompt = await page().waitFor('return document.querySelector("textarea[aria-label=\'AI prompt\']")?.value');
  assert.ok(prompt.includes('groceries-rule.yaml'), 'the prompt names the plugin file');
  await shot('rules-ai-prompt.png');

  const reply = 'Here you go:\n```yaml\nname: Something else\nrules:\n  - kind: expense\n    type: essential\n    category: Groceries\n    match: {description: GROCER}\n  - kind: expense\n    type: essential\n    category: Power\n    match: {description: POWER}\n```\n';
  await fillField(page(), "textarea[aria-label='AI reply']", reply);
  await clickButton(page(), 'Use this YAML');
  await page().waitFor('return document.querySelector(".tab.active").textContent === "Rules"');
  await waitForText(page(), 'Re-classifies 4 rows across 1 month (Jan 2024).');
  assert.equal(await fileLine(), 'File groceries-rule.yaml · Unsaved changes');
  assert.equal(await read('return document.querySelector("#rule-plugin-name").value'), 'Something else');
});

test('leaving unsaved edits asks first, and Keep editing keeps the selection', async () => {
  answer('Keep editing');
  await clickButton(page(), 'Salary');
  const [asked] = (await messagesAsked(1)).slice(-1);
  assert.equal(asked.message, 'You have unsaved changes. They will be lost if you continue.');
  assert.equal(asked.okLabel, 'Discard changes');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await fileLine(), 'File groceries-rule.yaml · Unsaved changes');

  // Undoing the edit by hand removes the mark and the box.
  await showRulesTab(page(), 'YAML');
  await fillField(page(), "textarea[aria-label='Rule YAML']", GROCERIES);
  await waitForText(page(), 'File groceries-rule.yaml · Saved');
  assert.equal(await read('return document.querySelector(".rule-before")'), null);
});

test('Re-apply asks, applies every plugin and offers the restore', async () => {
  answer('Re-apply');
  await clickButton(page(), 'Re-apply to all history');
  await waitForToast('Re-applied the rules to all history: 8 of 14 rows classified.');
  const [asked] = (await messagesAsked(2)).slice(-1);
  assert.equal(asked.message, 'Apply all rule plugins to every stored row again? The database is backed up first.');
  assert.equal(asked.okLabel, 'Re-apply');

  answer('Restore');
  await clickButton(page(), 'Restore');
  await waitForToast('Database restored.');
  const [restore] = (await messagesAsked(3)).slice(-1);
  assert.equal(
    restore.message,
    'Restore the database from the backup taken before applying the rules? The current database is backed up first.',
  );
  await dismissToasts();
});

test('the dark look', async () => {
  await read('document.documentElement.setAttribute("data-theme", "dark"); return null');
  try {
    await showRulesTab(page(), 'Rules');
    await new Promise((r) => setTimeout(r, 300));
    const look = await read(`
      const css = (el, p) => getComputedStyle(el)[p];
      return {
        card: css(document.querySelector('.rule-editor'), 'backgroundColor'),
        text: css(document.querySelector('#root h1'), 'color'),
        active: css(document.querySelector('.plugin-entry.active'), 'backgroundColor'),
      };`);
    assert.deepEqual(look, { card: 'rgb(25, 28, 35)', text: 'rgb(231, 233, 238)', active: 'rgb(35, 42, 58)' });
    await shot('rules-dark.png');
  } finally {
    await read('document.documentElement.removeAttribute("data-theme"); return null');
  }
});

test('the tabs are one Tab stop and the arrow keys move between them', async () => {
  await read('document.querySelector(".rule-editor [role=tab][aria-selected=true]").focus(); return null');
  await page().sendKeys(await page().element('.rule-editor [role=tab][aria-selected=true]'), KEYS.right);
  await page().waitFor('return document.activeElement.textContent === "Tags" && document.querySelector(".tab.active").textContent === "Tags"');
  assert.ok(await read('return document.querySelector(".rule-tiles") !== null'));
  await shot('rules-tags.png');
});

test('Delete asks with the counts of the plugin and moves the file aside', async () => {
  answer('Delete rule plugin');
  await clickButton(page(), 'Delete');
  await waitForToast('Deleted the rule plugin “Groceries”. The file was moved to ');
  const [asked] = (await messagesAsked(4)).slice(-1);
  assert.equal(asked.okLabel, 'Delete rule plugin');
  assert.equal(asked.kind, 'warning');
  assert.equal(asked.message.split('\n\n')[0], 'Delete the rule plugin “Groceries” (groceries-rule.yaml) with 1 rule and 0 tags?');
  await waitForText(page(), 'File salary-rule.yaml · Saved');
  assert.deepEqual(await listed(), ['salary-rule.yaml']);
  assert.equal(existsSync(join(app.home, 'App data/Plugins/groceries-rule.yaml')), false);
  assert.ok(readdirSync(join(app.home, 'App data/Plugins/.deleted')).some((f) => f.includes('groceries-rule')));
});

test('the unmatched rows table shows 200 rows at a time, and the request the first 40', async () => {
  const statements = join(app.home, 'merchant statements');
  writeCsvStatements(statements, 3, 150);
  await storeStatements(app, statements, 'merchant-csv-parser.yaml');
  // The editor asks for its preview when it opens.
  await read(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Guide').click(); return null`);
  await page().waitFor('return document.querySelector("#root h1")?.textContent !== "Rules"');
  await rulesPage(page());
  await showRulesTab(page(), 'Unmatched rows (460)');
  await waitForText(page(), "460 rows no rule matches. They're left out of Kavero until a rule classifies them.");
  const shown = () => read('return document.querySelectorAll(".tab-panel .rule-table tbody tr").length');
  assert.equal(await shown(), 200);
  await clickButton(page(), 'Show more (260 more rows)');
  await page().waitFor('return document.querySelectorAll(".tab-panel .rule-table tbody tr").length === 400');
  await clickButton(page(), 'Show more (60 more rows)');
  await page().waitFor('return document.querySelectorAll(".tab-panel .rule-table tbody tr").length === 460');
  assert.equal(await read('return [...document.querySelectorAll("button")].some((b) => b.textContent.startsWith("Show more"))'), false);

  await clickButton(page(), 'Ask AI to classify these');
  const request = await page().waitFor('return document.querySelector(".ai-panel textarea")?.value');
  assert.equal(request.split('\n').length, 41);
});
