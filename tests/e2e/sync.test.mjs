// End-to-end: a sync as the user sees it in the real window, against the test
// Dovecot. A wrong password leaves its error on the Statements page, with a
// link to the account on Sources, until the next sync; a first sync over a
// few hundred messages shows which account it fetches and how far it got,
// beside the sync buttons, while it runs.
//   node tests/e2e/sync.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { AppWindow } from './harness.mjs';
import { startMailScript } from './sources_peers.mjs';
import { monthLabel, monthsAgo, statementsPage as ui } from './statements_page.mjs';

const [binary, outputRoot] = process.argv.slice(2);
const output = join(outputRoot, 'sync');
const TESTS = join(dirname(fileURLToPath(import.meta.url)), '..');
const haveKeyring = !!process.env.DBUS_SESSION_BUS_ADDRESS;
const skip = haveKeyring ? false : 'no D-Bus session with a keyring (run through scripts/test)';
// Enough for the sync to be still under way while its pictures are taken.
const MESSAGES = 1500;
// As the page writes counts: grouped in thousands.
const SHOWN = MESSAGES.toLocaleString('en');
const count = (text) => Number(text.replaceAll(',', ''));
const thisMonth = monthLabel(monthsAgo(new Date(), 0));

let app, mail, account, statementsFolder;
const page = () => app.session;

const startMail = () =>
  startMailScript([join(TESTS, 'e2e/sync_mail.py'), join(TESTS, 'fixtures/reading'), String(MESSAGES)]);

async function ok(reply, what) {
  const { tag, value } = await reply;
  assert.equal(tag, 'r', `${what}: ${JSON.stringify(value)}`);
  return value;
}

const saveAccount = (id, password) =>
  ok(
    app.call('save_account', {
      req: {
        account: {
          id,
          providerId: 'custom',
          label: 'Work mail',
          email: 'kz@mail.example',
          imapHost: mail.host,
          imapPort: mail.port,
          username: 'kz',
          mailbox: 'INBOX',
          savePath: statementsFolder,
          enabled: true,
          senders: account?.senders ?? [],
          signIn: 'password',
        },
        password,
      },
    }),
    'save_account',
  );

before(async () => {
  if (!haveKeyring) return;
  mail = await startMail();
  process.env.SSL_CERT_FILE = mail.caFile;
  app = await AppWindow.start(binary, output, {});
  await page().waitFor('return document.fonts.status === "loaded"');
  statementsFolder = await ok(app.call('default_save_path'), 'default_save_path');
  account = await saveAccount('', 'not the password');
  await ok(
    app.call('save_sender', {
      accountId: account.id,
      sender: {
        id: '',
        address: 'statements@bank.example',
        institution: 'Example Bank',
        subjectContains: '',
        hasFilePassword: false,
        parserPlugin: null,
      },
      filePassword: null,
    }),
    'save_sender',
  );
  account = (await ok(app.call('list_accounts'), 'list_accounts'))[0];
});

after(async () => {
  try {
    await app?.stop();
  } finally {
    await mail?.stop();
  }
});

const looks = (name, selector) => app.looks(name, selector);

const problems = () =>
  page().execute(`return [...document.querySelectorAll('.sync-problems li')].map((li) => ({
    text: li.textContent,
    link: li.querySelector('.link-button')?.textContent ?? null,
  }))`);

test('a wrong password shows its error on Statements until the next sync, with a link to the account', { skip }, async () => {
  await ui.show(page());
  await ui.clickText(page(), '.page-header', 'Sync now');
  await ui.toast(page(), `Sync ${thisMonth}: 0 new files, 0 statements read, 1 problem (see Statements).`, 'error', 60000);
  const shown = await problems();
  assert.equal(shown.length, 1, JSON.stringify(shown));
  assert.match(shown[0].text, /^Work mail: mail error: .*Authentication failed/);
  assert.equal(shown[0].link, 'Open the account on Sources');
  assert.equal(
    await page().execute('return document.querySelector(".sync-problems").closest(".alert").querySelector(".alert-title").textContent'),
    'A problem in the last sync',
  );
  await looks('statements-sync-problem', '.sync-problems');

  // It stays while the user looks at other pages and comes back.
  await page().execute(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Data').click(); return null`);
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Data"');
  await ui.show(page());
  assert.equal((await problems()).length, 1);

  // The link opens Sources with the account's card in view and focused.
  await page().execute(
    `[...document.querySelectorAll('.sync-problems .link-button')][0].click(); return null`,
  );
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Sources"');
  const focused = await page()
    .waitFor(
      `const card = document.activeElement?.closest('.account-card');
       return card && card.classList.contains('focused') ? card.querySelector('h2').textContent : null;`,
    )
    .catch(async (e) => {
      const state = await page().execute(`return {
        active: document.activeElement?.outerHTML.slice(0, 120),
        focused: [...document.querySelectorAll('.account-card.focused h2')].map((h) => h.textContent),
        cards: document.querySelectorAll('.account-card').length }`);
      assert.fail(`${e.message}: ${JSON.stringify(state)}`);
    });
  assert.equal(focused, 'Work mail');
  await looks('sources-account-focused', '.account-card.focused');
});

test('a first sync over hundreds of messages shows the account and how far it got', { skip }, async () => {
  await saveAccount(account.id, mail.users.kz);
  await ui.show(page());
  // Every progress text and rail count shown while the sync runs.
  await page().execute(`
    window.kzProgress = { page: [], rail: [] };
    const seen = (list, text) => text && list[list.length - 1] !== text && list.push(text);
    window.kzProgressObserver = new MutationObserver(() => {
      seen(window.kzProgress.page, document.querySelector('.sync-progress-text')?.textContent);
      seen(window.kzProgress.rail, document.querySelector('.rail .sync-counts')?.innerText.trim().split(/\\n+/).join(' | '));
    });
    window.kzProgressObserver.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    return null;`);
  await ui.clickText(page(), '.page-header', 'Sync now');
  // The next sync begins afresh: the last one's problem goes at once.
  await page().waitFor('return document.querySelector(".sync-problems") === null');
  const midway = new RegExp(`^Fetching Work mail: ([\\d,]+) of ${SHOWN} messages looked at, ([\\d,]+) files? saved\\.$`);
  await page().waitFor(
    `const t = document.querySelector('.sync-progress-text')?.textContent ?? '';
     const m = t.match(new RegExp(${JSON.stringify(midway.source)}));
     return m && Number(m[1].replaceAll(',', '')) >= 100 && Number(m[2].replaceAll(',', '')) > 0;`,
    120000,
  );
  await looks('sync-progress', '.sync-progress');
  await ui.toast(page(), `Sync ${thisMonth}: ${SHOWN} new files, 0 statements read.`, 'ok', 180000);
  const seen = await page().execute('window.kzProgressObserver.disconnect(); return window.kzProgress');

  const counts = seen.page.map((t) => t.match(midway)).filter(Boolean).map((m) => [count(m[1]), count(m[2])]);
  assert.ok(counts.length >= 5, JSON.stringify(seen.page));
  for (let i = 1; i < counts.length; i++) {
    assert.ok(counts[i][0] >= counts[i - 1][0] && counts[i][1] >= counts[i - 1][1], JSON.stringify(counts));
  }
  assert.ok(counts.every(([done, saved]) => done <= MESSAGES && saved <= done), JSON.stringify(counts));
  assert.ok(counts.some(([done]) => done > 0 && done < MESSAGES), JSON.stringify(counts));
  assert.ok(seen.page.includes('Reading & classifying the statements…'), JSON.stringify(seen.page.slice(-3)));
  assert.ok(
    seen.rail.some((t) => new RegExp(`^[\\d,]+ of ${SHOWN} \\| [\\d,]+ saved$`).test(t)),
    JSON.stringify(seen.rail.slice(0, 5)),
  );
  // Nothing of it is left once the sync is over, and it went well.
  assert.equal(await page().execute('return document.querySelector(".sync-progress, .rail .sync-counts, .sync-problems")'), null);
  const saved = readdirSync(join(statementsFolder, 'Example Bank', monthsAgo(new Date(), 0)));
  assert.equal(saved.length, MESSAGES);
});

// One "dd/mm/yyyy description amount balance" line a row, as the reading
// fixtures are written.
const BANK_PARSER = `name: West Bank
fileTypes: [pdf]
dateFormats: ['%d/%m/%Y']
pdf:
  start: '^\\d\\d/\\d\\d/\\d{4}\\s'
  pattern: '^(?P<date>\\S+) (?P<description>.+?) (?P<amount>-?[\\d,]+\\.\\d\\d) (?P<balance>[\\d,]+\\.\\d\\d)$'
`;

const monthRows = (label) => ui.months(page()).then((months) => months.find((m) => m.label === label)?.rows ?? []);

test('a statement mailed on the last evening of the month before is read by the sync that saves it', { skip }, async () => {
  const settings = await ok(app.call('get_settings'), 'get_settings');
  mkdirSync(settings.pluginsDir, { recursive: true });
  writeFileSync(join(settings.pluginsDir, 'west-parser.yaml'), BANK_PARSER);
  // Only West Bank is watched now, so the sync does not download the bulk again.
  await ok(app.call('delete_sender', { accountId: account.id, senderId: account.senders[0].id }), 'delete_sender');
  await ok(
    app.call('save_sender', {
      accountId: account.id,
      sender: {
        id: '',
        address: 'statements@west.example',
        institution: 'West Bank',
        subjectContains: '',
        hasFilePassword: false,
        parserPlugin: 'west-parser.yaml',
      },
      filePassword: null,
    }),
    'save_sender',
  );
  const lastMonth = monthsAgo(new Date(), 1);
  await ui.show(page());
  await ui.clickText(page(), '.page-header', 'Sync now');
  await ui.toast(page(), `Sync ${thisMonth}: 1 new file, 1 statement read.`, 'ok', 60000);
  assert.deepEqual(readdirSync(join(statementsFolder, 'West Bank', lastMonth)), ['Work mail - West Bank - west.pdf']);
  await ui.pill(page(), 'Year', 'All years');
  const card = `.month-card[aria-label=${JSON.stringify(monthLabel(lastMonth))}]`;
  await page().waitFor(`return document.querySelector(${JSON.stringify(card)}) !== null`);
  if (!(await monthRows(monthLabel(lastMonth))).length) await ui.toggle(page(), monthLabel(lastMonth));
  await page().waitFor(`return document.querySelectorAll(${JSON.stringify(`${card} tbody tr`)}).length > 0`);
  const [row] = await monthRows(monthLabel(lastMonth));
  assert.deepEqual([row.institution, row.statement, row.rows, row.status], ['West Bank', 'west.pdf', '4', 'Read']);
  assert.equal(await page().execute('return document.querySelector(".waiting-files")'), null);

  // Taken out of the data but left on the disk, it is a problem until read.
  const stored = await ok(app.call('stored_statements'), 'stored_statements');
  await ok(app.call('remove_statements', { ids: stored.map((s) => s.id), deleteFiles: false }), 'remove_statements');
  await page().execute(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Data').click(); return null`);
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Data"');
  await ui.show(page());
  const alert = await page().waitFor(`const list = document.querySelector('.waiting-files');
    return list && list.closest('.alert').innerText`);
  assert.equal(
    alert.replace(/\s+/g, ' ').trim(),
    `1 statement arrived and was never read West Bank (Work mail), ${monthLabel(lastMonth)}: west.pdf Read now`,
  );
  await looks('statements-waiting-file', '.waiting-files');
  await ui.clickText(page(), '.alert', 'Read now');
  await page().waitFor('return document.querySelector(".waiting-files") === null', 60000);
  const overview = await ok(app.call('statement_overview'), 'statement_overview');
  // Its rows are of January 2024: the month's own statement is still expected.
  assert.deepEqual(
    overview.filter((r) => r.month === lastMonth).map((r) => [r.institution, r.status, r.rows]),
    [
      ['West Bank', 'read', 4],
      ['West Bank', 'expected', 0],
    ],
  );
});

test('a plugins folder below a file is refused in Settings, and Parsers and Rules point there', { skip }, async () => {
  const blocker = join(app.home, 'blocker');
  writeFileSync(blocker, 'a file where a folder would have to be\n');
  const settings = await ok(app.call('get_settings'), 'get_settings');
  const refused = await app.call('save_settings', { settings: { ...settings, pluginsDir: join(blocker, 'Plugins') } });
  assert.deepEqual(refused, { tag: 'e', value: `Cannot use plugins folder: ${blocker}: Not a directory` });

  // A folder that became unusable after it was chosen: config.yaml says so.
  const { folder } = await ok(app.call('app_folder_info'), 'app_folder_info');
  const config = join(folder, 'config.yaml');
  execFileSync('python3', [
    '-c',
    `import sys, yaml
path, plugins = sys.argv[1:]
data = yaml.safe_load(open(path)) or {}
data.setdefault('settings', {})['pluginsDir'] = plugins
yaml.safe_dump(data, open(path, 'w'), allow_unicode=True)`,
    config,
    join(blocker, 'Plugins'),
  ]);
  await app.restart();
  const expected = `I/O error: ${join(blocker, 'Plugins')}: Not a directory`;
  for (const [label, heading] of [
    ['Rules', 'Rules'],
    ['Parsers', 'Parsers'],
  ]) {
    await page().execute(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === arguments[0]).click(); return null`, [label]);
    await page().waitFor(`return document.querySelector("#root h1")?.textContent === ${JSON.stringify(heading)}`);
    const alert = await page().waitFor(`return document.querySelector('main .alert-error')?.innerText ?? null`, 20000);
    assert.equal(alert.replace(/\s+/g, ' ').trim(), `${expected} Check the plugins folder in Settings (Plugins and database).`);
  }
  await looks('parsers-plugins-folder', 'main .alert-error');
  await page().execute(`[...document.querySelectorAll('main .alert-error .link-button')][0].click(); return null`);
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Settings"');
});
