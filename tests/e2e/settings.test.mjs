// End-to-end: the Settings page with its backup export and import, in the
// real window over the real back end, on homes of their own.
//   node tests/e2e/settings.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test, before, after, describe } from 'node:test';
import { AppWindow } from './harness.mjs';
import {
  buildSetup,
  clearKeyringSecret,
  describeSetup,
  DialogAnswers,
  hasKeyring,
  keyringSecret,
  pageDriver,
} from './settings_fixture.mjs';
import { KEYS } from './webdriver.mjs';

const [binary, baseOutput] = process.argv.slice(2);
const output = join(baseOutput, 'settings');

const SUBTITLE =
  'Everything the app keeps is in one folder: accounts and institutions (config.yaml), plugins, statements and the database. Passwords stay in the system keyring.';
const NO_BACKUPS =
  'None yet. One is taken before every bulk change (applying rules, removing or re-reading months, restoring).';
const CURRENT_YEAR = String(new Date().getFullYear());
const PASSPHRASE = 'correct horse battery';
const today = () => new Date().toISOString().slice(0, 10);

const settle = () => new Promise((r) => setTimeout(r, 400));

async function showSettings(app) {
  await app.session.execute(
    `[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Settings').click(); return null`,
  );
  await app.session.waitFor(`return document.querySelector('#root h1')?.textContent === 'Settings'
    && !document.querySelector('.card')?.innerText.includes('Loading…')
    && [...document.querySelectorAll('.card h2')].some((h) => h.textContent === 'Storage')
    && !document.body.innerText.includes('Loading…')`);
  await settle();
}

async function leaveToGuide(app) {
  await app.session.execute(
    `[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Guide').click(); return null`,
  );
  await app.session.waitFor(`return document.querySelector('#root h1')?.textContent !== 'Settings'`);
}

function loggedSince(app, count, call) {
  return app
    .shellLog()
    .slice(count)
    .filter((e) => e.call === call);
}

async function waitLogged(app, count, call, n = 1) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const found = loggedSince(app, count, call);
    if (found.length >= n) return found;
    if (Date.now() > deadline) throw new Error(`expected ${n} ${call} after entry ${count}, saw ${found.length}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// First home: the page before and after a setup, the changes it makes, and
// the exports that the second home imports.
const first = {};
const exports = {};

describe('the Settings page on a home of its own', () => {
  let app, answers, ui;
  const page = () => app.session;

  before(async () => {
    app = await AppWindow.start(binary, output, {});
    answers = new DialogAnswers(app);
    ui = pageDriver(app);
    await page().waitFor('return document.fonts.status === "loaded"');
  });
  after(async () => {
    await app?.stop();
  });

  test('a fresh folder: the header, the cards in their two columns and nothing stored yet', async () => {
    await showSettings(app);
    const layout = await page().execute(`
      const columns = [...document.querySelectorAll('.settings-column')];
      return {
        subtitle: document.querySelector('.subtitle').textContent,
        columns: columns.map((c) => [...c.children].map((card) => card.querySelector('h2').textContent)),
        side: columns.map((c) => Math.round(c.getBoundingClientRect().left)),
      };`);
    assert.equal(layout.subtitle, SUBTITLE);
    assert.deepEqual(layout.columns, [
      ['General', 'Plugins and database', 'Automatic database backups'],
      ['Backup & restore: export', 'Backup & restore: import', 'Storage', 'About'],
    ]);
    assert.ok(layout.side[1] > layout.side[0], 'two columns side by side');
    const backups = await ui.text('Automatic database backups');
    assert.ok(backups.includes('the last 10 are kept') && backups.includes(NO_BACKUPS), backups);
    const storage = await ui.text('Storage');
    assert.match(storage, /Database\s+1 KB/);
    assert.match(storage, /Statement files\s+0\s+1 KB/);
    assert.match(storage, /Oldest statement\s+—/);
    assert.deepEqual(await ui.rows('Storage'), [], 'no year table');
    assert.match(await ui.text('About'), /version \d+\.\d+\.\d+/);
    assert.match(await ui.text('About'), /Kavero Zederarevo · Early access/);
    assert.match(await ui.text('General'), /App folder\s+\/.+\s+Open folder/);
    await app.screenshot('settings-fresh-light.png');

    // Open folder reveals the folder; the About links go to the opener.
    const mark = app.shellLog().length;
    await ui.click('General', 'Open folder');
    await ui.click('About', 'Terms and Conditions');
    await ui.click('About', 'Privacy Policy');
    await page().execute(`document.querySelector('.card:last-child p.muted .link-button').click(); return null`);
    await waitLogged(app, mark, 'plugin:opener|open_url', 3);
    const opened = app.shellLog().slice(mark).map((e) => [e.call.replace('plugin:opener|', ''), e.args]);
    const { folder } = (await app.call('app_folder_info')).value;
    assert.deepEqual(opened[0], ['reveal_item_in_dir', { paths: [folder] }]);
    assert.deepEqual(
      opened.slice(1).map(([call, args]) => [call, args.url.split(':')[0]]),
      [
        ['open_url', 'https'],
        ['open_url', 'https'],
        ['open_url', 'mailto'],
      ],
    );
    assert.ok(opened[1][1].url.includes('terms') && opened[2][1].url.includes('privacy'), JSON.stringify(opened));

    // Below 1000 pixels the two columns become one, the left one first.
    await page().setWindowRect({ width: 900, height: 760 });
    try {
      await page().waitFor('return innerWidth === 900');
      await settle();
      const stacked = await page().execute(`
        const [left, right] = [...document.querySelectorAll('.settings-column')].map((c) => c.getBoundingClientRect());
        return { sameLeft: Math.round(left.left) === Math.round(right.left), below: right.top >= left.bottom };`);
      assert.deepEqual(stacked, { sameLeft: true, below: true });
      await app.screenshot('settings-fresh-900.png');
    } finally {
      await page().setWindowRect({ width: 1100, height: 760 });
      await page().waitFor('return innerWidth === 1100');
    }
  });

  // A slow disk holds the page's answers: its cards say they are loading,
  // not that no backup was taken, and offer no switch or folder meanwhile.
  test('while its answers wait the cards show the loading form, then what is stored', async () => {
    await leaveToGuide(app);
    const held = ['app_folder_info', 'get_settings', 'list_db_backups'];
    await app.holdAnswers(held);
    try {
      await page().execute(
        `[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Settings').click(); return null`,
      );
      await page().waitFor(`return document.querySelector('#root h1')?.textContent === 'Settings'`);
      const loading = {
        General: 'General\nLoading…',
        'Plugins and database': 'Plugins and database\nLoading…',
        'Automatic database backups': 'Automatic database backups\nthe last 10 are kept\nLoading…',
        Storage: 'Storage\nLoading…',
      };
      for (const [title, text] of Object.entries(loading)) assert.equal((await ui.text(title)).trim(), text, title);
    } finally {
      await app.releaseAnswers(held);
    }
    await showSettings(app);
    assert.ok((await ui.text('Automatic database backups')).includes(NO_BACKUPS));
    assert.match(await ui.text('General'), /Sync when the app starts/);
  });

  // A disk whose reads fail: each part whose load failed stops waiting, the
  // folder and settings failure in the page's alert, the backups' in its card.
  test('after failed loads the cards tell the error, not that they are loading', async () => {
    await leaveToGuide(app);
    await app.failNext('app_folder_info', 'database: disk I/O error');
    await app.failNext('get_settings', 'config.yaml: Input/output error');
    await app.failNext('list_db_backups', 'Backups: Input/output error');
    await page().execute(
      `[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Settings').click(); return null`,
    );
    await page().waitFor(`return document.querySelector('#root h1')?.textContent === 'Settings'
      && document.querySelector('#root .alert') !== null`);
    const cards = await page().waitFor(`
      const text = (title) => [...document.querySelectorAll('.card')]
        .find((c) => c.querySelector('h2')?.textContent === title)?.innerText.trim();
      const backups = text('Automatic database backups');
      return backups?.includes('Backups: Input/output error') && {
        alert: document.querySelector('#root .alert').textContent,
        loading: document.querySelectorAll('#root .loading').length,
        general: text('General'),
        folders: text('Plugins and database'),
        storage: text('Storage'),
        backups,
      };`);
    // The later of the two failures wins the page's alert.
    assert.ok(['database: disk I/O error', 'config.yaml: Input/output error'].includes(cards.alert), cards.alert);
    delete cards.alert;
    assert.deepEqual(cards, {
      loading: 0,
      general: 'General',
      folders: 'Plugins and database',
      storage: 'Storage',
      backups: 'Automatic database backups\nthe last 10 are kept\nBackups: Input/output error',
    });
    await app.screenshot('settings-failed-loads.png');
    await leaveToGuide(app);
    await showSettings(app);
    assert.ok((await ui.text('Automatic database backups')).includes(NO_BACKUPS));
  });

  test('a setup shows its database backups and the statement files by year', async (t) => {
    if (!hasKeyring()) return t.skip('no D-Bus session with a keyring (run through scripts/test)');
    Object.assign(first, await buildSetup(app, CURRENT_YEAR));
    await leaveToGuide(app);
    await showSettings(app);
    const backups = await ui.rows('Automatic database backups');
    assert.equal(backups.length, 1);
    assert.match(backups[0][0], /^\d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d$/);
    assert.deepEqual(backups[0].slice(1), ['re-read', backups[0][2], 'Restore']);
    assert.match(backups[0][2], /^\d+ KB$/);
    assert.deepEqual(
      (await ui.rows('Storage')).map(([year, files, , last]) => [year, files, last]),
      [
        [CURRENT_YEAR, '1', 'current year'],
        ['2025', '1', 'Archive year…'],
        ['2024', '1', 'Archive year…'],
      ],
    );
    const storage = await ui.text('Storage');
    assert.match(storage, /Statement files\s+3\s+\d+ KB/);
    assert.match(storage, /Oldest statement\s+Feb 2024/);
    const aligned = await page().execute(`
      const card = [...document.querySelectorAll('.card')].find((c) => c.querySelector('h2').textContent === 'Storage');
      return [...card.querySelectorAll('th')].map((th) => getComputedStyle(th).textAlign);`);
    assert.deepEqual(aligned, ['left', 'right', 'right', 'left']);
    await app.screenshot('settings-light.png');
    await ui.show('Storage');
    await app.screenshot('settings-light-storage.png');
    await page().execute('window.scrollTo(0, 0); return null');
  });

  test('the theme and the two formats apply at once and are stored', async (t) => {
    if (!first.folder) return t.skip('needs the setup');
    const stored = (name) => page().execute(`return localStorage.getItem('kvr.ui.' + arguments[0])`, [name]);
    const pill = (text) =>
      page().execute(`[...document.querySelectorAll('.pill')].find((p) => p.textContent === arguments[0]).click(); return null`, [
        text,
      ]);
    await pill('Dark');
    assert.equal(await page().execute('return document.documentElement.getAttribute("data-theme")'), 'dark');
    assert.equal(await stored('theme'), '"dark"');
    await pill('2026-10-02');
    assert.equal(await stored('format.date'), '"iso"');
    await page().waitFor(`return /^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$/.test(document.querySelector('.backups-table td').textContent)`);
    await pill('112,512.38');
    assert.equal(await stored('format.number'), '"intl"');
    const look = await page().execute(`
      const css = (el, p) => getComputedStyle(el)[p];
      const card = document.querySelector('.card');
      return { card: css(card, 'backgroundColor'), radius: css(card, 'borderTopLeftRadius'),
               active: [...document.querySelectorAll('.pill.active')].map((p) => [p.textContent, css(p, 'color')]) };`);
    assert.deepEqual(look, {
      card: 'rgb(25, 28, 35)',
      radius: '12px',
      active: [
        ['Dark', 'rgb(255, 255, 255)'],
        ['2026-10-02', 'rgb(255, 255, 255)'],
        ['112,512.38', 'rgb(255, 255, 255)'],
      ],
    });
    await app.screenshot('settings-dark.png');

    // The pills are one Tab stop each; the arrow keys choose.
    await page().sendKeys(await page().element('.pill.active'), KEYS.left);
    assert.equal(await stored('theme'), '"light"');
    assert.equal(await page().execute('return document.documentElement.getAttribute("data-theme")'), null);
    await pill('02 Oct 2026');
    await pill('1,12,512.38');
    assert.deepEqual([await stored('format.date'), await stored('format.number')], ['"dmy"', '"in"']);

    // A stored value outside the list is replaced once the page binds it.
    await page().execute(`localStorage.setItem('kvr.ui.theme', '"blue"'); return null`);
    await leaveToGuide(app);
    await showSettings(app);
    assert.equal(await stored('theme'), '"light"');
  });

  test('a switch whose change cannot be saved tells why and shows the stored position', async (t) => {
    if (!first.folder) return t.skip('needs the setup');
    // A folder where config.yaml was makes every save fail (a file cannot
    // be renamed over it); the file waits aside meanwhile.
    const config = join(first.folder, 'config.yaml');
    renameSync(config, `${config}.aside`);
    mkdirSync(join(config, 'inside'), { recursive: true });
    try {
      await ui.tick('General', 'Export to Kavero after each sync');
      await page().waitFor(`return document.querySelector('.toast-error') !== null`);
      const [[kind, text]] = await ui.toasts();
      assert.equal(kind, 'toast-error');
      assert.match(text, /\S/);
      await settle();
      assert.equal((await ui.control('General', 'Export to Kavero after each sync')).checked, false);
      await app.screenshot('settings-switch-not-saved.png');
      assert.equal((await app.call('get_settings')).value.autoExportAfterSync, false);
    } finally {
      rmSync(config, { recursive: true, force: true });
      renameSync(`${config}.aside`, config);
      await ui.dismissToasts();
    }
  });

  test('restoring a database backup asks first and takes a backup of its own', async (t) => {
    if (!first.folder) return t.skip('needs the setup');
    const [row] = await ui.rows('Automatic database backups');
    const mark = app.shellLog().length;
    answers.push('message', 'Cancel');
    await ui.click('Automatic database backups', 'Restore');
    const [asked] = await waitLogged(app, mark, 'plugin:dialog|message');
    assert.deepEqual(asked.args, {
      title: 'Kavero Zederarevo',
      message: `Restore the database as it was on ${row[0]} (before re-read)? The current database is backed up first.`,
      kind: 'warning',
      okLabel: 'Restore',
      cancelLabel: 'Cancel',
    });
    await settle();
    assert.equal((await ui.rows('Automatic database backups')).length, 1, 'cancelled: nothing restored');

    answers.push('message', 'Restore');
    await ui.click('Automatic database backups', 'Restore');
    await page().waitFor(`return document.querySelectorAll('.backups-table tbody tr').length === 2`);
    assert.deepEqual((await ui.rows('Automatic database backups')).map((r) => r[1]).sort(), ['before restore', 're-read']);
    assert.deepEqual(await ui.toasts(), [['toast-ok', 'Database restored. The previous one was backed up first.']]);
    await ui.show('Automatic database backups');
    await app.screenshot('settings-backups-restored.png');
    await ui.dismissToasts();
  });

  test('archiving a past year zips its files and lists it as archived', async (t) => {
    if (!first.folder) return t.skip('needs the setup');
    const mark = app.shellLog().length;
    answers.push('message', 'Archive');
    const row2025 = await page().execute(`
      const card = [...document.querySelectorAll('.card')].find((c) => c.querySelector('h2').textContent === 'Storage');
      const tr = [...card.querySelectorAll('tbody tr')].find((r) => r.cells[0].textContent === '2025');
      tr.querySelector('button').click();
      return true;`);
    assert.ok(row2025);
    const [asked] = await waitLogged(app, mark, 'plugin:dialog|message');
    assert.equal(
      asked.args.message,
      "Archive 2025? Its statement files are zipped into Statements/Archive/2025.zip and removed from the month folders. Their rows stay in your data, but they can't be re-read until you unzip them.",
    );
    assert.deepEqual([asked.args.kind, asked.args.okLabel], ['info', 'Archive']);
    await page().waitFor(`return [...document.querySelectorAll('.toast-text')].some((t) => t.textContent.startsWith('Archived'))`);
    assert.deepEqual(await ui.toasts(), [['toast-ok', 'Archived 1 statement file of 2025.']]);
    await page().waitFor(`
      const card = [...document.querySelectorAll('.card')].find((c) => c.querySelector('h2').textContent === 'Storage');
      return [...card.querySelectorAll('tbody tr')].some((r) => r.cells[0].textContent === '2025' && r.cells[3].textContent === 'archived');`);
    const year = (await ui.rows('Storage')).find((r) => r[0] === '2025');
    assert.deepEqual([year[1], year[3]], ['0', 'archived']);
    assert.ok(existsSync(join(first.folder, 'Statements', 'Archive', '2025.zip')));
    await ui.show('Storage');
    await app.screenshot('settings-archived.png');
    await ui.dismissToasts();
  });

  test('the export card checks the passphrases and empties them when passwords are ticked again', async (t) => {
    if (!first.folder) return t.skip('needs the setup');
    const card = 'Backup & restore: export';
    assert.match(await ui.text(card), /Include statements and the database \(\d+ files, \d+ KB\)/);
    // By keyboard: the box ticks with Space, the field takes typed keys.
    const box = await page().execute(`
      const card = [...document.querySelectorAll('.card')].find((c) => c.querySelector('h2').textContent === arguments[0]);
      const label = [...card.querySelectorAll('label')].find((l) => l.textContent.startsWith('Include passwords'));
      document.getElementById(label.htmlFor).focus();
      return document.activeElement === document.getElementById(label.htmlFor);`, [card]);
    assert.ok(box);
    await page().sendKeys(await page().element('.backup-card input:focus'), ' ');
    await page().waitFor(`return document.querySelectorAll('.backup-card input[type=password]').length === 2`);
    const alert = await page().execute(`return document.querySelector('.backup-card .alert-warning').innerHTML`);
    assert.match(alert, /Anyone with the zip <b>and<\/b> the passphrase can read them/);
    await page().sendKeys(await page().element('.backup-card input[type=password]'), 'seven77');
    await page().sendKeys(await page().element('.backup-card input[type=password]:not(:focus)'), 'seven77');
    assert.match(await ui.text(card), /Use at least 8 characters\./);
    assert.deepEqual((await ui.buttons(card)).find(([text]) => text === 'Export…'), ['Export…', true]);
    const fields = await page().execute(
      `return [...document.querySelectorAll('.backup-card input[type=password]')].map((i) => [i.value, i.autocomplete])`,
    );
    assert.deepEqual(fields, [
      ['seven77', 'new-password'],
      ['seven77', 'new-password'],
    ]);
    await app.screenshot('settings-export-short.png');

    await ui.type(card, 'Passphrase', 'eight888');
    await ui.type(card, 'Repeat passphrase', 'eight88X');
    assert.match(await ui.text(card), /The two passphrases differ\./);
    await ui.type(card, 'Repeat passphrase', 'eight888');
    assert.doesNotMatch(await ui.text(card), /Use at least|differ/);
    assert.deepEqual((await ui.buttons(card)).find(([text]) => text === 'Export…'), ['Export…', false]);

    await ui.tick(card, 'Include passwords');
    await ui.tick(card, 'Include passwords');
    assert.deepEqual(
      [(await ui.control(card, 'Passphrase')).value, (await ui.control(card, 'Repeat passphrase')).value],
      ['', ''],
    );
  });

  test('an export with passwords writes the zip; a failed one keeps the passphrases', async (t) => {
    if (!first.folder) return t.skip('needs the setup');
    const card = 'Backup & restore: export';
    mkdirSync(join(app.home, 'out'), { recursive: true });
    writeFileSync(join(app.home, 'out', 'not-a-folder'), 'a file');
    exports.full = join(app.home, 'out', 'full.zip');
    first.setup = await describeSetup(app);
    await ui.tick(card, 'Include statements and the database');
    await ui.type(card, 'Passphrase', PASSPHRASE);
    await ui.type(card, 'Repeat passphrase', PASSPHRASE);

    const mark = app.shellLog().length;
    answers.push('save', join(app.home, 'out', 'not-a-folder', 'x.zip'));
    await ui.click(card, 'Export…');
    await page().waitFor(`return document.querySelector('.backup-card .alert-error') !== null`);
    const [asked] = await waitLogged(app, mark, 'plugin:dialog|save');
    assert.deepEqual(asked.args, {
      title: 'Export to',
      defaultPath: `kavero-automation-${today()}.zip`,
      filters: [{ name: 'Zip', extensions: ['zip'] }],
    });
    assert.equal((await ui.control(card, 'Passphrase')).value, PASSPHRASE, 'kept after a failure');

    answers.push('save', exports.full);
    await ui.click(card, 'Export…');
    await page().waitFor(`return document.querySelector('.backup-card .alert-ok') !== null`);
    const success = await page().execute(`return document.querySelector('.backup-card .alert-ok').innerText.trim()`);
    assert.match(
      success,
      new RegExp(`^Exported \\d+ files \\(\\d+ KB\\) plus the settings and 2 encrypted passwords to ${exports.full}\\.$`),
    );
    assert.equal(await page().execute(`return document.querySelector('.backup-card .alert-error')`), null);
    assert.deepEqual(
      [(await ui.control(card, 'Passphrase')).value, (await ui.control(card, 'Repeat passphrase')).value],
      ['', ''],
    );
    assert.ok(existsSync(exports.full));
    await app.screenshot('settings-exported.png');

    const before = app.shellLog().length;
    await page().execute(`document.querySelector('.backup-card .alert-ok .link-button').click(); return null`);
    const [reveal] = await waitLogged(app, before, 'plugin:opener|reveal_item_in_dir');
    assert.deepEqual(reveal.args, { paths: [exports.full] });
  });

  test('an export without passwords sends no passphrase', async (t) => {
    if (!first.folder) return t.skip('needs the setup');
    const card = 'Backup & restore: export';
    exports.plain = join(app.home, 'out', 'plain.zip');
    await ui.tick(card, 'Include statements and the database');
    await ui.tick(card, 'Include passwords');
    answers.push('save', exports.plain);
    await ui.click(card, 'Export…');
    await page().waitFor(`return document.querySelector('.backup-card .alert-ok')?.innerText.includes('plain.zip')`);
    const success = await page().execute(`return document.querySelector('.backup-card .alert-ok').innerText.trim()`);
    assert.match(success, /^Exported \d+ files? \(\d+ KB\) plus the settings to .*plain\.zip\.$/);
  });

  test('folders and switches: a reload drops a folder draft, a save and the switches outlast a restart', async (t) => {
    if (!first.folder) return t.skip('needs the setup');
    const card = 'Plugins and database';
    const settings = await app.call('get_settings');
    const { pluginsDir, databasePath } = settings.value;
    const saveShown = async () => (await ui.buttons(card)).some(([text]) => text === 'Save folders');

    // Browse: the folder dialog starts at the draft's folder; the same
    // folder chosen again leaves nothing to save.
    let mark = app.shellLog().length;
    answers.push('open', pluginsDir);
    await ui.click(card, 'Browse…');
    const [open] = await waitLogged(app, mark, 'plugin:dialog|open');
    assert.deepEqual([open.args.directory, open.args.defaultPath], [true, pluginsDir]);
    await settle();
    assert.equal(await saveShown(), false);

    mark = app.shellLog().length;
    answers.push('save', join(first.folder, 'elsewhere.sqlite'));
    await page().execute(`
      const card = [...document.querySelectorAll('.card')].find((c) => c.querySelector('h2').textContent === arguments[0]);
      card.querySelectorAll('button')[1].click(); return null;`, [card]);
    const [save] = await waitLogged(app, mark, 'plugin:dialog|save');
    assert.deepEqual(save.args, {
      title: 'Database file',
      defaultPath: databasePath,
      filters: [{ name: 'SQLite database', extensions: ['sqlite', 'db'] }],
    });
    await page().waitFor(`return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Save folders')`);
    assert.match(await ui.text(card), /Parsers and Rules reload from the new plugins folder\./);
    await app.screenshot('settings-folders-changed.png');

    // Leaving now asks; keeping the edit stays on the page.
    mark = app.shellLog().length;
    answers.push('message', 'Keep editing');
    await page().execute(
      `[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Guide').click(); return null`,
    );
    const [guard] = await waitLogged(app, mark, 'plugin:dialog|message');
    assert.equal(guard.args.okLabel, 'Discard changes');
    await settle();
    assert.equal(await page().execute(`return document.querySelector('#root h1').textContent`), 'Settings');

    // Flipping a switch reloads the settings, which drops the draft.
    await ui.tick('General', 'Sync when the app starts');
    await page().waitFor(`return ![...document.querySelectorAll('button')].some((b) => b.textContent === 'Save folders')`);
    assert.equal((await ui.control(card, 'Database file')).value, databasePath);
    assert.equal((await ui.control('General', 'Sync when the app starts')).checked, true);

    // A blank folder is refused by the back end and the draft stays.
    await ui.type(card, 'Plugins folder', '   ');
    await ui.click(card, 'Save folders');
    await page().waitFor(`return document.querySelector('.toast-error') !== null`);
    assert.deepEqual(await ui.toasts(), [['toast-error', 'Both the plugins folder and the database file are required']]);
    assert.equal((await ui.control(card, 'Plugins folder')).value, '   ');
    await ui.dismissToasts();

    // So is a relative folder, which would land below whatever folder started the window.
    await ui.type(card, 'Plugins folder', 'relative/plugins');
    await ui.click(card, 'Save folders');
    await page().waitFor(`return document.querySelector('.toast-error') !== null`);
    assert.deepEqual(await ui.toasts(), [
      ['toast-error', 'Cannot use plugins folder: relative/plugins is not a full path (start it with / or ~/)'],
    ]);
    assert.equal((await ui.control(card, 'Plugins folder')).value, 'relative/plugins');
    await ui.dismissToasts();

    const newPlugins = join(first.folder, 'More plugins');
    await ui.type(card, 'Plugins folder', newPlugins);
    await ui.click(card, 'Save folders');
    await page().waitFor(`return [...document.querySelectorAll('.toast-text')].some((t) => t.textContent === 'Folders saved.')`);
    await page().waitFor(`return ![...document.querySelectorAll('button')].some((b) => b.textContent === 'Save folders')`);
    await ui.tick('General', 'Export to Kavero after each sync');
    await page().waitFor(`
      const card = [...document.querySelectorAll('.card')].find((c) => c.querySelector('h2').textContent === 'General');
      return card.querySelectorAll('input:checked').length === 2`);
    await settle();

    // The start-up sync that the switch asks for then fetches nothing: the
    // one account is turned off (its mail server is not a real one).
    const [account] = (await app.call('list_accounts')).value;
    const off = await app.call('save_account', { req: { account: { ...account, enabled: false }, password: null } });
    assert.equal(off.tag, 'r', JSON.stringify(off.value));
    await app.restart();
    answers.reset();
    await showSettings(app);
    assert.equal((await ui.control('General', 'Sync when the app starts')).checked, true);
    assert.equal((await ui.control('General', 'Export to Kavero after each sync')).checked, true);
    assert.equal((await ui.control(card, 'Plugins folder')).value, newPlugins);
    // Turn the start-up sync off again for the windows that follow.
    await ui.tick('General', 'Sync when the app starts');
    await page().waitFor(`return !document.querySelector('.switch-row input').checked`);
  });
});

// Second home: a fresh start imports what the first exported.
describe('importing a backup into a fresh home', () => {
  let app, answers, ui;
  const page = () => app.session;
  const card = 'Backup & restore: import';

  before(async () => {
    if (!exports.full) return;
    app = await AppWindow.start(binary, output, {});
    answers = new DialogAnswers(app);
    ui = pageDriver(app);
    await page().waitFor('return document.fonts.status === "loaded"');
    await showSettings(app);
  });
  after(async () => {
    await app?.stop();
  });

  test('a file that is not a backup shows the inspection error and no Import button', async (t) => {
    if (!app) return t.skip('needs the exports of the first home');
    const text = join(app.home, 'notes.zip');
    writeFileSync(text, 'not a zip at all');
    answers.push('open', text);
    const mark = app.shellLog().length;
    await ui.click(card, 'Choose…');
    const [open] = await waitLogged(app, mark, 'plugin:dialog|open');
    assert.deepEqual([open.args.title, open.args.multiple, open.args.filters], [
      'Import from',
      false,
      [{ name: 'Zip', extensions: ['zip'] }],
    ]);
    await page().waitFor(`return document.querySelectorAll('.backup-card .alert-error').length === 1`);
    assert.match(await ui.text(card), /No file chosen/);
    assert.match(await ui.text(card), /not a backup zip: /);
    assert.equal((await ui.buttons(card)).some(([b]) => b === 'Import'), false);
    await ui.show(card);
    await app.screenshot('settings-import-not-a-backup.png');
  });

  test('a backup without statements or passwords: its manifest, and the confirmation that keeps the statements', async (t) => {
    if (!app) return t.skip('needs the exports of the first home');
    answers.push('open', exports.plain);
    await ui.click(card, 'Choose…');
    await page().waitFor(`return document.querySelector('.manifest-list') !== null`);
    const lines = await page().execute(`return [...document.querySelectorAll('.manifest-list li')].map((li) => li.textContent)`);
    assert.match(lines[0], new RegExp(`^Exported .+ from ${first.folder}$`));
    assert.deepEqual(lines.slice(1), ['Settings and plugins (no statements or database)', 'No passwords']);
    assert.equal(await ui.control(card, 'Passphrase'), null);
    const mark = app.shellLog().length;
    answers.push('message', 'Cancel');
    await ui.click(card, 'Import');
    const [asked] = await waitLogged(app, mark, 'plugin:dialog|message');
    assert.equal(
      asked.args.message,
      "Importing replaces your accounts, watched senders, settings and plugins (statements and the database stay) with the backup's. The current ones are moved to the app folder's .backups folder first.",
    );
    await settle();
    assert.deepEqual((await app.call('list_accounts')).value, [], 'cancelled: nothing imported');
  });

  test('the full backup brings back the accounts, institutions, plugins, statements and keyring entries', async (t) => {
    if (!app) return t.skip('needs the exports of the first home');
    const imap = `imap:${first.accountId}`;
    const file = `statement:${first.accountId}:${first.senderId}`;
    clearKeyringSecret(imap);
    clearKeyringSecret(file);
    assert.deepEqual([keyringSecret(imap), keyringSecret(file)], [null, null]);

    answers.push('open', exports.full);
    await ui.click(card, 'Choose…');
    await page().waitFor(`return document.querySelector('.manifest-list')?.innerText.includes('Encrypted passwords included')`);
    const lines = await page().execute(`return [...document.querySelectorAll('.manifest-list li')].map((li) => li.textContent)`);
    assert.deepEqual(lines.slice(1), ['Settings and plugins, statements and the database', 'Encrypted passwords included']);
    const field = await ui.control(card, 'Passphrase');
    assert.deepEqual([field.type, field.autocomplete], ['password', 'off']);
    assert.match(await ui.text(card), /Leave empty to import without the passwords \(you can type them in the app later\)\./);
    await ui.show(card);
    await app.screenshot('settings-import-manifest.png');

    // A wrong passphrase fails in the card and replaces nothing.
    await ui.type(card, 'Passphrase', `${PASSPHRASE}!`);
    let mark = app.shellLog().length;
    answers.push('message', 'Import');
    await ui.click(card, 'Import');
    const [asked] = await waitLogged(app, mark, 'plugin:dialog|message');
    assert.deepEqual([asked.args.kind, asked.args.okLabel], ['warning', 'Import']);
    assert.match(asked.args.message, /^Importing replaces your accounts, watched senders, settings, plugins, statements and database with/);
    await page().waitFor(`return document.querySelector('.backup-card .alert-error') !== null`);
    assert.match(await ui.text(card), /Wrong passphrase: the passwords couldn't be unlocked\./);
    await ui.show(card);
    await app.screenshot('settings-import-wrong-passphrase.png');

    await ui.type(card, 'Passphrase', PASSPHRASE);
    mark = app.shellLog().length;
    answers.push('message', 'Import', 'OK');
    await ui.click(card, 'Import');
    const [, done] = await waitLogged(app, mark, 'plugin:dialog|message', 2);
    assert.match(
      done.args.message,
      /^Imported \d+ files and 2 passwords\. The previous files are in .+\/\.backups\/\d{8}_\d{6}\. The app reloads now\.$/,
    );
    assert.equal(done.args.kind, 'info');
    await page().waitFor(`return document.querySelector('#root h1')?.textContent === 'How Kavero Zederarevo works'`);

    const restored = await describeSetup(app);
    assert.deepEqual(restored.accounts, [
      {
        id: first.accountId,
        label: 'Personal',
        email: 'me@example.org',
        senders: [[first.senderId, 'statements@bank.example', 'Example Bank', 'bank-parser.yaml', true]],
      },
    ]);
    assert.deepEqual(restored.accounts, first.setup.accounts);
    assert.ok(restored.plugins.includes('bank-parser.yaml'), JSON.stringify(restored.plugins));
    assert.deepEqual(restored.plugins, first.setup.plugins);
    assert.equal(restored.statements.length, 1);
    assert.ok(restored.statements[0][2] > 0, 'the statement has its rows');
    assert.deepEqual(restored.statements, first.setup.statements);
    assert.deepEqual(restored.years, first.setup.years);
    assert.deepEqual(
      restored.years.map((y) => [y.year, y.files, y.archived]),
      [
        [CURRENT_YEAR, 1, false],
        ['2025', 0, true],
        ['2024', 1, false],
      ],
    );
    assert.deepEqual([keyringSecret(imap), keyringSecret(file)], ['imap secret e2e', 'pdf secret e2e']);

    await showSettings(app);
    await ui.show('Storage');
    await app.screenshot('settings-after-import.png');
  });
});
