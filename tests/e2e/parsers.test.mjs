// End-to-end: the Parsers page in the real window, with a loopback plugin
// library and submission endpoint.
//   node tests/e2e/parsers.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, before, after } from 'node:test';
import { AppWindow } from './harness.mjs';
import { startLibrary, startShareEndpoint } from './parsers_services.mjs';

const [binary, outputRoot] = process.argv.slice(2);
const output = join(outputRoot, 'parsers');
const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), '../fixtures/reading');

const FILE = 'example-bank-current-parser.yaml';
const NAME = 'Example Bank Current';

// The format guide's example plugin, fitted to the fixture statement.
const PLUGIN = `name: ${NAME}
description: 'Monthly statement of a current account'
version: 1
fileTypes: [pdf]
dateFormats: ['%d/%m/%Y']
pdf:
  start: '^\\d{2}/\\d{2}/\\d{4}'
  ignore:
    - '^Date\\s+Description'
  pattern: '^(?P<date>\\d{2}/\\d{2}/\\d{4}) (?P<description>.*?) (?P<amount>-?[\\d,]+\\.\\d{2}) (?P<balance>[\\d,]+\\.\\d{2})$'
`;

const CONFIG = `accounts:
  - id: fixture
    label: Fixture mail
    email: me@mail.example
    imapHost: imap.mail.example
    imapPort: 993
    username: me@mail.example
    mailbox: INBOX
    savePath: STATEMENTS
    enabled: true
    senders:
      - id: s1
        address: statements@bank.example
        institution: Example Bank
        parserPlugin: ${FILE}
`;

let app;
let library;
let share;
const answers = { message: [], open: [], save: [] };
const page = () => app.session;

// Answers the next native dialog of that kind.
function answerNext(kind, value) {
  answers[kind].push(value);
  app.setAnswers(answers);
}

before(async () => {
  library = await startLibrary();
  share = await startShareEndpoint();
  process.env.KVR_LIBRARY_URL = library.url;
  process.env.KVR_SHARE_URL = share.url;
  const statement = readFileSync(join(FIXTURES, 'statement.pdf'));
  app = await AppWindow.start(binary, output, answers, (home) => ({
    '.config/com.znt.kavero-automation/location.yaml': `appFolder: ${join(home, 'App data')}\n`,
    'App data/config.yaml': CONFIG.replace('STATEMENTS', join(home, 'App data/Statements')),
    'App data/Statements/Example Bank/2024-01/statement.pdf': statement,
    'App data/Statements/Library Bank/statement.csv': readFileSync(join(FIXTURES, 'statement.csv')),
    'App data/Statements/Locked Bank/aes-256-r6.pdf': readFileSync(join(FIXTURES, 'aes-256-r6.pdf')),
  }));
  await page().waitFor('return document.fonts.status === "loaded"');
  await page().setWindowRect({ width: 1400, height: 1000 });
  await page().waitFor('return innerWidth === 1400');
});

after(async () => {
  await app?.stop();
  library?.stop();
  share?.stop();
});

const settle = (ms = 400) => new Promise((r) => setTimeout(r, ms));
const mainText = () => page().execute('return document.querySelector("main").innerText');
const waitText = (text, timeout) =>
  page().waitFor(`return document.querySelector("main")?.innerText.includes(${JSON.stringify(text)})`, timeout);

// A screenshot of the part of the page a state is about, once it is drawn.
async function shot(name, selector = 'main') {
  await page().execute(
    `document.querySelector(arguments[0])?.scrollIntoView({ block: 'start' }); return null`,
    [selector],
  );
  await settle();
  await app.screenshot(name);
}

async function click(text, selector = 'button') {
  const found = await page().execute(
    `const el = [...document.querySelectorAll(arguments[1])].find((b) => b.textContent.trim() === arguments[0] && !b.disabled);
     if (el) el.click();
     return !!el;`,
    [text, selector],
  );
  assert.ok(found, `no enabled ${selector} "${text}"`);
}

async function showRailPage(label, heading = label) {
  await page().execute(
    `[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === arguments[0]).click(); return null`,
    [label],
  );
  await page().waitFor(`return document.querySelector("#root h1")?.textContent === ${JSON.stringify(heading)}`);
}

async function showTab(text) {
  // The editor is made afresh after a first save; its tabs come once it has read the file.
  await page().waitFor(`return [...document.querySelectorAll('.tab')].some((t) => t.textContent === ${JSON.stringify(text)})`);
  await click(text, '.tab');
  await page().waitFor(`return document.querySelector('.tab.active')?.textContent === ${JSON.stringify(text)}`);
}

// Sets a React-controlled field as typing would.
async function fill(selector, text) {
  await page().execute(
    `const el = document.querySelector(arguments[0]);
     const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
     el.dispatchEvent(new Event('input', { bubbles: true }));
     return null;`,
    [selector, text],
  );
}

// The selector of the field under that label.
async function labelledField(label) {
  const id = await page().execute(
    `const span = [...document.querySelectorAll('.field-label')].find((s) => s.textContent === arguments[0]);
     const input = span?.parentElement.querySelector('input, textarea');
     if (!input) return null;
     input.id ||= 'e2e-' + Math.random().toString(36).slice(2);
     return input.id;`,
    [label],
  );
  assert.ok(id, `no field ${label}`);
  return `#${id}`;
}

async function fillLabelled(label, text) {
  await fill(await labelledField(label), text);
}

const plugins = () => join(app.home, 'App data/Plugins');
const listEntries = () =>
  page().execute(`return [...document.querySelectorAll('.plugin-list .plugin-entry')].map((e) => e.innerText.trim())`);
const status = () => page().execute('return document.querySelector(".parser-editor > .alert")?.textContent ?? null');
const messages = () => app.shellLog().filter((e) => e.call === 'plugin:dialog|message').map((e) => e.args);
const parsedRows = () =>
  page().execute(
    `return [...document.querySelectorAll('.parsed-rows tbody tr')].map((tr) => [...tr.cells].map((c) => c.textContent))`,
  );

test('with no parser yet the page opens a new parser', async () => {
  await showRailPage('Parsers');
  await waitText('Name the plugin; it also decides the file name.');
  assert.deepEqual(await listEntries(), ['New parser\nnot saved yet']);
  assert.ok((await mainText()).includes('+ New'));
  assert.equal(await page().execute('return document.activeElement.placeholder'), 'e.g. ICICI Savings Account');
  await shot('parsers-new.png');
});

test('clearing the test folder takes the search error under it away', async () => {
  await fill('#parser-test-folder', '~/App data/Statements/Nowhere');
  await page().waitFor(`return document.querySelector('.test-with .error-text')?.textContent.endsWith("doesn't exist")`);
  await fill('#parser-test-folder', '');
  await waitText('0 PDF/CSV/Excel files found (sub-folders included)');
  assert.equal(await page().execute(`return document.querySelector('.test-with .error-text')`), null);
});

test('a named parser without rules previews nothing and is not saved', async () => {
  await page().sendKeys(await page().element('.editor-name input'), NAME);
  await waitText(`Will be saved as ${FILE} · Unsaved changes`);
  // The home folder written as "~", as the field's hint shows it.
  await fill('#parser-test-folder', '~/App data/Statements/Example Bank');
  await waitText('1 PDF/CSV/Excel file found (sub-folders included)');
  await waitText('No parsing rules yet, so nothing is parsed.');
  assert.ok((await mainText()).includes('Use the Improve with AI tab'));
  await page().waitFor('return document.querySelector(".pdf-page") !== null', 20000);
  await shot('parsers-no-rules.png', '.parser-preview');

  await click('Save');
  await page().waitFor('return document.querySelector(".parser-editor > .alert-info") !== null');
  assert.equal(
    await status(),
    'Add the parsing rules first: use the Improve with AI tab, or write a pdf: (or table:) section in the YAML tab. Then save.',
  );
  assert.equal(existsSync(join(plugins(), FILE)), false);
});

test('a prompt is built and the pasted reply becomes the YAML under the typed name', async () => {
  await showTab('Improve with AI');
  await waitText(`Create prompt for a new plugin (${FILE}).`);
  await click('Generate prompt');
  const prompt = await page().waitFor(`return document.querySelector('textarea[aria-label="AI prompt"]')?.value`);
  assert.match(prompt, /App data\/Statements\/Example Bank/);
  await shot('parsers-ai-prompt.png', '.preview-tabs');

  const reply = `Here is the plugin:\n\n\`\`\`yaml\n${PLUGIN.replace(`name: ${NAME}`, 'name: Something Else')}\`\`\`\nGood luck.`;
  await fill('textarea[aria-label="AI reply"]', reply);
  answerNext('message', 'Replace');
  await click('Use this YAML');
  await page().waitFor(`return document.querySelector('.tab.active')?.textContent === 'Parsed rows'`);
  const asked = messages().at(-1);
  assert.equal(asked.message, "Replace the YAML in the editor with the AI's reply? Your unsaved edits will be lost.");
  assert.deepEqual([asked.okLabel, asked.cancelLabel, asked.kind], ['Replace', 'Keep my edits', 'warning']);
  await page().waitFor(`return document.querySelectorAll('.parsed-rows tbody tr').length === 4`);
  assert.equal(await page().execute('return document.querySelector(".editor-name input").value'), NAME);
  // Amounts follow the system's number format, whatever its grouping.
  const [date, type, description, out, into, balance, pageNumber] = (await parsedRows())[1];
  assert.deepEqual([date, type, description, out, pageNumber], ['2024-01-05', 'transaction', 'SALARY ACME CORP', '', '1']);
  assert.match(into, /^2,?500\.00$/);
  assert.match(balance, /^3,?657\.90$/);
  assert.match(await mainText(), /4 transactions/);
  await shot('parsers-parsed-rows.png', '.parser-preview');
});

test('a broken pattern shows its problem, and the mended parser saves', async () => {
  await showTab('YAML');
  const gutter = await page().execute('return document.querySelector(".yaml-gutter").textContent.split("\\n").length');
  assert.equal(gutter, PLUGIN.split('\n').length);
  await fill('textarea[aria-label="Plugin YAML"]', PLUGIN.replace('(?P<date>', '(?P<when>'));
  await waitText('Re-run with edits');
  await shot('parsers-yaml.png', '.preview-tabs');
  await click('Re-run preview');
  await page().waitFor(`return document.querySelector('.tab.active')?.textContent === 'Parsed rows'`);
  const problems = await page().waitFor(
    `const a = [...document.querySelectorAll('.alert')].find((a) => a.querySelector('.alert-title')?.textContent === 'Plugin problems');
     return a && a.innerText;`,
  );
  assert.match(problems, /date/);
  await shot('parsers-plugin-problems.png', '.preview-tabs');

  await showTab('YAML');
  await fill('textarea[aria-label="Plugin YAML"]', PLUGIN);
  await click('Save plugin');
  await waitText(`File ${FILE} · Saved`);
  assert.equal(readFileSync(join(plugins(), FILE), 'utf8'), PLUGIN);
  // The page reloads its list after the save.
  const expected = [`${NAME}\n${FILE}\nUsed by Example Bank (Fixture mail)`];
  const deadline = Date.now() + 10000;
  while (JSON.stringify(await listEntries()) !== JSON.stringify(expected) && Date.now() < deadline) await settle(100);
  assert.deepEqual(await listEntries(), expected);
  assert.equal(
    await page().execute(`return localStorage.getItem('kvr.statementsPath.${FILE}')`),
    '~/App data/Statements/Example Bank',
  );
  // The editor reopened on the saved file finds its statement again.
  await showTab('Parsed rows');
  await page().waitFor(`return document.querySelectorAll('.parsed-rows tbody tr').length === 4`);
});

test('the extracted text shows the pages the plugin reads', async () => {
  await showTab('Extracted text');
  await waitText('Exactly the text the plugin sees, page by page.');
  assert.match(await mainText(), /Page 1\n[\s\S]*SALARY ACME CORP/);
  await shot('parsers-extracted-text.png', '.preview-tabs');
});

test('the run tab stores the folder’s statements and exports them as CSV', async () => {
  await showTab('Run on a folder');
  await click('Parse statements');
  await waitText('files stored', 30000);
  const result = await page().execute(
    `return [...document.querySelectorAll('.run-panel tbody tr')].map((tr) => [...tr.cells].map((c) => c.textContent))`,
  );
  assert.deepEqual(result, [['2024-01/statement.pdf', '4', '0', '0', 'Stored']]);
  assert.match(await mainText(), /No rule plugins yet, so nothing was categorised/);
  await shot('parsers-run.png', '.preview-tabs');

  const csv = join(app.home, 'rows.csv');
  answerNext('save', csv);
  await click('Export CSV…');
  await waitText(`Exported 4 transactions to ${csv}`);
  const dialog = app.shellLog().filter((e) => e.call === 'plugin:dialog|save').at(-1).args;
  assert.equal(dialog.defaultPath, join(app.home, 'App data/Statements/transactions.csv'));
  assert.match(readFileSync(csv, 'utf8'), /SALARY ACME CORP/);
});

test('a plugin installed from the library shows its update once the catalogue changes', async () => {
  const path = 'in/example/savings-parser.yaml';
  const body = (version) => `name: Library Savings\nversion: ${version}\nfileTypes: [csv]\ntable:\n  columns: {date: Date, description: Description, amount: Amount}\n`;
  library.publish(path, body(1), { version: 1, name: 'Library Savings' });
  const installed = await app.call('library_install', { path });
  assert.equal(installed.tag, 'r', JSON.stringify(installed.value));
  const local = installed.value.fileName;

  await showRailPage('Guide', 'How Kavero Zederarevo works');
  await showRailPage('Parsers');
  await page().waitFor(`return document.querySelector('.plugin-list').innerText.includes('Not linked to an institution · Library v1')`);
  await click('Check the plugin library for updates');
  await page().waitFor(`return document.querySelector('.library-updates')?.innerText.includes('Up to date')`);

  library.publish(path, body(2), { version: 2, name: 'Library Savings' });
  await click('Close');
  await click('Check the plugin library for updates');
  await page().waitFor(`return document.querySelector('.library-updates')?.innerText.includes('version 1 → 2')`);
  await shot('parsers-library-update.png');
  await click('Update');
  await page().waitFor(
    `return [...document.querySelectorAll('.toast-text')].some((t) => t.textContent === ${JSON.stringify(`Updated ${local} to version 2.`)})`,
  );
  await page().waitFor(`return document.querySelector('.plugin-list').innerText.includes('Library v2')`);
  await page().waitFor(`return document.querySelector('.library-updates')?.innerText.includes('Up to date')`);
  await click('Close');
});

test('a re-check of the library that fails shows its error and no table', async () => {
  const path = 'in/example/savings-parser.yaml';
  const body = `name: Library Savings\nversion: 3\nfileTypes: [csv]\ntable:\n  columns: {date: Date, description: Description, amount: Amount}\n`;
  library.publish(path, body, { version: 3, name: 'Library Savings' });
  await click('Check the plugin library for updates');
  await page().waitFor(`return document.querySelector('.library-updates')?.innerText.includes('version 2 → 3')`);
  // The install still reaches the library; the check after it does not.
  const refused = "The plugin library couldn't be reached: connection refused";
  await app.failNext('library_check', refused);
  await click('Update');
  const card = await page().waitFor(`
    const card = document.querySelector('.library-updates');
    const alert = card?.querySelector('[role=alert]');
    return alert && { alert: alert.textContent, tables: card.querySelectorAll('table').length, text: card.innerText };`);
  assert.deepEqual([card.alert, card.tables], [refused, 0], card.text);
  assert.ok(!card.text.includes('came from the library yet'), card.text);
  await shot('parsers-library-check-failed.png', '.library-updates');
  await click('Close');
});

// A slow disk holds the lists: the plugin list says it is loading, not that
// there is no parser, until its parsers and the senders that use them come.
test('while its lists are on their way the plugin list shows the loading form', async () => {
  await showRailPage('Guide', 'How Kavero Zederarevo works');
  const held = ['list_plugins', 'list_accounts', 'library_installed'];
  await app.holdAnswers(held);
  try {
    await showRailPage('Parsers');
    assert.equal(await page().execute('return document.querySelector(".plugin-list .loading")?.textContent ?? null'), 'Loading…');
    assert.deepEqual(await listEntries(), []);
  } finally {
    await app.releaseAnswers(held);
  }
  await app.waitLoaded('.plugin-list');
  const entries = await listEntries();
  assert.ok(entries.length > 0 && entries.every((e) => !e.includes('Loading')), JSON.stringify(entries));
});

test('with unsaved edits, only choosing another parser asks first', async () => {
  await waitText(`File ${FILE} · Saved`);
  await showTab('YAML');
  await fill('textarea[aria-label="Plugin YAML"]', `${PLUGIN}# draft\n`);
  await waitText(`File ${FILE} · Unsaved changes`);
  const asked = messages().length;
  const entry = (file) =>
    page().execute(
      `const e = [...document.querySelectorAll('.plugin-entry')].find((e) => e.innerText.includes(arguments[0]));
       e.id ||= 'e2e-entry-' + arguments[0].replace(/\\W/g, '');
       return '#' + e.id;`,
      [file],
    );
  // The keyboard reaches the list: Enter on the shown parser asks nothing.
  await page().sendKeys(await page().element(await entry(FILE)), '\uE007');
  await settle();
  assert.equal(messages().length, asked, 'the parser already shown asks nothing');

  answerNext('message', 'Keep editing');
  await page().sendKeys(await page().element(await entry('Library Savings')), '\uE007');
  const deadline = Date.now() + 10000;
  while (messages().length === asked && Date.now() < deadline) await settle(100);
  const guard = messages().at(-1);
  assert.equal(guard.message, 'You have unsaved changes. They will be lost if you continue.');
  assert.equal(guard.okLabel, 'Discard changes');
  await settle();
  await waitText(`File ${FILE} · Unsaved changes`);

  await fill('textarea[aria-label="Plugin YAML"]', PLUGIN);
  await waitText(`File ${FILE} · Saved`);
});

// Holds the page's answers of one command until they are let through, so that one
// can land exactly as a key is typed. An answer that has just come in may still wait
// for its reactions when the next key's input event starts; WebKit then runs them after
// the event's first listener, before the change handler. Letting an answer through and
// dispatching an input event from one script does the same, every time.
const HOLD_ANSWERS = `
  const [cmd] = arguments;
  const handler = window.webkit.messageHandlers.kz;
  window.kzHeldHandler = handler;
  const real = handler.postMessage;
  const held = [];
  window.kzHeld = held;
  window.kzLetThrough = () => held.splice(0).forEach((h) => h.release());
  window.kzStopHolding = () => {
    handler.postMessage = real;
    window.kzLetThrough();
  };
  handler.postMessage = (message) => {
    const sent = real.call(handler, message);
    if (message?.cmd !== cmd) return sent;
    // The window hands its answer over by settling the call either way.
    const hold = (settle) => (reply) => held.push({ args: message.args, release: () => settle(reply) });
    return new Promise((resolve, reject) => sent.then(hold(resolve), hold(reject)));
  };
  return null;`;

test('a check of the share details answered as a key is typed or a box ticked loses neither', async () => {
  await click('Share…');
  await page().waitFor(`return document.querySelector('.share-dialog')?.innerText.includes('Goes to ')`);
  await page().execute(HOLD_ANSWERS, ['share_prepare']);
  try {
    await fillLabelled('Country', 'Examplia');
    await page().waitFor('return window.kzHeld.length === 1');
    // The country's check is answered as the bank's name goes in.
    const bank = await labelledField('Bank or broker');
    await page().execute(
      `const el = document.querySelector(arguments[0]);
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[1]);
       window.kzLetThrough();
       el.dispatchEvent(new Event('input', { bubbles: true }));
       return null;`,
      [bank, 'Example Bank'],
    );
    assert.equal(await page().execute('return document.querySelector(arguments[0]).value', [bank]), 'Example Bank');
    const asked = await page().waitFor('return window.kzHeld[0]?.args.details');
    assert.equal(asked.institution, 'Example Bank');
    assert.equal(asked.country, 'Examplia');

    // The bank's check is answered as the first box is ticked.
    const ticked = `return document.querySelectorAll('.share-dialog .check input')[0].checked`;
    await page().execute(
      `window.kzLetThrough(); document.querySelectorAll('.share-dialog .check input')[0].click(); return null;`,
    );
    assert.equal(await page().execute(ticked), true);
    await page().execute('window.kzStopHolding(); return null');
    await fillLabelled('Statement type', 'current');
    await page().waitFor(`return document.querySelector('.share-dialog')?.innerText.includes('Goes to examplia/example-bank/current')`);
    assert.equal(await page().execute(ticked), true);
  } finally {
    await page().execute(
      `window.kzStopHolding?.();
       [...document.querySelectorAll('.share-dialog button')].find((b) => b.textContent === 'Cancel')?.click();
       return null;`,
    );
  }
});

test('sharing warns of personal data, then sends the clean parser for review', async () => {
  await page().execute(
    `[...document.querySelectorAll('.plugin-entry')].find((e) => e.innerText.includes(arguments[0])).click(); return null`,
    [FILE],
  );
  await waitText(`File ${FILE} · Saved`);
  await showTab('YAML');
  await fill('textarea[aria-label="Plugin YAML"]', `${PLUGIN}# sent to asha.rao@mail.example\n`);
  await click('Save plugin');
  await waitText(`File ${FILE} · Saved`);

  await click('Share…');
  await page().waitFor(`return document.querySelector('.share-dialog')?.innerText.includes('Fix these before sharing:')`);
  const warning = await page().execute(
    `return [...document.querySelectorAll('.share-dialog .alert li')].map((li) => li.textContent)`,
  );
  assert.ok(warning.some((w) => /^Line 11: looks like personal data \(email address: as\*+\)/.test(w)), JSON.stringify(warning));
  assert.ok(warning.some((w) => w.startsWith('Fill in: ')), JSON.stringify(warning));
  await shot('parsers-share-warning.png', '.share-dialog');
  await click('Cancel');

  await showTab('YAML');
  await fill('textarea[aria-label="Plugin YAML"]', PLUGIN);
  await click('Save plugin');
  await waitText(`File ${FILE} · Saved`);
  await click('Share…');
  await page().waitFor(`return document.querySelector('.share-dialog .field-label') !== null`);
  await fillLabelled('Country', 'Examplia');
  await fillLabelled('Bank or broker', 'Example Bank');
  await fillLabelled('Statement type', 'current');
  await fillLabelled('Your GitHub username, to look after it (optional)', '@a-writer');
  await page().waitFor(`return document.querySelector('.share-dialog')?.innerText.includes('Goes to examplia/example-bank/current')`);
  await page().waitFor(`return !document.querySelector('.share-dialog').innerText.includes('Fix these before sharing:')`);
  const sendDisabled = `return [...document.querySelectorAll('.share-dialog button')].find((b) => b.textContent === 'Send for review').disabled`;
  assert.equal(await page().execute(sendDisabled), true, 'the two confirmations are not ticked yet');
  await page().execute(
    `[...document.querySelectorAll('.share-dialog .check input')].slice(0, 2).forEach((c) => c.click()); return null`,
  );
  await page().waitFor(sendDisabled.replace('return ', 'return !'));
  await shot('parsers-share-form.png', '.share-dialog');
  await click('Send for review');
  await page().waitFor(`return document.querySelector('.share-dialog')?.innerText.includes('submission #7')`, 30000);
  const posted = share.requests().filter((r) => r.method === 'POST');
  assert.equal(posted.length, 1);
  assert.match(posted[0].body, /Example Bank Current/);
  assert.doesNotMatch(posted[0].body, /asha\.rao/);
  await shot('parsers-shared.png');
  // The details were saved into the file, and the editor read it again.
  await page().waitFor(`return document.querySelector('textarea[aria-label="Plugin YAML"]').value.includes('library:')`);
  assert.match(readFileSync(join(plugins(), FILE), 'utf8'), /country: Examplia/);
  await click('Close');
});

test('the dark look', async () => {
  await showTab('Parsed rows');
  await page().execute(`document.documentElement.setAttribute('data-theme', 'dark'); return null`);
  try {
    await page().waitFor(`return document.querySelectorAll('.parsed-rows tbody tr').length === 4`);
    await settle();
    const look = await page().execute(`
      const css = (selector, p) => getComputedStyle(document.querySelector(selector))[p];
      return {
        page: css('body', 'backgroundColor'),
        card: css('.parser-editor', 'backgroundColor'),
        text: css('#root h1', 'color'),
        active: css('.plugin-entry.active', 'backgroundColor'),
        head: css('.parsed-rows th', 'backgroundColor'),
      };`);
    assert.deepEqual(look, {
      page: 'rgb(17, 19, 24)',
      card: 'rgb(25, 28, 35)',
      text: 'rgb(231, 233, 238)',
      active: 'rgb(35, 42, 58)',
      head: 'rgb(21, 24, 30)',
    });
    await shot('parsers-dark.png', '.parser-preview');
  } finally {
    await page().execute(`document.documentElement.removeAttribute('data-theme'); return null`);
  }
});

test('deleting the parser asks, moves the file away and shows the next parser', async () => {
  answerNext('message', 'Delete parser');
  await click('Delete');
  await page().waitFor(
    `return [...document.querySelectorAll('.toast-text')].some((t) => t.textContent.startsWith('Deleted the parser “${NAME}”. The file was moved to '))`,
  );
  const asked = messages().at(-1);
  assert.equal(asked.okLabel, 'Delete parser');
  assert.match(asked.message, /^Delete the parser “Example Bank Current” \(example-bank-current-parser\.yaml\)\?\n\nIt's used by: Example Bank \(Fixture mail\)\./);
  assert.equal(existsSync(join(plugins(), FILE)), false);
  await page().waitFor(`return !document.querySelector('.plugin-list').innerText.includes(${JSON.stringify(FILE)})`);
  await waitText('Library Savings');
});

test('a CSV statement shows the table viewer and its text without page headings', async () => {
  await waitText('File example-savings-parser.yaml');
  await fill('#parser-test-folder', '~/App data/Statements/Library Bank');
  await page().waitFor(`return document.querySelectorAll('.table-viewer tr').length > 0`, 20000);
  const cells = await page().execute(
    `return [...document.querySelectorAll('.table-viewer tr')].map((tr) => [...tr.cells].map((c) => c.textContent))`,
  );
  assert.ok(cells.some((row) => row.includes('GROCER, HIGH ST')), JSON.stringify(cells));
  await showTab('Extracted text');
  await waitText('Exactly the text the plugin sees.');
  assert.equal(await page().execute(`return document.querySelectorAll('.extracted-page h3').length`), 0);
  assert.match(await mainText(), /GROCER, HIGH ST/);
  await shot('parsers-csv.png', '.parser-preview');
});

test('a protected PDF without its password says so, and nothing keeps loading beside it', async () => {
  await fill('#parser-test-folder', '~/App data/Statements/Locked Bank');
  await page().waitFor(`return document.querySelector('.statement-viewer .viewer-error') !== null`, 30000);
  const viewer = await page().execute(`const v = document.querySelector('.statement-viewer');
    return { error: v.querySelector('.viewer-error').textContent, status: v.querySelector('.viewer-status').textContent,
             text: v.innerText }`);
  assert.equal(viewer.error, 'This PDF needs a password: choose one above.');
  assert.equal(viewer.status, '');
  assert.ok(!viewer.text.includes('Loading'), viewer.text);
  try {
    await app.looks('parsers-pdf-needs-password', '.statement-viewer');
  } finally {
    await page().setWindowRect({ width: 1400, height: 1000 });
  }
});
