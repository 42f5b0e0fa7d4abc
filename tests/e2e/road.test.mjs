// End-to-end: a new user's first month in the real window, page by page, on
// a fresh home folder with the session's throwaway keyring. Parsers and a
// rule plugin are written in the editors, the mailbox and its two
// institutions are added on the Sources page, "Sync now" fetches, reads and
// classifies this month's statements from the test Dovecot, the month is
// exported into the Kavero folder the user already keeps and one of the
// user's own entries is edited on the Kavero page; python's csv module then
// reads Kavero's files, and a second sync changes nothing.
//   node tests/e2e/road.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { clickText, openPage, readCsvFiles, shellCalls, waitForToast } from './data_statements.mjs';
import { AppWindow } from './harness.mjs';
import { tablePath, writeKaveroFolder } from './kvr_fixture.mjs';
import { startLibrary } from './parsers_services.mjs';
import { keyringSecret, startMailScript } from './sources_peers.mjs';
import { clickButton, fillField, showRulesTab, waitForText } from './rules_page.mjs';
import { KEYS } from './webdriver.mjs';

const [binary, outputRoot] = process.argv.slice(2);
const output = join(outputRoot, 'road');
const TESTS = join(dirname(fileURLToPath(import.meta.url)), '..');
const haveKeyring = !!process.env.DBUS_SESSION_BUS_ADDRESS;
const skip = haveKeyring ? false : 'no D-Bus session with a keyring (run through scripts/test)';

// The parser the keyring tests use for the fixture statements; both
// institutions' PDFs carry the same layout.
const BANK_PARSER = execFileSync(
  'python3',
  ['-c', 'import sys; sys.path.insert(0, sys.argv[1]); from bank_plugin import BANK_PARSER; print(BANK_PARSER, end="")', join(TESTS, 'tools')],
  { encoding: 'utf8' },
);
const SAVINGS_PARSER = BANK_PARSER.replace('name: Example Bank', 'name: Sample Savings');
const RULES = `name: First month
rules:
  - {kind: income, type: active, category: Salary, match: {description: SALARY}}
  - {kind: expense, type: essential, category: Groceries, match: {description: GROCER}}
  - {kind: expense, type: essential, category: Utilities, subcategory: Power, match: {description: POWER}}
  - {kind: ignore, category: Transfer, match: {description: TRANSFER}}
`;
const SAVINGS_PASSWORD = 'userr6';
const BACKSPACE = '\uE003';

const SHORT = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const now = new Date();
const thisMonth = `${SHORT[now.getMonth()]} ${now.getFullYear()}`;

let app, mail, library, kavero, kaveroOwn;
const page = () => app.session;

// The test Dovecot with this month's two statements; its JSON line first.
const startMail = () => startMailScript([join(TESTS, 'e2e/road_mail.py'), join(TESTS, 'fixtures/reading')]);

before(async () => {
  if (!haveKeyring) return;
  mail = await startMail();
  library = await startLibrary();
  process.env.SSL_CERT_FILE = mail.caFile;
  process.env.KVR_LIBRARY_URL = library.url;
  // The user already keeps a ledger in Kavero: its data set holds this
  // month's and last month's own entries.
  const work = mkdtempSync(join(tmpdir(), 'kz-road-kavero-'));
  kavero = join(work, 'Kavero data');
  kaveroOwn = join(work, 'as written');
  writeKaveroFolder(kavero);
  writeKaveroFolder(kaveroOwn);
  app = await AppWindow.start(binary, output, { message: [], open: [] });
  await page().waitFor('return document.fonts.status === "loaded"');
});

after(async () => {
  try {
    await app?.stop();
  } finally {
    library?.stop();
    await mail?.stop();
  }
});

// ---- driving the pages as a user does ----

const settle = (ms = 300) => new Promise((r) => setTimeout(r, ms));
const element = (ref) => Object.values(ref)[0];

function answer(kind, value) {
  const answers = JSON.parse(readFileSync(app.script, 'utf8'));
  (answers[kind] ??= []).push(value);
  app.setAnswers(answers);
}

// A screenshot with the part it is about, if named, scrolled into view.
async function shot(name, selector) {
  if (selector) await page().execute('document.querySelector(arguments[0]).scrollIntoView({ block: "center" }); return null', [selector]);
  await settle();
  await app.screenshot(name);
}

// The input whose label reads `label` inside `scope`, typed into key by key
// after its old text is deleted.
async function type(label, value, scope = 'main') {
  const ref = await page().execute(
    `const l = [...document.querySelectorAll(arguments[1] + ' label')].find((l) => l.textContent.trim() === arguments[0]);
     return l ? document.getElementById(l.htmlFor) : null;`,
    [label, scope],
  );
  assert.ok(ref, `no field ${label} in ${scope}`);
  const old = await page().execute('return arguments[0].value.length', [ref]);
  await page().sendKeys(element(ref), KEYS.end + BACKSPACE.repeat(old) + value);
}

// Opens a dropdown by its button and picks the option with that text.
async function choose(scope, optionText) {
  const chosen = await page().execute(
    `document.querySelector(arguments[0] + ' .dropdown-button').click();
     return new Promise((done) => requestAnimationFrame(() => {
       const o = [...document.querySelectorAll(arguments[0] + ' .dropdown-list [role=option]')]
         .find((o) => o.textContent.startsWith(arguments[1]));
       if (o) o.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
       done(!!o);
     }));`,
    [scope, optionText],
  );
  assert.ok(chosen, `no option ${optionText} in ${scope}`);
}

async function configText() {
  const statements = (await app.call('default_save_path')).value;
  return readFileSync(join(dirname(statements), 'config.yaml'), 'utf8');
}

// Every stored row with its classification, as the Data page's CSV has them.
async function storedRows() {
  const path = join(app.home, `rows-${Date.now()}.csv`);
  const done = await app.call('export_csv', { outPath: path });
  assert.equal(done.tag, 'r', JSON.stringify(done.value));
  return readFileSync(path, 'utf8');
}

const rowsOf = (selector) =>
  page().execute(`return [...document.querySelectorAll(arguments[0])].map((r) => [...r.cells].map((c) => c.innerText.trim()))`, [
    selector,
  ]);

// The files below a folder with their bytes, for comparing before and
// after; `keep` chooses them by relative path.
function folderTexts(folder, keep = () => true) {
  const texts = {};
  for (const path of readdirSync(folder, { recursive: true })) {
    const full = join(folder, path);
    if (statSync(full).isFile() && keep(path)) texts[path] = readFileSync(full, 'latin1');
  }
  return texts;
}

const dismissToasts = () => page().execute(`document.querySelectorAll('.toast-close').forEach((b) => b.click()); return null`);

const SYNC_STATES = `
  window.e2eSyncStates = [];
  const status = document.querySelector('.sync-status');
  const note = () => {
    const text = status.innerText.trim();
    if (window.e2eSyncStates.at(-1) !== text) window.e2eSyncStates.push(text);
  };
  window.e2eSyncObserver?.disconnect();
  window.e2eSyncObserver = new MutationObserver(note);
  window.e2eSyncObserver.observe(status, { subtree: true, childList: true, characterData: true });
  document.querySelector('.sync-button').click();
  return null;`;

// Presses the rail's "Sync now", keeping every status line it shows on the
// way, and waits for the summary notice.
async function syncNow(summary, shotWhileRunning) {
  await dismissToasts();
  await page().execute(SYNC_STATES);
  if (shotWhileRunning) await app.screenshot(shotWhileRunning);
  await waitForToast(app, summary);
  await page().waitFor('return !document.querySelector(".sync-button").disabled');
  return page().execute('return window.e2eSyncStates');
}

// ---- the road ----

const parserFiles = {};

test('two parser plugins written in the parser editor', { skip }, async () => {
  await openPage(app, 'Parsers');
  await waitForText(page(), 'Name the plugin; it also decides the file name.');
  for (const [name, yaml] of [
    ['Example Bank', BANK_PARSER],
    ['Sample Savings', SAVINGS_PARSER],
  ]) {
    if (Object.keys(parserFiles).length > 0) {
      await clickButton(page(), '+ New');
      await waitForText(page(), 'Name the plugin; it also decides the file name.');
    }
    await page().sendKeys(await page().element('.editor-name input'), name);
    const line = await page().waitFor(
      `return document.querySelector('main').innerText.match(/Will be saved as (\\S+\\.yaml)/)?.[1] ?? null`,
    );
    parserFiles[name] = line;
    await page().waitFor(`const t = [...document.querySelectorAll('.tab')].find((t) => t.textContent === 'YAML');
      t?.click();
      return document.querySelector('.tab.active')?.textContent === 'YAML'`);
    await fillField(page(), 'textarea[aria-label="Plugin YAML"]', yaml);
    await clickButton(page(), 'Save plugin');
    await waitForText(page(), `File ${line} · Saved`);
    // The page reloads its list after a save and then selects the saved
    // file; a "+ New" pressed before that would be undone by it.
    await page().waitFor(
      `return document.querySelector('.plugin-list [aria-current="true"] .plugin-entry-file')?.textContent === ${JSON.stringify(line)}`,
    );
  }
  assert.deepEqual(Object.values(parserFiles), ['example-bank-parser.yaml', 'sample-savings-parser.yaml']);
  await shot('01-parsers.png');
});

test('a rule plugin written in the rule editor', { skip }, async () => {
  await openPage(app, 'Rules');
  await clickButton(page(), '+ New');
  await page().waitFor('return document.querySelector("#rule-plugin-name") !== null');
  await page().sendKeys(await page().element('#rule-plugin-name'), 'First month');
  await showRulesTab(page(), 'YAML');
  await fillField(page(), "textarea[aria-label='Rule YAML']", RULES);
  await clickButton(page(), 'Save & apply');
  await waitForText(page(), 'File first-month-rule.yaml · Saved');
  await shot('02-rules.png');
});

test('the mailbox on the Sources page, tested against the server and saved', { skip }, async () => {
  await openPage(app, 'Sources');
  await clickText(app, '+ Add email account', 'main');
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Add email account"');
  await type('Email address', 'kz@mail.example');
  await page().execute(
    `[...document.querySelectorAll('.provider-choice')].find((b) => b.querySelector('.provider-name').textContent === 'Other (IMAP)').click();
     return null`,
  );
  await type('Display name', 'Road mail');
  await type('Username', 'kz');
  await type('IMAP server', mail.host);
  await type('Port (TLS)', String(mail.port));
  await type('Password', mail.users.kz);
  await clickText(app, 'Test connection', '.account-editor');
  await page().waitFor(`return /Connected · 2 messages in INBOX/.test(document.querySelector('.test-area')?.innerText)`, 30000);
  await shot('03-account-connected.png');
  await clickText(app, 'Save account', 'main');
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Sources"');
  const [account] = (await app.call('list_accounts')).value;
  assert.deepEqual([account.label, account.imapHost, account.imapPort], ['Road mail', mail.host, mail.port]);
  assert.ok(!(await configText()).includes(mail.users.kz), 'config.yaml holds no password');
});

test('two institutions, the savings one with its statement password in the keyring', { skip }, async () => {
  for (const [address, institution, parser, password] of [
    ['statements@bank.example', 'Example Bank', 'Example Bank', null],
    ['noreply@savings.example', 'Sample Savings', 'Sample Savings', SAVINGS_PASSWORD],
  ]) {
    await clickText(app, '+ Add institution', '.account-card');
    await page().waitFor('return document.querySelector(".sender-panel") !== null');
    await type('Sender address or domain', address, '.sender-panel');
    await type('Institution', institution, '.sender-panel');
    if (password) await type('Statement file password (optional)', password, '.sender-panel');
    await choose('.sender-editor', parser);
    await page().waitFor(
      `return document.querySelector('.sender-editor .dropdown-button').textContent.includes(${JSON.stringify(parser)})`,
    );
    if (password) await shot('04-institution-with-password.png');
    await clickText(app, 'Add sender', '.sender-panel');
    await page().waitFor('return !document.querySelector(".sender-panel")');
  }
  const rows = await rowsOf('.account-card tbody tr');
  assert.deepEqual(
    rows.map((r) => r.slice(0, 5)),
    [
      ['Example Bank', 'statements@bank.example', 'any', 'Example Bank', 'none'],
      ['Sample Savings', 'noreply@savings.example', 'any', 'Sample Savings', 'Saved'],
    ],
  );
  const [account] = (await app.call('list_accounts')).value;
  assert.deepEqual(
    account.senders.map((s) => s.parserPlugin),
    [parserFiles['Example Bank'], parserFiles['Sample Savings']],
  );
  const [bank, savings] = account.senders;
  assert.equal(keyringSecret(`statement:${account.id}:${savings.id}`), SAVINGS_PASSWORD);
  assert.equal(keyringSecret(`statement:${account.id}:${bank.id}`), null);
  assert.ok(!(await configText()).includes(SAVINGS_PASSWORD), 'config.yaml holds no statement password');
  await shot('05-sources.png');
});

let statementsShown;

test('Sync now fetches, reads and classifies both statements, showing its progress', { skip }, async () => {
  const states = await syncNow(`Sync ${thisMonth}: 2 new files, 2 statements read.`, '06-syncing.png');
  assert.ok(states.includes('Fetching\nRoad mail'), JSON.stringify(states));
  assert.ok(states.includes('Reading\n& classifying'), JSON.stringify(states));
  assert.match(states.at(-1), /^Synced\n\d\d [A-Z][a-z]{2}$/);
  await shot('07-synced.png');

  await openPage(app, 'Statements');
  await page().waitFor(`return document.querySelector('[aria-label=${JSON.stringify(thisMonth)}] .statement-row') !== null`);
  statementsShown = await rowsOf(`[aria-label="${thisMonth}"] .statement-row`);
  // Both hold January 2024's rows: this month's own statements are still expected.
  assert.deepEqual(
    statementsShown.map((r) => [r[0], r[1], r[3], r[4]]).sort(),
    [
      ['Example Bank', 'Road mail', '', 'Expected'],
      ['Example Bank', 'Road mail', '4', 'Read'],
      ['Sample Savings', 'Road mail', '', 'Expected'],
      ['Sample Savings', 'Road mail', '4', 'Read'],
    ],
  );
  await shot('08-statements.png');
});

test('the Export page takes the Kavero folder and exports the month', { skip }, async () => {
  await dismissToasts();
  await openPage(app, 'Export', 'Export to Kavero');
  answer('open', kavero);
  await clickText(app, 'Choose…');
  await shellCalls(app, 'plugin:dialog|open', 1);
  await page().waitFor('return document.querySelector(".preview-card .pills") !== null');
  const button = await page().execute(`return document.querySelector('.page-header .button.primary').textContent`);
  assert.equal(button, 'Export 6 changes');
  await shot('09-export-preview.png');
  answer('message', 'Export');
  await clickText(app, button);
  await waitForToast(app, "Exported 6 changes to Kavero. KVR's previous files were backed up.");
  await page().waitFor('return document.querySelector(".history-table tbody tr") !== null');
  const [history] = await rowsOf('.history-table tbody tr');
  assert.deepEqual(history.slice(1, 3), ['Jan 2024', '6']);
  await shot('10-exported.png', '.history-table');
});

// Kavero's tables as python reads them, by table name, header first; with
// the user's own rows as the fixture wrote them beside. One python run: its
// start is the slow part.
function kaveroTables() {
  const names = ['networth', 'income', 'expense'];
  const records = readCsvFiles([...names.map((t) => tablePath(kavero, t)), ...names.map((t) => tablePath(kaveroOwn, t))]);
  const tables = (offset) => Object.fromEntries(names.map((t, i) => [t, records[offset + i]]));
  return { now: tables(0), written: tables(names.length) };
}

test('a Kavero entry of this month edited on the Kavero page', { skip }, async () => {
  await dismissToasts();
  await page().execute(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'KVR').click(); return null`);
  await page().waitFor('return document.querySelector(".kvr-big") !== null');
  await shot('11-kvr-dashboard.png');
  await clickText(app, 'Net Worth', '.kvr-nav');
  await page().waitFor(`return document.querySelector('.kvr-header h1')?.textContent === 'Net Worth'`);
  await page().waitFor(`return [...document.querySelectorAll('.kvr-row')].some((r) => r.innerText.startsWith('Coins, old'))`);
  await page().execute(`[...document.querySelectorAll('.kvr-row')].find((r) => r.innerText.startsWith('Coins, old')).click(); return null`);
  await page().execute(`[...document.querySelectorAll('.kvr-row.open button')].find((b) => b.textContent.trim() === 'Edit').click(); return null`);
  await page().waitFor(`return document.querySelector('.kvr-sheet h2')?.textContent === 'Edit Net Worth'`);
  const input = await page().execute(
    `const f = [...document.querySelectorAll('.kvr-sheet .kvr-field')].find((f) => f.querySelector('.kvr-field-label').textContent === 'Amount *');
     return f.querySelector('input');`,
  );
  const old = await page().execute('return arguments[0].value.length', [input]);
  await page().sendKeys(element(input), KEYS.end + BACKSPACE.repeat(old) + '1750');
  await shot('12-kvr-edit.png');
  await page().execute(`[...document.querySelectorAll('.kvr-sheet button')].find((b) => b.textContent.trim() === 'Save Changes').click(); return null`);
  await page().waitFor('return document.querySelector(".kvr-sheet") === null');
  await page().waitFor(`return [...document.querySelectorAll('.toast-text')].some((t) => t.textContent.startsWith('Saved in Kavero.'))`);
  await shot('13-kvr-edited.png');
});

test("python reads every statement row from Kavero's files, classified, beside the user's own rows and the edit", { skip }, async () => {
  const { now, written } = kaveroTables();
  const { networth, income, expense } = now;
  const program = (rows) => rows.filter((r) => r[5] === '2024-01').map((r) => r.slice(1)).sort();
  const own = (rows) => rows.filter((r) => r[5] !== '2024-01');
  assert.deepEqual(program(income), [
    ['Active Income', 'Salary', 'SALARY ACME CORP', '2500', '2024-01'],
    ['Active Income', 'Salary', 'SALARY ACME CORP', '2500', '2024-01'],
  ]);
  assert.deepEqual(program(expense), [
    ['Essential', 'Groceries', 'CARD PAYMENT GROCER LTD', '42.1', '2024-01'],
    ['Essential', 'Groceries', 'CARD PAYMENT GROCER LTD', '42.1', '2024-01'],
    ['Essential', 'Utilities', 'DIRECT DEBIT POWER CO', '85', '2024-01'],
    ['Essential', 'Utilities', 'DIRECT DEBIT POWER CO', '85', '2024-01'],
  ]);
  assert.deepEqual(program(networth), [], 'the statements carry no balances');
  assert.deepEqual(own(income), written.income, "the user's own income rows as they were");
  assert.deepEqual(own(expense), written.expense);
  const edited = written.networth.map((r) => (r[3] === 'Coins, old' ? [...r.slice(0, 4), '1750.0', ...r.slice(5)] : r));
  assert.deepEqual(own(networth), edited, 'the edit and nothing else');
});

test('a second sync fetches and reads nothing and leaves every file as it was', { skip }, async () => {
  const statements = (await app.call('default_save_path')).value;
  const files = () => folderTexts(statements, (path) => path.endsWith('.pdf'));
  const before = { statements: files(), kavero: folderTexts(kavero), rows: await storedRows() };
  assert.equal(Object.keys(before.statements).length, 2, Object.keys(before.statements).join());
  await openPage(app, 'Guide', 'How Kavero Zederarevo works');
  await syncNow(`Sync ${thisMonth}: 0 new files, 0 statements read.`);
  assert.deepEqual(files(), before.statements);
  assert.deepEqual(folderTexts(kavero), before.kavero);
  assert.equal(await storedRows(), before.rows);
  await openPage(app, 'Statements');
  await page().waitFor(`return document.querySelector('[aria-label=${JSON.stringify(thisMonth)}] .statement-row') !== null`);
  assert.deepEqual(await rowsOf(`[aria-label="${thisMonth}"] .statement-row`), statementsShown);
  await shot('14-second-sync.png');
});
