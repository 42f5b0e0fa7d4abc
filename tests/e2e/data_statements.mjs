// Statements for the Data and Export pages' tests: one mailbox watching one
// bank, a CSV parser and a rule plugin in the application folder, and three
// monthly CSV statements in a work folder of their own, added and read
// through the real commands.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const ACCOUNT_ID = 'home';
export const SENDER_ID = 'harbour';

const PARSER = `name: Harbour Bank CSV
fileTypes: [csv]
dateFormats: ['%Y-%m-%d']
fields:
  account: 'Account\\t(\\d+)'
table:
  headerContains: [Date, Description]
  columns: {date: Date, description: Description, amount: Amount}
balances:
  pattern: '^(?P<description>Savings account \\d+)\\t(?P<balance>[\\d.]+)'
`;

// The salary paid on a month's last days counts in the next month; the
// savings balance is the emergency fund, in a goal and a Kavero account.
const RULES = `name: Harbour rules
rules:
  - {kind: income, type: active, category: Salary, description: Bonus, month: next, match: {description: BONUS, dayMin: 29}}
  - {kind: income, type: active, category: Salary, description: Salary, match: {description: SALARY}}
  - {kind: expense, type: essential, category: Groceries, match: {description: GROCER}}
  - {kind: ignore, category: Transfer, match: {description: OWN ACCOUNT}}
  - {kind: asset, category: Savings, match: {description: '^Savings account'}}
tags:
  - {isEmergencyFund: true, goal: Rainy day, account: Harbour Bank, match: {category: '^Savings$'}}
`;

const STATEMENTS = {
  '2026-10': [
    ['2026-10-03', '"GROCER, HIGH ST"', '-42.10'],
    ['2026-10-25', 'SALARY ACME', '2500.00'],
    ['2026-10-27', 'OWN ACCOUNT TRANSFER', '-300.00'],
    ['2026-10-28', 'MYSTERY PAYMENT', '-9.99'],
    ['2026-10-30', 'BONUS ACME', '100.00'],
  ],
  '2026-11': [
    ['2026-11-04', 'GROCER MARKET', '-15.00'],
    ['2026-11-25', 'SALARY ACME', '2500.00'],
  ],
  '2026-12': [
    ['2026-12-02', 'GROCER CORNER', '-7.50'],
    ['2026-12-03', 'GROCER MARKET', '-3.25'],
  ],
};
const SAVINGS = { '2026-10': '50000.00', '2026-11': '52000.00', '2026-12': '52500.00' };

function statementText(month) {
  const rows = STATEMENTS[month].map((r) => r.join(','));
  return ['Account,4321', 'Date,Description,Amount', ...rows, `Savings account 1,${SAVINGS[month]}`, ''].join('\n');
}

export function statementFixture() {
  const work = mkdtempSync(join(tmpdir(), 'kz-data-e2e-'));
  const statements = {};
  mkdirSync(join(work, 'incoming'));
  for (const month of Object.keys(STATEMENTS)) {
    statements[month] = join(work, 'incoming', `harbour-${month}.csv`);
    writeFileSync(statements[month], statementText(month));
  }
  const config = `accounts:
  - id: ${ACCOUNT_ID}
    label: Home mail
    email: me@mail.example
    imapHost: imap.mail.example
    imapPort: 993
    username: me@mail.example
    mailbox: INBOX
    savePath: ${JSON.stringify(join(work, 'Statements'))}
    enabled: false
    senders:
      - id: ${SENDER_ID}
        address: statements@harbour.example
        institution: Harbour Bank
        parserPlugin: harbour-parser.yaml
`;
  const files = {
    '.config/com.znt.kavero-automation/location.yaml': 'appFolder: ../../App data\n',
    'App data/config.yaml': config,
    'App data/Plugins/harbour-parser.yaml': PARSER,
    'App data/Plugins/harbour-rule.yaml': RULES,
  };
  return { work, files, statements, kavero: join(work, 'Kavero data') };
}

// Adds a statement file as the Statements page does (by default the
// fixture's statement of that month); the command reads and classifies it.
export async function addStatement(app, fixture, month, path = fixture.statements[month]) {
  const added = await app.call('add_statements', { accountId: ACCOUNT_ID, senderId: SENDER_ID, month, paths: [path] });
  assert.equal(added.tag, 'r', JSON.stringify(added.value));
  assert.equal(added.value.summary.parsed, 1, JSON.stringify(added.value.summary));
}

// One statement of `count` rows spread over the 84 months of 2020 to 2026,
// a quarter of them own transfers, which the rules ignore, the rest staged.
export function bulkStatement(fixture, count) {
  const shapes = [
    (i) => [`GROCER STORE ${i % 997}`, `-${(i % 500) + 1}.${String(i % 100).padStart(2, '0')}`],
    (i) => [`SALARY ACME ${i % 89}`, `${2000 + (i % 700)}.00`],
    (i) => [`OWN ACCOUNT TRANSFER ${i % 53}`, `-${(i % 900) + 10}.00`],
    (i) => [`GROCER MARKET ${i % 311}`, `-${(i % 40) + 2}.50`],
  ];
  const lines = ['Account,4321', 'Date,Description,Amount'];
  for (let i = 0; i < count; i++) {
    const month = i % 84;
    const date = `${2020 + Math.floor(month / 12)}-${String((month % 12) + 1).padStart(2, '0')}-${String((i % 28) + 1).padStart(2, '0')}`;
    lines.push([date, ...shapes[i % shapes.length](i)].join(','));
  }
  const path = join(fixture.work, 'incoming', `bulk-${count}.csv`);
  writeFileSync(path, lines.join('\n') + '\n');
  return path;
}

// CSV files as python's csv module reads them: per path, a list of records.
// One python run for all of them: starting it is the slow part.
export function readCsvFiles(paths) {
  const script =
    'import csv, json, sys\nout = []\nfor path in sys.argv[1:]:\n' +
    '    with open(path, newline="", encoding="utf-8-sig") as f:\n' +
    '        out.append([r for r in csv.reader(f) if r])\nprint(json.dumps(out))';
  return JSON.parse(execFileSync('python3', ['-c', script, ...paths], { encoding: 'utf8' }));
}

// Presses a rail button and waits for the page's heading.
export async function openPage(app, label, heading = label) {
  await app.session.execute(
    `[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === arguments[0]).click(); return null`,
    [label],
  );
  await app.session.waitFor(`return document.querySelector('#root h1')?.textContent === ${JSON.stringify(heading)}`);
}

// Clicks the first button (or summary) inside `scope` whose text is `text`.
export async function clickText(app, text, scope = '#root') {
  const found = await app.session.execute(
    `const b = [...document.querySelectorAll(arguments[1] + ' button, ' + arguments[1] + ' summary')]
       .find((e) => e.textContent === arguments[0]);
     if (b) b.click();
     return !!b;`,
    [text, scope],
  );
  assert.ok(found, `no button "${text}" in ${scope}`);
}

// The notices shown now, as [text, kind] pairs.
export const toasts = (app) =>
  app.session.execute(`return [...document.querySelectorAll('.toast')].map((t) =>
    [t.querySelector('.toast-text').textContent, t.classList.contains('toast-error') ? 'error' : 'ok'])`);

export async function waitForToast(app, text) {
  await app.session.waitFor(`return [...document.querySelectorAll('.toast-text')].some((t) => t.textContent === ${JSON.stringify(text)})`);
}

// The tiles as [label, value, note] triples.
export const tiles = (app) =>
  app.session.execute(`return [...document.querySelectorAll('.stat-tile')].map((t) =>
    [t.querySelector('.stat-label').textContent, t.querySelector('.stat-value').textContent,
     t.querySelector('.stat-note')?.textContent ?? null])`);

// The shell calls of one kind that the stand-in recorded, once there are `count`.
export async function shellCalls(app, call, count) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const calls = app.shellLog().filter((e) => e.call === call);
    if (calls.length >= count) return calls;
    if (Date.now() > deadline) throw new Error(`expected ${count} calls of ${call}, saw ${calls.length}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
