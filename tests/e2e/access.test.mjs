// End-to-end: the window for keyboard and screen-reader users. axe-core is run
// on every page and on the panels, sheets and editors they open, in both
// looks, with a Kavero data folder so the dashboard draws its charts; a page
// opened from the rail takes the focus to its heading.
//   node tests/e2e/access.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { AppWindow } from './harness.mjs';
import { writeKaveroFolder } from './kvr_fixture.mjs';

const [binary, output] = process.argv.slice(2);
const shots = join(output, 'access');

const LABELS = ['Guide', 'Statements', 'Data', 'Export', 'KVR', 'Sources', 'Parsers', 'Rules', 'Settings'];

let app;
const page = () => app.session;

async function ok(call, what) {
  const { tag, value } = await call;
  assert.equal(tag, 'r', `${what}: ${JSON.stringify(value)}`);
  return value;
}

// Kavero's data folder, so the dashboard draws its charts, and a mailbox
// (switched off, its server a closed loopback port) with one institution,
// so the pages show the panels of a set-up user.
async function prepare() {
  const kavero = join(app.home, 'Kavero');
  writeKaveroFolder(kavero);
  await ok(app.call('set_kvr_folder', { folder: kavero }), 'set_kvr_folder');
  const statements = await ok(app.call('default_save_path'), 'default_save_path');
  mkdirSync(statements, { recursive: true });
  const account = await ok(
    app.call('save_account', {
      req: {
        account: {
          id: '', providerId: '', label: 'Personal', email: 'me@mail.example', imapHost: '127.0.0.1', imapPort: 9,
          username: 'me', mailbox: 'INBOX', savePath: statements, enabled: false, senders: [], signIn: 'password',
        },
        password: 'imap secret',
      },
    }),
    'save_account',
  );
  await ok(
    app.call('save_sender', {
      accountId: account.id,
      sender: { id: '', address: 'statements@bank-a.example', institution: 'Bank A', subjectContains: '', hasFilePassword: false, parserPlugin: null },
      filePassword: null,
    }),
    'save_sender',
  );
}

before(async () => {
  app = await AppWindow.start(binary, shots, {});
  await page().waitFor('return document.fonts.status === "loaded"');
  await prepare();
});

after(async () => {
  await app?.stop();
});

// Marks the rail button so the driver can press it by the keyboard.
async function railButton(label) {
  const marked = await page().execute(
    `document.querySelector('[data-kz-probe]')?.removeAttribute('data-kz-probe');
     const b = [...document.querySelectorAll('.rail-item')].find((b) => b.textContent === arguments[0]);
     b?.setAttribute('data-kz-probe', '');
     return !!b;`,
    [label],
  );
  assert.ok(marked, `no rail button ${label}`);
  return page().element('[data-kz-probe]');
}

test('a page opened from the rail takes the focus to its heading, which is no Tab stop', async () => {
  for (const label of ['Statements', 'Sources', 'Settings', 'Guide']) {
    await page().sendKeys(await railButton(label), '\uE007'); // Enter
    const focused = await page().waitFor(`
      const h = document.querySelector('main.page h1');
      return h && document.activeElement === h && [h.textContent, h.tabIndex];`);
    assert.equal(focused[1], -1, `${label}: the heading is focusable but not in the Tab order`);
    assert.ok(
      await page().execute(`return document.querySelector('.rail-item[aria-current=page]').textContent === arguments[0]`, [label]),
    );
  }
});

test('axe-core finds nothing serious on any page in either look, and each page was looked at', async () => {
  const found = {};
  for (const label of LABELS) {
    await page().execute(
      `[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === arguments[0]).click(); return null`,
      [label],
    );
    await page().waitFor(
      `return document.querySelector('.rail-item[aria-current=page]')?.textContent === ${JSON.stringify(label)} &&
         document.querySelector('main.page h1') !== null`,
      15000,
    );
    // A page that loads its records draws them a moment later.
    await page().waitFor(`return document.querySelector('main.page [aria-busy=true], main.page .loading') === null`);
    if (label === 'KVR') await page().waitFor(`return document.querySelectorAll('.kvr-line-plot svg path').length > 0`);
    const violations = await app.axe();
    if (violations.length > 0) found[label] = violations;
    await app.looks(`page-${label.toLowerCase()}`, 'main.page h1');
  }
  writeFileSync(join(shots, 'axe-pages.json'), JSON.stringify(found, null, 1));
  assert.deepEqual(found, {});
});

// A reader that skips descriptions says the name alone: it must hold the
// field and what is chosen in it, and follow a new choice.
test("a dropdown's accessible name says its field and its chosen value", async () => {
  await page().execute(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Parsers').click(); return null`);
  const button = '.dropdown-button[aria-label="File password"]';
  await page().waitFor(`return document.querySelector(${JSON.stringify(button)}) !== null`);
  const named = async () => {
    const value = await page().execute(`return document.querySelector(arguments[0] + ' .dropdown-value').textContent`, [button]);
    return [await page().computedLabel(await page().element(button)), value];
  };
  const [before, chosen] = await named();
  assert.equal(before, `File password ${chosen}`);

  await page().execute(`document.querySelector(arguments[0]).click(); return null`, [button]);
  assert.ok(
    await page().waitFor(`
      const option = [...document.querySelectorAll('.dropdown-list[aria-label="File password"] [role=option]')]
        .find((o) => o.getAttribute('aria-selected') !== 'true');
      option?.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
      return !!option;`),
  );
  await page().waitFor(`return document.querySelector('${button} .dropdown-value').textContent !== ${JSON.stringify(chosen)}`);
  const [after, now] = await named();
  assert.equal(after, `File password ${now}`);
});

// Shows a page from the rail and waits for its heading.
async function showPage(label) {
  await page().execute(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === arguments[0]).click(); return null`, [label]);
  await page().waitFor(`return document.querySelector('.rail-item[aria-current=page]')?.textContent === ${JSON.stringify(label)} &&
    document.querySelector('main.page h1') !== null`);
}

// Clicks the button in `scope` whose text or name is `name`.
async function press(name, scope = 'main') {
  const found = await page().waitFor(
    `const b = [...document.querySelectorAll(${JSON.stringify(scope)} + ' button')]
       .find((b) => b.textContent.trim() === ${JSON.stringify(name)} || b.getAttribute('aria-label') === ${JSON.stringify(name)});
     b?.click();
     return !!b;`,
  );
  assert.ok(found, `no button ${name} in ${scope}`);
}

// A screen of the Kavero page, then a button on it.
const onKvrScreen = (screen, button) => async () => {
  await press(screen, '.kvr-nav');
  await press(button);
};

const shown = (selector) => page().waitFor(`return document.querySelector(${JSON.stringify(selector)}) !== null`);

// Each panel, sheet, editor and list a page opens in itself, opened as the
// user opens it: the page, the steps, and what shows once it is open.
const PANELS = [
  ['Statements', 'add statement', () => press('Add statement…'), '.add-card'],
  ['Statements', 'sync a past period', () => press('Sync a past period…'), '.dropdown-button[aria-label="From month"]'],
  ['Statements', 'an open dropdown', async () => {
    await press('Sync a past period…');
    await press('From month');
  }, '.dropdown-list[aria-label="From month"]'],
  ['Data', 'a custom range', () => press('Custom…'), '.dropdown-button[aria-label="To month"]'],
  ['KVR', 'the planned percentages', () => press('Edit planned %'), '[aria-label="Planned % for Bank"]'],
  ['KVR', 'a new net-worth entry', () => press('Add net worth entry'), '[role=dialog]'],
  ['KVR', 'the emergency fund', () => press('Emergency Fund₹2.5 LTarget reached100%›'), '[role=dialog]'],
  ['KVR', 'a new goal', onKvrScreen('Goals', '+ Add Goal'), '[role=dialog]'],
  ['KVR', 'a month copied', onKvrScreen('Net Worth', 'Copy Month'), '[role=dialog]'],
  ['KVR', 'a new account', onKvrScreen('Accounts', 'Add entry'), '[role=dialog]'],
  ['KVR', 'a new transfer', onKvrScreen('Auto Transfers', 'Add entry'), '[role=dialog]'],
  ['Sources', 'the account editor', () => press('+ Add email account'), '.form-footer'],
  ['Sources', 'the institution editor', () => press('+ Add institution'), '.sender-panel'],
  ['Parsers', 'a new parser', () => press('+ New'), '.editor-head'],
  ['Parsers', 'the AI panel', () => press('Improve with AI'), '.ai-panel'],
  ['Parsers', 'a run on a folder', () => press('Run on a folder'), '.run-panel'],
  ['Rules', 'a new rule', () => press('+ New'), '.rule-editor-head'],
  ['Rules', 'the AI panel', () => press('Improve with AI'), '.ai-panel'],
  ['Settings', 'a backup chosen for import', async () => {
    const backup = join(app.home, 'backup.zip');
    await ok(app.call('export_backup', { dest: backup, includeStatements: false, passphrase: null }), 'export_backup');
    app.setAnswers({ open: [backup] });
    await press('Choose…');
  }, '.manifest-list'],
];

test('axe-core finds nothing serious in the panels and dialogs the pages open, in either look', async () => {
  const found = {};
  for (const [label, what, open, ready] of PANELS) {
    // From another page, so each panel opens on a page drawn afresh.
    await showPage('Guide');
    await showPage(label);
    await page().waitFor(`return document.querySelector('main.page [aria-busy=true], main.page .loading') === null`);
    await open();
    await shown(ready);
    const violations = await app.axe();
    if (violations.length > 0) found[`${label}: ${what}`] = violations;
    await app.screenshot(`panel-${label.toLowerCase()}-${what.replaceAll(' ', '-')}.png`);
  }
  // Whole, where the assertion's difference would be cut short.
  writeFileSync(join(shots, 'axe-panels.json'), JSON.stringify(found, null, 1));
  assert.deepEqual(found, {});
});
