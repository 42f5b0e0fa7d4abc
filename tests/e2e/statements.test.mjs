// End-to-end: the Statements page and the statement viewer in the real window,
// with the real back end on a home folder of its own.
//   node tests/e2e/statements.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { AppWindow } from './harness.mjs';
import { KEYS } from './webdriver.mjs';
import { monthLabel, monthsAgo, statementsPage as ui } from './statements_page.mjs';

const [binary, output] = process.argv.slice(2);
const shots = join(output, 'statements');
const READING = join(dirname(fileURLToPath(import.meta.url)), '../fixtures/reading');

// One "dd/mm/yyyy description amount balance" line a row, as the reading
// fixtures are written.
const BANK_PARSER = `name: Example Bank
fileTypes: [pdf]
dateFormats: ['%d/%m/%Y']
pdf:
  start: '^\\d\\d/\\d\\d/\\d{4}\\s'
  pattern: '^(?P<date>\\S+) (?P<description>.+?) (?P<amount>-?[\\d,]+\\.\\d\\d) (?P<balance>[\\d,]+\\.\\d\\d)$'
`;

const C = (n) => monthsAgo(new Date(), n);

let app;
let downloads;
let statementsFolder;
let account;
const senders = {};
const page = () => app.session;

async function ok(reply, what) {
  const { tag, value } = await reply;
  assert.equal(tag, 'r', `${what}: ${JSON.stringify(value)}`);
  return value;
}

// A mailbox that never fetches (it is switched off, and its server is a
// closed loopback port) with two institutions: Bank A with a parser and a
// saved statement-file password, Bank B without a parser.
async function prepare() {
  const settings = await ok(app.call('get_settings'), 'get_settings');
  mkdirSync(settings.pluginsDir, { recursive: true });
  writeFileSync(join(settings.pluginsDir, 'bank-parser.yaml'), BANK_PARSER);
  statementsFolder = await ok(app.call('default_save_path'), 'default_save_path');
  account = await ok(
    app.call('save_account', {
      req: {
        account: {
          id: '',
          providerId: '',
          label: 'Personal',
          email: 'me@mail.example',
          imapHost: '127.0.0.1',
          imapPort: 9,
          username: 'me',
          mailbox: 'INBOX',
          savePath: statementsFolder,
          enabled: false,
          senders: [],
          signIn: 'password',
        },
        password: 'imap secret',
      },
    }),
    'save_account',
  );
  const sender = (address, institution, parserPlugin, filePassword) =>
    ok(
      app.call('save_sender', {
        accountId: account.id,
        sender: { id: '', address, institution, subjectContains: '', hasFilePassword: false, parserPlugin },
        filePassword,
      }),
      `save_sender ${institution}`,
    );
  senders.a = await sender('statements@bank-a.example', 'Bank A', 'bank-parser.yaml', 'userr6');
  senders.b = await sender('alerts@bank-b.example', 'Bank B', null, null);

  downloads = join(app.home, 'Downloads');
  mkdirSync(downloads, { recursive: true });
  for (const name of ['statement.pdf', 'three-pages.pdf', 'truncated.pdf', 'aes-256-r6.pdf', 'statement.csv']) {
    copyFileSync(join(READING, name), join(downloads, name));
  }
  writeFileSync(join(downloads, 'notes.txt'), 'not a statement\n');
}

before(async () => {
  app = await AppWindow.start(binary, shots, {});
  await page().waitFor('return document.fonts.status === "loaded"');
  await prepare();
  await ui.show(page());
});

after(async () => {
  await app?.stop();
});

const file = (name) => join(downloads, name);

// The scripted desktop counts the answers it has given of each kind across
// rewrites of its script, so the script only ever grows.
const answers = { open: [], message: [] };
function answer(kind, value) {
  answers[kind].push(value);
  app.setAnswers(answers);
}

// Adds files through the card: the scripted dialog answers "choose files…".
async function addThroughCard({ institution, month, files, button }) {
  answer('open', files.map(file));
  await ui.openAddCard(page());
  await ui.choose(page(), 'Institution', institution);
  await ui.choose(page(), 'Month it arrived', monthLabel(month));
  await ui.clickText(page(), '.add-card', 'choose files…');
  await page().waitFor(`return document.querySelectorAll('.add-card .file-list li').length === ${files.length}`);
  assert.equal(await ui.primaryLabel(page()), button);
  await ui.clickText(page(), '.add-card', button);
}

describe('the Statements page', () => {
  test('an empty overview says how to begin', async () => {
    const text = await page().waitFor('return document.querySelector(".empty-state")?.textContent');
    assert.equal(
      text,
      'No statements yet. Add your banks on Sources, then Sync now (or Add statement… for files you already have).',
    );
    await app.screenshot('empty.png');
  });

  test('Add statement adds and reads files chosen in the dialog', async () => {
    await addThroughCard({ institution: 'Bank A', month: C(4), files: ['aes-256-r6.pdf'], button: 'Add and read 1 file' });
    await ui.toast(page(), `1 statement added to Bank A for ${monthLabel(C(4))}, 1 read (4 rows).`);
    assert.equal(await page().execute('return document.querySelector(".add-card") === null'), true, 'the card closed');

    // The middle file is refused alone; it stays listed with its problem.
    await addThroughCard({
      institution: 'Bank A',
      month: C(3),
      files: ['statement.pdf', 'notes.txt', 'three-pages.pdf'],
      button: 'Add and read 3 files',
    });
    // three-pages.pdf holds statement.pdf's rows whole: the one read in its place.
    await ui.toast(
      page(),
      `2 statements added to Bank A for ${monthLabel(C(3))}, 1 read (10 rows). 1 problem, listed under Add statement.`,
      'error',
    );
    const card = await page().execute(`
      const card = document.querySelector('.add-card');
      return {
        files: [...card.querySelectorAll('.file-list li span')].map((s) => [s.textContent, s.title]),
        problems: card.querySelector('[role=alert]').textContent,
        note: card.querySelector('p.muted').textContent,
      };`);
    assert.deepEqual(card.files, [['notes.txt', file('notes.txt')]]);
    assert.equal(card.problems, 'notes.txt: Not a PDF, CSV or Excel file');
    assert.match(card.note, /Protected PDFs are opened with this institution's saved file password\.$/);
    await app.screenshot('add-problem.png');
    await ui.clickText(page(), '.add-card', 'Cancel');

    await addThroughCard({ institution: 'Bank A', month: C(1), files: ['truncated.pdf'], button: 'Add and read 1 file' });
    await ui.toast(page(), /^1 statement added to Bank A for .*, 0 read \(0 rows\)\. 1 problem, listed under Add statement\.$/, 'error');
    await ui.clickText(page(), '.add-card', 'Cancel');

    // Without a parser the file is only saved.
    await ui.openAddCard(page());
    await ui.choose(page(), 'Institution', 'Bank B');
    const note = await page().execute('return document.querySelector(".add-card p.muted").textContent');
    assert.match(note, /This institution has no parser linked yet, so the file is only saved\.$/);
    answer('open', [file('statement.csv')]);
    await ui.clickText(page(), '.add-card', 'choose files…');
    await page().waitFor(`return document.querySelector('.add-card .file-list li') !== null`);
    assert.equal(await ui.primaryLabel(page()), 'Add');
    await ui.choose(page(), 'Month it arrived', monthLabel(C(1)));
    await ui.clickText(page(), '.add-card', 'Add');
    await ui.toast(page(), `1 statement added to Bank B for ${monthLabel(C(1))}, not read: no parser linked yet (Sources).`);

    const asked = app.shellLog().filter((e) => e.call === 'plugin:dialog|open');
    assert.equal(asked.length, 4);
    assert.deepEqual(asked[0].args.filters, [
      { name: 'Statements', extensions: ['pdf', 'csv', 'xls', 'xlsx', 'PDF', 'CSV', 'XLS', 'XLSX'] },
    ]);
    assert.equal(asked[0].args.multiple, true);
  });

  test('Add statement shows why it has no accounts, and Cancel closes it', async () => {
    const refused = 'the configuration could not be read';
    await app.failNext('list_accounts', refused);
    await ui.clickText(page(), '.page-header', 'Add statement…');
    const alert = await page().waitFor(`return document.querySelector('.add-card [role=alert]')?.textContent`);
    assert.equal(alert, refused);
    await ui.toast(page(), refused, 'error');
    await app.screenshot('add-accounts-failed.png');
    await ui.clickText(page(), '.add-card', 'Cancel');
    await page().waitFor('return document.querySelector(".add-card") === null');
  });

  test('a stored year or mailbox that is neither is replaced by its default', async () => {
    const stored = () =>
      page().execute(`return ['year', 'mailbox'].map((k) => localStorage.getItem('kvr.ui.statements.' + k))`);
    const before = await stored();
    await page().execute(`localStorage.setItem('kvr.ui.statements.year', '"20x6"');
      localStorage.setItem('kvr.ui.statements.mailbox', '""');
      [...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Guide').click();
      return null;`);
    await page().waitFor('return document.querySelector("#root h1")?.textContent !== "Statements"');
    await ui.show(page());
    try {
      await page().waitFor(`return localStorage.getItem('kvr.ui.statements.year') !== '"20x6"'`, 5000).catch(() => null);
      assert.deepEqual(await stored(), [JSON.stringify(String(new Date().getFullYear())), JSON.stringify('all')]);
    } finally {
      await page().execute(
        `arguments[0].forEach((v, i) => { const k = 'kvr.ui.statements.' + ['year', 'mailbox'][i]; v === null ? localStorage.removeItem(k) : localStorage.setItem(k, v); });
         return null;`,
        [before],
      );
    }
  });

  test('dropped files join the list while the card is shown', async () => {
    await ui.openAddCard(page());
    await page().execute(`window.dispatchEvent(new CustomEvent('kz:drag-enter', { detail: { position: { x: 5, y: 5 } } }));
      return null;`);
    await page().waitFor('return document.querySelector(".drop-zone.over") !== null');
    await app.screenshot('add-drag-over.png');
    await page().execute(
      `for (const paths of arguments[0]) window.dispatchEvent(new CustomEvent('kz:drag-drop', { detail: { paths } }));
       return null;`,
      [[[file('statement.pdf'), file('three-pages.pdf')], [file('statement.pdf')]]],
    );
    const listed = await page().waitFor(`
      const items = [...document.querySelectorAll('.add-card .file-list li span')].map((s) => s.textContent);
      return document.querySelector('.drop-zone.over') === null && items.length > 0 && items;`);
    assert.deepEqual(listed, ['statement.pdf', 'three-pages.pdf']);
    await page().execute('document.querySelector("[aria-label=\'Remove statement.pdf\']").click(); return null');
    await page().waitFor('return document.querySelectorAll(".add-card .file-list li").length === 1');
    await ui.clickText(page(), '.add-card', 'Cancel');
  });

  test('after an update the month grid shows read, failed, missing and expected months', async () => {
    await ui.clickText(page(), '.page-header', 'Sync now');
    await ui.toast(page(), /^Sync /);
    await ui.pill(page(), 'Year', 'All years');
    const months = await ui.months(page());
    const byLabel = Object.fromEntries(months.map((m) => [m.label, m]));
    assert.deepEqual(
      months.map((m) => m.label),
      [C(0), C(1), C(2), C(3), C(4)].map(monthLabel),
    );
    const current = byLabel[monthLabel(C(0))];
    assert.deepEqual([current.open, current.read, current.chips], [true, '0 of 2 read', ['2 expected']]);
    assert.deepEqual(
      current.rows.map((r) => [r.institution, r.statement, r.status, r.actions]),
      [
        ['Bank A', 'statements@bank-a.example', 'Expected', []],
        ['Bank B', 'alerts@bank-b.example', 'Expected', []],
      ],
    );
    const failedMonth = byLabel[monthLabel(C(1))];
    assert.deepEqual([failedMonth.open, failedMonth.read, failedMonth.chips], [true, '0 of 2 read', ['1 arrived', '1 failed']]);
    const failed = failedMonth.rows.find((r) => r.status === 'Failed');
    assert.equal(failed.statement, 'truncated.pdf');
    assert.deepEqual(failed.actions, ['Fetch again', 'Open parser', 'Remove file…']);
    assert.equal(failed.tooltips['Open parser'], 'Open bank-parser.yaml on the Parsers page');
    assert.ok(failed.note.length > 0, 'the read failure shows under the name');
    const arrived = failedMonth.rows.find((r) => r.status === 'Arrived');
    assert.deepEqual([arrived.note, arrived.actions], ['no parser linked', ['Link a parser', 'Remove file…']]);
    const missing = byLabel[monthLabel(C(2))];
    assert.deepEqual([missing.open, missing.chips, missing.rows[0].actions], [true, ['1 missing'], ['Fetch again']]);
    // Every file added holds the one statement of January 2024: three-pages.pdf
    // holds the others' rows whole and is read in their place, whichever
    // came first, and the months they were filed under lack their own.
    const read = byLabel[monthLabel(C(3))];
    assert.deepEqual([read.open, read.read, read.chips], [true, '1 of 2 read', ['1 missing', '1 replaced']]);
    assert.deepEqual(
      read.rows.map((r) => [r.statement, r.rows, r.status, r.note, r.actions]),
      [
        [
          'statement.pdf',
          '',
          'Replaced',
          'not read: another copy of it, three-pages.pdf, is read in its place',
          ['Open PDF', 'Remove file…'],
        ],
        ['three-pages.pdf', '10', 'Read', 'read in place of other copies, aes-256-r6.pdf, statement.pdf', ['Open PDF', 'Rows']],
        ['statements@bank-a.example', '', 'Missing', '', ['Fetch again']],
      ],
    );
    const copied = byLabel[monthLabel(C(4))];
    assert.deepEqual(
      [copied.open, copied.read, copied.chips, copied.rows.map((r) => [r.statement, r.status])],
      [true, '0 of 1 read', ['1 missing', '1 replaced'], [['aes-256-r6.pdf', 'Replaced'], ['statements@bank-a.example', 'Missing']]],
    );
    await app.screenshot('months-light.png');

    await ui.toggle(page(), monthLabel(C(3)));
    const closed = (await ui.months(page())).find((m) => m.label === monthLabel(C(3)));
    assert.deepEqual([closed.open, closed.rows], [false, []]);
    assert.deepEqual(
      await page().execute('return JSON.parse(localStorage.getItem("kvr.ui.statements.expanded"))'),
      { [C(3)]: false },
    );
    await ui.toggle(page(), monthLabel(C(3)));
    assert.equal((await ui.months(page())).find((m) => m.label === monthLabel(C(3))).rows.length, 3);

    await page().execute('localStorage.setItem("kvr.ui.theme", JSON.stringify("dark")); document.documentElement.setAttribute("data-theme", "dark"); return null');
    await app.screenshot('months-dark.png');
    await page().execute('localStorage.removeItem("kvr.ui.theme"); document.documentElement.removeAttribute("data-theme"); return null');
  });

  test('while the overview is on its way the page shows the loading form, then the months', async () => {
    await page().execute(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Guide').click(); return null`);
    await page().waitFor('return document.querySelector("#root h1")?.textContent === "How Kavero Zederarevo works"');
    await app.holdAnswers(['statement_overview']);
    try {
      await ui.show(page());
      assert.equal(await page().execute('return document.querySelector("#root .loading")?.textContent ?? null'), 'Loading…');
      assert.deepEqual(await ui.months(page()), []);
    } finally {
      await app.releaseAnswers(['statement_overview']);
    }
    await app.waitLoaded();
    assert.equal((await ui.months(page())).length, 5);
  });

  test('Only problems keeps the months with missing, failed or arrived rows', async () => {
    await ui.clickCheckbox(page(), 'Only problems');
    const labels = (await ui.months(page())).map((m) => m.label);
    assert.deepEqual(labels, [C(1), C(2), C(3), C(4)].map(monthLabel));
    assert.equal(await page().execute('return localStorage.getItem("kvr.ui.statements.problems")'), 'true');
    await app.screenshot('only-problems.png');
    await ui.clickCheckbox(page(), 'Only problems');
  });

  test('Open PDF hands the stored file to the opener, and Rows opens the Data page on its month', async () => {
    await ui.rowAction(page(), monthLabel(C(3)), 'statement.pdf', 'Open PDF');
    const deadline = Date.now() + 5000;
    let opened;
    while (!(opened = app.shellLog().find((e) => e.call === 'plugin:opener|open_path')) && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(opened, 'the opener was asked');
    assert.equal(opened.args.path, join(statementsFolder, 'Bank A', C(3), 'Personal - Bank A - statement.pdf'));

    await ui.rowAction(page(), monthLabel(C(3)), 'three-pages.pdf', 'Rows');
    await page().waitFor('return document.querySelector("#root h1")?.textContent === "Data"');
    assert.equal(await page().execute('return localStorage.getItem("kvr.ui.data.month")'), JSON.stringify('2024-01'));
    await ui.show(page());
  });

  test('the month menu works by keyboard and Re-read reads the month again', async () => {
    const menuButton = await page().element(`[aria-label="More actions for ${monthLabel(C(3))}"]`);
    await page().sendKeys(menuButton, '\uE007'); // Enter
    const items = await page().waitFor(`
      const menu = document.querySelector('[role=menu]');
      return menu && [...menu.querySelectorAll('[role=menuitem]')].map((b) => [b.textContent, b.disabled, b === document.activeElement]);`);
    assert.deepEqual(items, [
      ['Fetch again', false, true],
      ['Re-read', false, false],
      ['Remove month…', false, false],
    ]);
    await app.screenshot('month-menu.png');
    assert.deepEqual(await app.axe(), [], 'axe-core on the open month menu, in either look');
    await page().sendKeys(await page().element('[role=menuitem]'), '\uE00C'); // Escape
    await page().waitFor(`return document.querySelector('[role=menu]') === null &&
      document.activeElement.getAttribute('aria-label') === ${JSON.stringify(`More actions for ${monthLabel(C(3))}`)}`);

    // Arrow Down moves to Re-read; Enter runs it.
    await page().sendKeys(menuButton, '\uE007');
    await page().waitFor('return document.activeElement?.getAttribute("role") === "menuitem"');
    await page().sendKeys(await page().element('[role=menuitem]'), '\uE015'); // Arrow Down
    await page().sendKeys(await page().element('[role=menuitem]:focus'), '\uE007');
    // statement.pdf is read again too, and is still the smaller copy.
    await ui.toast(page(), `Re-read ${monthLabel(C(3))}: 1 statement read again. A database backup was taken first.`);

    const missingMenu = await ui.menuItems(page(), monthLabel(C(2)));
    assert.deepEqual(missingMenu, [
      ['Fetch again', false],
      ['Re-read', false],
      ['Remove month…', true],
    ]);
  });

  test('removing a month takes out its rows and, when chosen, its files; Restore brings the rows back', async () => {
    const before = await ok(app.call('stored_statements'), 'stored_statements');
    await ui.menuAction(page(), monthLabel(C(3)), 'Remove month…');
    const panel = await page().waitFor(`return document.querySelector('.remove-panel')?.innerText`);
    assert.match(panel, new RegExp(`^Remove ${monthLabel(C(3))}\\?\\n`));
    assert.match(panel, /Takes 1 statement \(10 rows: Bank A\) out of your data, with their net worth, income and expense rows\./);
    await app.screenshot('remove-panel.png');
    assert.deepEqual(await app.axe(), [], 'axe-core on the month removal panel, in either look');
    await ui.clickCheckbox(page(), 'Also delete the statement files');
    answer('message', 'Restore');
    await ui.clickText(page(), '.remove-panel', 'Remove month');
    await ui.toast(page(), `Removed 1 statement of ${monthLabel(C(3))} (10 rows, 1 file deleted). A database backup was taken.`);

    // The copy read in statement.pdf's place is gone: statement.pdf waits to
    // be read again, and stands for its month until then.
    const after = await ok(app.call('stored_statements'), 'stored_statements');
    assert.equal(after.length, before.length - 1);
    const folder = join(statementsFolder, 'Bank A', C(3));
    assert.equal(existsSync(join(folder, 'Personal - Bank A - statement.pdf')), true);
    assert.equal(existsSync(join(folder, 'Personal - Bank A - three-pages.pdf')), false);
    const gone = await page().waitFor(`
      const card = document.querySelector('.month-card[aria-label=${JSON.stringify(monthLabel(C(3)))}]');
      const read = card?.querySelector('.month-read').textContent;
      const chips = card ? [...card.querySelectorAll('.month-chips .chip')].map((c) => c.textContent) : [];
      return !chips.includes('1 replaced') && [read ?? null, chips];`);
    assert.deepEqual(gone, ['0 of 1 read', ['1 arrived']]);
    await ui.toastAction(page(), 'Restore');
    await ui.toast(page(), 'Database restored.');
    const confirm = app.shellLog().filter((e) => e.call === 'plugin:dialog|message').at(-1);
    assert.equal(
      confirm.args.message,
      'Restore the database from the backup taken before this removal? The current database is backed up first.',
    );
    assert.equal(confirm.args.okLabel, 'Restore');
    const restored = await ok(app.call('stored_statements'), 'stored_statements');
    assert.equal(restored.length, before.length);
    const back = await page().waitFor(`
      const card = [...document.querySelectorAll('.month-card')].find((c) => c.getAttribute('aria-label') === ${JSON.stringify(monthLabel(C(3)))});
      return card && card.querySelector('.month-read').textContent === '1 of 2 read' &&
        [...card.querySelectorAll('tbody tr')].map((r) =>
          [r.querySelector('.statement-name span').textContent, r.querySelector('.statement-name div')?.textContent ?? null]);`);
    assert.deepEqual(back.sort(), [
      ['statement.pdf', 'not read: another copy of it, three-pages.pdf, is read in its place'],
      ['statements@bank-a.example', null],
      ['three-pages.pdf', 'file not in the statements folder'],
    ]);
  });

  test('Sync a past period refuses a From month after To', async () => {
    await ui.clickText(page(), '.page-header', 'Sync a past period…');
    await ui.choose(page(), 'From month', monthLabel(C(0)));
    await ui.choose(page(), 'To month', monthLabel(C(1)));
    const card = await page().execute(`
      const card = [...document.querySelectorAll('.card')].find((c) => c.querySelector('h2')?.textContent === 'Sync a past period');
      const primary = card.querySelector('.button.primary');
      return { error: card.querySelector('[role=alert]')?.textContent, label: primary.textContent, disabled: primary.disabled };`);
    assert.deepEqual(card, { error: 'From must be before To.', label: 'Sync ', disabled: true });
    await app.screenshot('sync-period-invalid.png');
    await ui.choose(page(), 'From month', monthLabel(C(2)));
    assert.equal(
      await page().execute(`return [...document.querySelectorAll('.card .button.primary')].at(-1).textContent`),
      `Sync ${monthLabel(C(2))} – ${monthLabel(C(1))}`,
    );
    await ui.clickText(page(), '.card', 'Cancel');
  });

  test('a month head opens and closes by keyboard', async () => {
    // Open, as a month with problems is.
    const label = monthLabel(C(4));
    const toggle = await page().element(`.month-card[aria-label="${label}"] .month-toggle`);
    await page().sendKeys(toggle, ' ');
    await page().waitFor(`return document.querySelector('.month-card[aria-label="${label}"] .month-toggle').getAttribute('aria-expanded') === 'false'`);
    const outline = await page().execute(
      `const t = document.querySelector('.month-card[aria-label="${label}"] .month-toggle');
       return t === document.activeElement && getComputedStyle(t).outlineStyle;`,
    );
    assert.notEqual(outline, 'none', 'the focused head shows its focus');
    await page().sendKeys(toggle, KEYS.tab);
  });
});

describe('a statement file on its own', () => {
  // Marks the row's button so the driver can press it as a user would,
  // the focus moving to it first.
  const rowButton = async (month, statement, text) => {
    const marked = await page().execute(
      `document.querySelector('[data-kz-probe]')?.removeAttribute('data-kz-probe');
       const card = document.querySelector('.month-card[aria-label=' + JSON.stringify(arguments[0]) + ']');
       const row = card && [...card.querySelectorAll('tbody tr')]
         .find((r) => r.querySelector('.statement-name span').textContent === arguments[1]);
       const b = row && [...row.querySelectorAll('button')].find((b) => b.textContent === arguments[2]);
       b?.setAttribute('data-kz-probe', '');
       return !!b;`,
      [month, statement, text],
    );
    assert.ok(marked, `${text} on ${statement} of ${month}`);
    return page().element('[data-kz-probe]');
  };
  const focusIsOnProbe = `return document.activeElement?.hasAttribute('data-kz-probe') === true`;

  test('a file that failed to read is removed alone, after the same confirmation; Escape and Cancel give the focus back', async () => {
    const month = monthLabel(C(1));
    const path = join(statementsFolder, 'Bank A', C(1), 'Personal - Bank A - truncated.pdf');
    assert.ok(existsSync(path));
    let opener = await rowButton(month, 'truncated.pdf', 'Remove file…');
    await page().sendKeys(opener, '\uE007'); // Enter
    const panel = await page().waitFor(`return document.querySelector('.remove-panel')?.innerText`);
    assert.match(panel, /^Remove truncated\.pdf\?\n/);
    assert.match(panel, /Deletes truncated\.pdf from the statements folder\. It was never read/);
    await app.screenshot('remove-file-panel.png');
    assert.deepEqual(await app.axe(), [], 'axe-core on the removal panel, in either look');
    await page().sendKeys(await page().element('.remove-panel button:focus'), '\uE00C'); // Escape
    await page().waitFor(`return document.querySelector('.remove-panel') === null`);
    await page().waitFor(focusIsOnProbe);

    await page().sendKeys(opener, '\uE007');
    await page().waitFor(`return document.querySelector('.remove-panel') !== null`);
    await ui.clickText(page(), '.remove-panel', 'Cancel');
    await page().waitFor(`return document.querySelector('.remove-panel') === null`);
    await page().waitFor(focusIsOnProbe);
    assert.ok(existsSync(path), 'Cancel and Escape keep the file');

    opener = await rowButton(month, 'truncated.pdf', 'Remove file…');
    await page().sendKeys(opener, '\uE007');
    await page().waitFor(`return document.querySelector('.remove-panel') !== null`);
    const backups = (await ok(app.call('list_db_backups'), 'list_db_backups')).length;
    await ui.clickText(page(), '.remove-panel', 'Remove file');
    await ui.toast(page(), 'Removed truncated.pdf. A database backup was taken.');
    assert.equal(existsSync(path), false);
    assert.equal((await ok(app.call('list_db_backups'), 'list_db_backups')).length, backups + 1);
    await page().waitFor(`
      const card = document.querySelector('.month-card[aria-label=' + ${JSON.stringify(JSON.stringify(month))} + ']');
      return card && ![...card.querySelectorAll('.statement-name span')].some((s) => s.textContent === 'truncated.pdf');`);
  });
});

describe('a statement sent again', () => {
  // The bank sends the statement again with other bytes under the same
  // name: the second one is saved as "… (2).pdf" beside the first.
  test('the later copy is read in place of the earlier one, and the month says which', async () => {
    // A sender of its own: Bank A's three-pages.pdf holds these rows whole,
    // and would be read in place of both.
    const sender = await ok(
      app.call('save_sender', {
        accountId: account.id,
        sender: { id: '', address: 'statements@bank-c.example', institution: 'Bank C', subjectContains: '', hasFilePassword: false, parserPlugin: 'bank-parser.yaml' },
        filePassword: null,
      }),
      'save_sender Bank C',
    );
    const folder = mkdtempSync(join(app.home, 'again-'));
    const statement = readFileSync(join(READING, 'statement.pdf'));
    for (const copy of ['first', 'again']) {
      mkdirSync(join(folder, copy));
      const path = join(folder, copy, 'statement.pdf');
      // Bytes after the end of a PDF: the same rows, another file.
      writeFileSync(path, Buffer.concat([statement, Buffer.from(`%${copy}\n`)]));
      const added = await ok(
        app.call('add_statements', { accountId: account.id, senderId: sender.id, month: C(5), paths: [path] }),
        'add_statements',
      );
      assert.equal(added.files[0].save, 'saved', JSON.stringify(added));
    }
    const names = ['Personal - Bank C - statement.pdf', 'Personal - Bank C - statement (2).pdf'];
    for (const name of names) assert.ok(existsSync(join(statementsFolder, 'Bank C', C(5), name)), name);
    const stored = await ok(app.call('stored_statements'), 'stored_statements');
    assert.deepEqual(
      stored.filter((s) => s.filePath.includes(`/${C(5)}/`)).map((s) => s.fileName),
      ['Personal - Bank C - statement (2).pdf'],
    );

    await page().execute(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Data').click(); return null`);
    await page().waitFor('return document.querySelector("#root h1")?.textContent === "Data"');
    await ui.show(page());
    const label = monthLabel(C(5));
    await page().waitFor(`return document.querySelector('.month-card[aria-label=${JSON.stringify(label)}]') !== null`);
    // Open, as a month with problems is.
    await page().waitFor(`return document.querySelectorAll('.month-card[aria-label=${JSON.stringify(label)}] tbody tr').length === 3`);
    const month = (await ui.months(page())).find((m) => m.label === label);
    // Its rows are of January 2024: the month's own statement is still to come.
    assert.deepEqual([month.read, month.chips], ['1 of 2 read', ['1 missing', '1 replaced']]);
    assert.deepEqual(
      month.rows.map((r) => [r.statement, r.rows, r.status, r.note, r.actions]),
      [
        ['statement (2).pdf', '4', 'Read', 'read in place of another copy, statement.pdf', ['Open PDF', 'Rows']],
        [
          'statement.pdf',
          '',
          'Replaced',
          'not read: another copy of it, statement (2).pdf, is read in its place',
          ['Open PDF', 'Remove file…'],
        ],
        ['statements@bank-c.example', '', 'Missing', '', ['Fetch again']],
      ],
    );
    await page().execute(
      `document.querySelector('.month-card[aria-label=${JSON.stringify(label)}]').scrollIntoView(); return null`,
    );
    await app.screenshot('replaced.png');
    assert.deepEqual(await app.axe(), [], 'axe-core on a month with a replaced statement, in either look');
  });
});

describe('the statement viewer', () => {
  let protectedCopy;
  let euroCopy;
  let twelvePages;

  before(async () => {
    const folder = mkdtempSync(join(app.home, 'viewer-'));
    protectedCopy = join(folder, 'aes-256-r6.pdf');
    copyFileSync(join(READING, 'aes-256-r6.pdf'), protectedCopy);
    // RC4 under a password with the euro sign, which that method takes in PDFDocEncoding.
    euroCopy = join(folder, 'rc4-128-euro.pdf');
    copyFileSync(join(READING, 'rc4-128-euro.pdf'), euroCopy);
    // Twelve pages under AES-256 with the fixture's password.
    const plain = join(folder, 'twelve-plain.pdf');
    twelvePages = join(folder, 'twelve-aes-256.pdf');
    execFileSync('qpdf', ['--empty', '--pages', join(READING, 'bench-300-pages.pdf'), '1-12', '--', plain]);
    execFileSync('qpdf', ['--encrypt', 'userr6', 'ownerr6', '256', '--', plain, twelvePages]);
  });

  after(async () => {
    await page().execute('window.kzStatementViewer.close(); return null');
  });

  const show = (props) => page().execute('window.kzStatementViewer.show(arguments[0]); return null', [props]);
  const view = () =>
    page().execute(`
      const root = document.getElementById('viewer-probe');
      const area = root.querySelector('.viewer-pages');
      return {
        toolbar: root.querySelector('.viewer-toolbar span').textContent,
        zoom: root.querySelector('.viewer-zoom-value')?.textContent,
        error: root.querySelector('[role=alert]')?.textContent ?? null,
        pages: [...root.querySelectorAll('.pdf-page')].map((p) => Number(p.dataset.page)),
        drawn: [...root.querySelectorAll('canvas.pdf-canvas')].map((c) => Number(c.dataset.page)),
        scrollTop: area ? area.scrollTop : null,
      };`);

  test('a protected PDF asks for its password and opens with it', async () => {
    await show({ path: protectedCopy, password: null });
    await page().waitFor('return document.querySelector("#viewer-probe [role=alert]") !== null', 60000);
    // Nothing is loading any more: the toolbar no longer says so beside the error.
    const needs = await view();
    assert.deepEqual([needs.toolbar, needs.error], ['', 'This PDF needs a password: choose one above.']);
    await app.screenshot('viewer-needs-password.png');
    assert.deepEqual(await app.axe(), [], 'axe-core on the viewer asking for a password, in either look');

    // A wrong password and at once the right one: only the last shows.
    await show({ path: protectedCopy, password: 'wrong' });
    await show({ path: protectedCopy, password: 'userr6' });
    await page().waitFor('return document.querySelector("#viewer-probe canvas.pdf-canvas") !== null', 60000);
    const shown = await view();
    assert.deepEqual([shown.toolbar, shown.error, shown.pages, shown.drawn], ['1 page', null, [1], [1]]);
  });

  test('a password with letters outside ASCII opens an RC4 file as typed', async () => {
    // The last test's page is still drawn: close it first, so the canvas
    // waited for below is this file's.
    await page().execute('window.kzStatementViewer.close(); return null');
    await page().waitFor('return document.querySelector("#viewer-probe canvas.pdf-canvas") === null', 60000);
    await show({ path: euroCopy, password: 'Preis-\u20ac-Stra\u00dfe' });
    await page().waitFor('return document.querySelector("#viewer-probe canvas.pdf-canvas") !== null', 60000);
    const shown = await view();
    assert.deepEqual([shown.toolbar, shown.error], ['1 page', null]);
  });

  test('pages are drawn at the pixel density, near the visible area only, and scroll into view', async () => {
    await show({ path: twelvePages, password: 'userr6', page: null });
    await page()
      .waitFor('return document.querySelectorAll("#viewer-probe .pdf-page").length === 12', 60000)
      .catch(async (e) => assert.fail(`${e.message}: ${JSON.stringify(await view())}`));
    await page().waitFor('return document.querySelector("#viewer-probe canvas.pdf-canvas[data-page=\'1\']") !== null');
    const first = await view();
    assert.equal(first.toolbar, '12 pages');
    assert.deepEqual(first.pages, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    assert.ok(first.drawn.length < 12 && first.drawn[0] === 1, `only the pages near the top: ${first.drawn}`);
    const density = await page().waitFor(`
      const c = document.querySelector('#viewer-probe canvas.pdf-canvas');
      const p = c.parentElement;
      const ink = c.getContext('2d').getImageData(0, 0, c.width, c.height).data.some((v, i) => i % 4 !== 3 && v < 128);
      return ink && { pixels: c.width, shown: c.getBoundingClientRect().width, ratio: devicePixelRatio || 1,
               holder: [Math.round(p.getBoundingClientRect().width), Math.round(p.getBoundingClientRect().height)] };`, 60000);
    assert.equal(density.pixels, Math.floor(density.shown * density.ratio));
    await app.screenshot('viewer-page-1.png');

    await show({ path: twelvePages, password: 'userr6', page: 12 });
    await page().waitFor('return document.querySelector("#viewer-probe canvas.pdf-canvas[data-page=\'12\']") !== null', 60000);
    await page().waitFor(`const d = [...document.querySelectorAll('#viewer-probe canvas.pdf-canvas')].map((c) => c.dataset.page);
      return !d.includes('1')`);
    const last = await view();
    assert.ok(last.scrollTop > 0 && !last.drawn.includes(1) && last.drawn.length < 12, JSON.stringify(last));
    assert.deepEqual(last.pages, first.pages, 'the placeholders keep their numbering');
    const placed = await page().execute(`
      const holders = [...document.querySelectorAll('#viewer-probe .pdf-page')];
      return holders.map((h) => [Math.round(h.getBoundingClientRect().width), Math.round(h.getBoundingClientRect().height)]);`);
    assert.ok(placed.every(([w, h]) => w === density.holder[0] && h === density.holder[1]), 'placeholders keep their size');
    await app.screenshot('viewer-last-page.png');
  });

  test('zoom steps stop at 60 and 200 per cent', async () => {
    const zoom = (name) => page().execute(`document.querySelector('#viewer-probe [aria-label="${name}"]').click(); return null`);
    const state = () =>
      page().execute(`return [document.querySelector('#viewer-probe .viewer-zoom-value').textContent,
        document.querySelector('#viewer-probe [aria-label="Zoom out"]').disabled,
        document.querySelector('#viewer-probe [aria-label="Zoom in"]').disabled]`);
    assert.deepEqual(await state(), ['100%', false, false]);
    await zoom('Zoom out');
    await zoom('Zoom out');
    assert.deepEqual(await state(), ['60%', true, false]);
    for (let i = 0; i < 5; i++) await zoom('Zoom in');
    assert.deepEqual(await state(), ['200%', false, true]);
    await page().waitFor('return document.querySelector("#viewer-probe canvas.pdf-canvas") !== null', 60000);
    await app.screenshot('viewer-200.png');
  });

  test('the table viewer pads short rows and counts them', async () => {
    await show({ rows: [['a', 'b'], ['1', '2', '3', '4', '5'], ['<b>x</b>', 'y', 'z']] });
    const table = await page().waitFor(`
      const root = document.getElementById('viewer-probe');
      const rows = [...root.querySelectorAll('.table-viewer tr')];
      return rows.length === 3 && {
        toolbar: root.querySelector('.viewer-toolbar span').textContent,
        rows: rows.map((r) => [...r.children].map((c) => c.textContent)),
        bold: root.querySelector('.table-viewer b') !== null,
      };`);
    assert.deepEqual(table, {
      toolbar: '3 rows shown',
      rows: [
        ['1', 'a', 'b', '', '', ''],
        ['2', '1', '2', '3', '4', '5'],
        ['3', '<b>x</b>', 'y', 'z', '', ''],
      ],
      bold: false,
    });
    await app.screenshot('viewer-table.png');
  });

  test('the page refuses eval', async () => {
    const refused = await page().execute(`try { new Function('return 1')(); return 'ran'; } catch (e) { return e.name; }`);
    assert.equal(refused, 'EvalError');
  });
});
