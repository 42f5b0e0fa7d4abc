// End-to-end: the Sources page in the real window, against the test Dovecot,
// the loopback stand-in of Microsoft's sign-in and a loopback plugin library,
// with the session's throwaway keyring.
//   node tests/e2e/sources.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { AppWindow } from './harness.mjs';
import { keyringSecret, keyringUsers, startDovecot, startLibrary, startSignInFake } from './sources_peers.mjs';
import { KEYS } from './webdriver.mjs';

const [binary, outputRoot] = process.argv.slice(2);
const output = join(outputRoot, 'sources');
const haveKeyring = !!process.env.DBUS_SESSION_BUS_ADDRESS;

const REFRESH_TOKEN = 'rt-issued-6c1f0e2a9b';
const PARSER = 'name: HDFC cards\ndescription: Cards\nfileTypes: [csv]\ntable:\n  columns: {date: D, description: E, amount: A}\n';
const BACKSPACE = '\uE003';
const ENTER = '\uE007';
const SPACE = ' ';

let app, mail, signIn, library;
const answers = { message: [], open: [] };
const page = () => app.session;

before(async () => {
  if (!haveKeyring) return;
  const state = mkdtempSync(join(tmpdir(), 'kz-sources-peers-'));
  mail = await startDovecot();
  signIn = await startSignInFake(join(state, 'idp'));
  library = await startLibrary(join(state, 'lib'), {
    'in/hdfc/cards-parser.yaml': [
      {
        name: 'HDFC Bank credit card',
        institution: 'HDFC Bank',
        statementType: 'Credit card',
        fileTypes: ['csv'],
        emailDomains: ['@hdfc.example'],
        author: { name: 'Asha', link: '' },
      },
      PARSER,
    ],
  });
  const trusted = join(state, 'trusted.pem');
  writeFileSync(trusted, readFileSync(signIn.caFile, 'utf8') + readFileSync(mail.caFile, 'utf8'));
  process.env.SSL_CERT_FILE = trusted;
  process.env.KVR_LIBRARY_URL = library.url;
  app = await AppWindow.start(binary, output, answers, {}, ['--sign-in-root', signIn.root]);
  await page().waitFor('return document.fonts.status === "loaded"');
});

after(async () => {
  try {
    await app?.stop();
  } finally {
    signIn?.stop();
    library?.stop();
    await mail?.stop();
  }
});

// ---- the page, as a user works it ----

const text = (selector) =>
  page().execute('return document.querySelector(arguments[0])?.innerText.trim() ?? null', [selector]);

const waitText = (selector, pattern) =>
  page().waitFor(
    `const el = document.querySelector(${JSON.stringify(selector)});
     return el && new RegExp(${JSON.stringify(pattern.source)}).test(el.innerText) ? el.innerText : null`,
  );

// The button (or link button) whose text is `label`, inside `scope`.
function buttonRef(label, scope = 'main') {
  return page().execute(
    `const scope = document.querySelector(arguments[1]);
     return [...scope.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]) ?? null`,
    [label, scope],
  );
}

async function press(label, scope = 'main') {
  const ref = await buttonRef(label, scope);
  assert.ok(ref, `no button ${label} in ${scope}`);
  await page().execute('arguments[0].click(); return null', [ref]);
}

const element = (ref) => Object.values(ref)[0];

// The input labelled `label`, typed into as the user types: the old text
// deleted key by key, then the new one.
async function fill(label, value, scope = 'main') {
  const ref = await page().execute(
    `const scope = document.querySelector(arguments[1]);
     const l = [...scope.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0]);
     return l ? document.getElementById(l.htmlFor) : scope.querySelector('[aria-label="' + arguments[0] + '"]');`,
    [label, scope],
  );
  assert.ok(ref, `no field ${label}`);
  const old = await page().execute('return arguments[0].value.length', [ref]);
  await page().sendKeys(element(ref), KEYS.end + BACKSPACE.repeat(old) + value);
}

const fieldValue = (label) =>
  page().execute(
    `const l = [...document.querySelectorAll('main label')].find((l) => l.textContent.trim() === arguments[0]);
     return document.getElementById(l.htmlFor).value`,
    [label],
  );

async function pickProvider(name) {
  const choice = await page().execute(
    `return [...document.querySelectorAll('.provider-choice')].find((b) => b.querySelector('.provider-name').textContent === arguments[0])`,
    [name],
  );
  assert.ok(choice, `no provider ${name}`);
  await page().execute('arguments[0].click(); return null', [choice]);
}

async function showSources() {
  await page().execute(
    `[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Sources').click(); return null`,
  );
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Sources"');
}

const card = (title) => `[data-e2e-card="${title}"]`;

// Marks each account card with its title, so a test can name it.
const markCards = () =>
  page().execute(`
    for (const c of document.querySelectorAll('.account-card')) c.dataset.e2eCard = c.querySelector('h2').firstChild.textContent;
    return document.querySelectorAll('.account-card').length`);

// The page's heading comes before its list of accounts has been read.
async function waitCards(count) {
  await page().waitFor(`return document.querySelectorAll('.account-card').length === ${count}`);
  return markCards();
}

function answer(kind, value) {
  answers[kind].push(value);
  app.setAnswers(answers);
}

const messages = () => app.shellLog().filter((e) => e.call === 'plugin:dialog|message').map((e) => e.args);

// A screenshot with the part it is about scrolled into the middle of the window.
async function shot(name, selector) {
  if (selector) {
    await page().execute('document.querySelector(arguments[0]).scrollIntoView({ block: "center" }); return null', [selector]);
  }
  await app.screenshot(name);
}

async function settle() {
  await new Promise((r) => setTimeout(r, 300));
}

async function configText() {
  const statements = (await app.call('default_save_path')).value;
  return readFileSync(join(dirname(statements), 'config.yaml'), 'utf8');
}

const skip = haveKeyring ? false : 'no D-Bus session with a keyring (run through scripts/test)';
let passwordAccountId, microsoftAccountId;

// Other tests of the session may keep secrets of their own in the keyring.
const ourSecrets = () =>
  keyringUsers().filter((user) => [passwordAccountId, microsoftAccountId].some((id) => user.includes(id)));

test('the empty page offers an account and the manual-items file', { skip }, async () => {
  await showSources();
  await waitText('main', /No email accounts yet\. Add one to start collecting statements\./);
  await waitText('.manual-items', /Create the file \(with an example\)/);
  const header = await page().execute(`
    const h = document.querySelector('.page-header');
    return { title: h.querySelector('h1').textContent, subtitle: h.querySelector('.subtitle').textContent,
             action: h.querySelector('button.primary.large').textContent };`);
  assert.deepEqual(header, {
    title: 'Sources',
    subtitle: 'Email accounts, and the banks and cards whose statements arrive in each.',
    action: '+ Add email account',
  });
  await app.screenshot('sources-empty.png');
});

async function leaveToGuide() {
  await page().execute(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Guide').click(); return null`);
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "How Kavero Zederarevo works"');
}

// A slow disk holds the manual items: the card says it is loading, not that
// there is no file to create. A list of accounts that cannot be read is told
// in the page's alert, and the page no longer says it is loading.
test('the manual-items card waits in the loading form; a failed account list stops waiting', { skip }, async () => {
  await leaveToGuide();
  await app.holdAnswers(['manual_items_info']);
  try {
    await showSources();
    await waitText('main', /No email accounts yet/);
    assert.equal(await text('.manual-items .loading'), 'Loading…');
    assert.equal(await text('.manual-items .button-row'), null, 'no file is offered to be created');
  } finally {
    await app.releaseAnswers(['manual_items_info']);
  }
  await waitText('.manual-items', /Create the file \(with an example\)/);
  assert.equal(await text('.manual-items .loading'), null);

  await leaveToGuide();
  await app.failNext('list_accounts', 'config.yaml: Input/output error');
  await showSources();
  await waitText('main .alert-error', /config\.yaml: Input\/output error/);
  await waitText('.manual-items', /Create the file/);
  assert.equal(await page().execute('return document.querySelectorAll("#root .loading").length'), 0);
  assert.equal(await page().execute('return document.querySelectorAll(".account-card").length'), 0);
  await shot('sources-accounts-failed.png');
  await leaveToGuide();
  await showSources();
  await waitText('main', /No email accounts yet/);
});

const MANUAL_ITEMS = `items:
  - name: Chit fund
    kind: asset
    category: Chit fund
    start: 2026-04
    amount: 20000
    increment: 5000
    changes:
      - { from: 2026-08, increment: 6000 }
  - name: Car loan
    kind: liability
    category: Loan
    start: 2026-01
    amount: 300000
    increment: -10000
  - name: Future rent
    kind: income
    type: passive
    category: Rent
    start: 2040-01
    end: 2040-12
    amount: 15000
`;

const manualRows = () =>
  page().execute(`return [...document.querySelectorAll('.manual-items tbody tr')].map((r) => [...r.cells].map((c) => c.innerText))`);

test('the manual-items card creates its file, lists the items and the problems of the file', { skip }, async () => {
  await press('Create the file (with an example)', '.manual-items');
  await waitText('.manual-items', /Open manual-items\.yaml/);
  const opened = app.shellLog().filter((e) => e.call === 'plugin:opener|open_path').map((e) => e.args.path);
  assert.equal(opened.length, 1);
  assert.match(opened[0], /manual-items\.yaml$/);

  writeFileSync(opened[0], MANUAL_ITEMS);
  await press('Reload', '.manual-items');
  await page().waitFor('return document.querySelectorAll(".manual-items tbody tr").length === 3');
  const head = await page().execute(
    `return [...document.querySelectorAll('.manual-items th')].map((th) => [th.textContent, getComputedStyle(th).textAlign])`,
  );
  assert.deepEqual(head.map(([t]) => t), ['Item', 'Kind', 'Category', 'Months', 'Start', 'Each month', 'Now']);
  assert.deepEqual(head.slice(4).map(([, a]) => a), ['right', 'right', 'right']);
  const rows = await manualRows();
  assert.deepEqual(
    rows.map((r) => r.slice(0, 6)),
    [
      ['Chit fund', 'asset', 'Chit fund', 'Apr 2026 – ongoing · 1 change', '20,000.00', '+5,000.00'],
      ['Car loan', 'liability', 'Loan', 'Jan 2026 – ongoing', '3,00,000.00', '-10,000.00'],
      ['Future rent', 'income · passive', 'Rent', 'Jan 2040 – Dec 2040', '15,000.00', '—'],
    ],
  );
  assert.equal(rows[2][6], 'from Jan 2040');
  assert.match(rows[0][6], /^\d{1,3}(,\d{2})*,\d{3}\.00$/);
  await shot('sources-manual-items.png', '.manual-items');

  writeFileSync(opened[0], 'items:\n  - name: Broken\n    kind: treasure\n');
  await press('Reload', '.manual-items');
  await waitText('.manual-items .alert-error', /Problems in manual-items\.yaml \(nothing changes until they're fixed\)/);
  assert.equal(await page().execute(
    `return [...document.querySelectorAll('.manual-items button')].find((b) => b.textContent === 'Update data now').disabled`), true);
  await shot('sources-manual-items-problems.png', '.manual-items');

  writeFileSync(opened[0], MANUAL_ITEMS);
  await press('Reload', '.manual-items');
  await page().waitFor('return !document.querySelector(".manual-items .alert-error")');
  await press('Update data now', '.manual-items');
  await page().waitFor(
    `return [...document.querySelectorAll('.manual-items button')].some((b) => b.textContent === 'Update data now' && !b.disabled)`,
  );
});

test('a password account against the test mail server: wrong password, then the right one, then saved', { skip }, async () => {
  await press('+ Add email account');
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Add email account"');
  assert.equal(
    await text('.account-editor .subtitle'),
    'Connect a mailbox. Choose which senders to watch on the Sources page.',
  );
  await waitText('.account-editor', /Setup steps for/);
  await app.screenshot('account-editor-new.png');

  // Typing a Gmail address picks Gmail and fills the server; the test
  // server is typed afterwards, so its host mark holds.
  await fill('Email address', 'kz@gmail.com');
  assert.equal(await fieldValue('IMAP server'), 'imap.gmail.com');
  assert.equal(await fieldValue('Username'), 'kz@gmail.com');
  assert.equal(await fieldValue('Display name'), 'kz@gmail.com');
  assert.match(await text('.setup-steps summary'), /^Setup steps for Gmail$/);
  await pickProvider('Other (IMAP)');
  await fill('Display name', 'Test mail');
  await fill('Username', 'kz');
  await fill('IMAP server', mail.host);
  await fill('Port (TLS)', String(mail.port));
  await fill('Password', 'not the password');
  const statements = (await app.call('default_save_path')).value;
  assert.equal(await page().execute('return document.querySelector("[aria-label=\\"Save statements to\\"]").value'), statements);

  await press('Test connection', '.account-editor');
  const wrong = await waitText('.test-area', /mail error: /);
  await shot('account-editor-wrong-password.png', '.test-area');
  assert.match(wrong, /^mail error: .+/);

  await fill('Password', mail.users.kz);
  assert.equal(await text('.test-area span'), null, 'a change clears the last test');
  await press('Test connection', '.account-editor');
  const ok = await waitText('.test-area', /Connected · \d+ messages in INBOX/);
  assert.match(ok, /Connected · 3 messages in INBOX/);
  await shot('account-editor-connected.png', '.test-area');

  answer('open', join(statements, 'Test mail'));
  await press('Browse…');
  await page().waitFor(
    `return document.querySelector('[aria-label="Save statements to"]').value === ${JSON.stringify(join(statements, 'Test mail'))}`,
  );
  const browse = app.shellLog().find((e) => e.call === 'plugin:dialog|open');
  assert.deepEqual([browse.args.directory, browse.args.defaultPath], [true, statements]);

  await press('Save account');
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Sources"');
  assert.equal(await waitCards(1), 1);
  const [listed] = (await app.call('list_accounts')).value;
  passwordAccountId = listed.id;
  assert.deepEqual(
    [listed.label, listed.username, listed.imapHost, listed.imapPort, listed.providerId, listed.signIn],
    ['Test mail', 'kz', mail.host, mail.port, 'custom', 'password'],
  );
  assert.equal(keyringSecret(`imap:${listed.id}`), mail.users.kz);
  assert.ok(!(await configText()).includes(mail.users.kz), 'config.yaml holds no password');

  await press('Test connection', card('Test mail'));
  await waitText(card('Test mail'), /Connection OK · 3 messages/);
  await shot('sources-account.png', card('Test mail'));
});

test('a draft that points at another server asks for the password before a test', { skip }, async () => {
  await press('Edit account', card('Test mail'));
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Edit Test mail"');
  assert.equal(
    await page().execute('return document.querySelector(".setup-steps")?.open ?? null'),
    false,
    'the setup steps start closed when editing',
  );
  await fill('IMAP server', '127.0.0.1');
  await press('Test connection', '.account-editor');
  assert.equal(await waitText('.test-area span', /./), 'Enter the password to test');
  await shot('account-editor-changed-server.png', '.test-area');

  answer('message', 'Keep editing');
  await press('Cancel', '.account-editor');
  await settle();
  assert.equal(await text('#root h1'), 'Edit Test mail', 'Keep editing stays');
  answer('message', 'Discard changes');
  await press('Cancel', '.account-editor');
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Sources"');
  const asked = messages().slice(-2);
  assert.deepEqual(
    asked.map((m) => [m.message, m.okLabel, m.cancelLabel, m.kind]),
    Array(2).fill(['You have unsaved changes. They will be lost if you continue.', 'Discard changes', 'Keep editing', 'warning']),
  );
  const [stored] = (await app.call('list_accounts')).value;
  assert.equal(stored.imapHost, mail.host, 'nothing was saved');
});

test('a Microsoft account signs in through the loopback stand-in', { skip }, async () => {
  await press('+ Add email account');
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Add email account"');
  await pickProvider('Outlook / Hotmail / Microsoft 365');
  await waitText('.sign-in', /Sign in with Microsoft/);
  assert.equal(await fieldValue('IMAP server'), 'outlook.office365.com');
  await press('Sign in with Microsoft', '.sign-in');
  const waiting = await waitText('.sign-in', /QWER-TYUI/);
  assert.match(waiting, /On Microsoft's page, enter this code and sign in\./);
  assert.match(waiting, /The page is https:\/\/127\.0\.0\.1\/devicelogin\. Waiting for you to approve…/);
  await shot('account-editor-microsoft-code.png', '.sign-in');
  const opened = app.shellLog().filter((e) => e.call === 'plugin:opener|open_url').map((e) => e.args.url);
  assert.ok(opened.includes('https://127.0.0.1/devicelogin'), JSON.stringify(opened));

  const done = await waitText('.sign-in', /Signed in as ada@example\.test\. Save the account to keep it\./);
  assert.match(done, /Sign in again/);
  assert.deepEqual(
    [await fieldValue('Email address'), await fieldValue('Username'), await fieldValue('Display name')],
    ['ada@example.test', 'ada@example.test', 'ada@example.test'],
  );
  await shot('account-editor-microsoft-signed-in.png', '.sign-in');

  await press('Save account');
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Sources"');
  assert.equal(await waitCards(2), 2);
  const ms = (await app.call('list_accounts')).value.find((a) => a.signIn === 'microsoft');
  microsoftAccountId = ms.id;
  assert.equal(keyringSecret(`imap:${ms.id}`), REFRESH_TOKEN);
  assert.ok(!(await configText()).includes(REFRESH_TOKEN), 'config.yaml holds no token');

  await press('Edit account', card('ada@example.test'));
  await waitText('.sign-in', /Signed in \(saved\)\./);
  assert.match(await text('.sign-in'), /Sign in again/);
  await press('Cancel', '.account-editor');
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Sources"');
});

test('institutions: the library suggestion, two added, one edited, one removed', { skip }, async () => {
  await markCards();
  await press('+ Add institution', card('Test mail'));
  await waitText('.sender-panel', /Add institution/);
  const steps = await text('.sender-panel .step-list');
  assert.equal(steps, '1\nMailbox · Test mail\n2\nSender\n3\nSubject filter\n4\nPDF password\n5\nParser');
  assert.equal(
    await page().execute('return document.activeElement === document.querySelector(".sender-editor input")'),
    true,
    'the address has the focus',
  );
  await app.screenshot('sources-add-institution.png');

  // Leaving the address field searches the library once by itself.
  await fill('Sender address or domain', 'statements@hdfc.example', '.sender-panel');
  await fill('Institution', 'HDFC Bank', '.sender-panel');
  const found = await waitText('.suggestions', /HDFC Bank credit card/);
  assert.match(found, /HDFC Bank · Credit card · CSV · version 1 · by Asha/);
  await press('Install & use', '.suggestions');
  await waitText('.suggestions', /Use it/);
  await waitText('.toast-host', /Installed hdfc-cards-parser\.yaml\. Save the bank to use it/);
  await waitText('.sender-editor .dropdown-button', /HDFC cards/);
  await fill('Subject contains (optional)', 'Statement', '.sender-panel');
  await fill('Statement file password (optional)', 'pdf-secret-1', '.sender-panel');
  await shot('sources-institution-library.png', '.library-suggest');
  await press('Add sender', '.sender-panel');
  await page().waitFor('return !document.querySelector(".sender-panel")');

  // A second one by domain, without a name, parser or password; then the
  // same address again, which the back end refuses.
  await markCards();
  await press('+ Add institution', card('Test mail'));
  await fill('Sender address or domain', '@axis.example', '.sender-panel');
  await press('Add sender', '.sender-panel');
  await page().waitFor('return !document.querySelector(".sender-panel")');
  await markCards();
  await press('+ Add institution', card('Test mail'));
  await fill('Sender address or domain', 'STATEMENTS@hdfc.example', '.sender-panel');
  await press('Add sender', '.sender-panel');
  await waitText('.sender-panel .alert-error', /STATEMENTS@hdfc\.example is already watched on this account/);
  await page().execute('document.documentElement.setAttribute("data-theme", "dark"); return null');
  await shot('sources-institution-error-dark.png', '.sender-panel .alert-error');
  await page().execute('document.documentElement.removeAttribute("data-theme"); return null');
  answer('message', 'Discard changes');
  await press('Cancel', '.sender-panel');
  await page().waitFor('return !document.querySelector(".sender-panel")');

  await markCards();
  const rows = await page().execute(
    `return [...document.querySelectorAll(arguments[0] + ' tbody tr')].map((r) => [...r.cells].map((c) => c.innerText))`,
    [card('Test mail')],
  );
  assert.deepEqual(
    rows.map((r) => r.slice(0, 5)),
    [
      ['HDFC Bank', 'statements@hdfc.example', 'Statement', 'HDFC cards', 'Saved'],
      ['—', '@axis.example', 'any', 'none: files are only saved', 'none'],
    ],
  );
  assert.ok(rows.every((r) => /^Edit\s*Remove$/.test(r[5])), JSON.stringify(rows));
  const [account] = (await app.call('list_accounts')).value.filter((a) => a.id === passwordAccountId);
  const [hdfc, axis] = account.senders;
  assert.equal(hdfc.parserPlugin, 'hdfc-cards-parser.yaml');
  assert.equal(keyringSecret(`statement:${account.id}:${hdfc.id}`), 'pdf-secret-1');
  assert.ok(!(await configText()).includes('pdf-secret-1'));
  await app.screenshot('sources-institutions.png');

  // Editing: the saved password is behind "Saved in keyring"; Remove and
  // save delete it.
  const editFirst = await page().execute(
    `return document.querySelector(arguments[0] + ' tbody tr .row-actions .link-button:not(.danger-link)')`,
    [card('Test mail')],
  );
  await page().execute('arguments[0].click(); return null', [editFirst]);
  await waitText('.sender-panel', /Edit HDFC Bank/);
  assert.match(await text('.sender-panel'), /Saved in keyring/);
  await press('Remove', '.kept-password');
  await waitText('.sender-panel', /The saved password is deleted when you save\./);
  await shot('sources-edit-institution.png', '.sender-editor input[type=password]');
  await press('Save sender', '.sender-panel');
  await page().waitFor('return !document.querySelector(".sender-panel")');
  assert.equal(keyringSecret(`statement:${account.id}:${hdfc.id}`), null);

  // Removing the second asks first and says so when done.
  await markCards();
  answer('message', 'Remove institution');
  const removeSecond = await page().execute(`return document.querySelectorAll(arguments[0] + ' tbody tr .danger-link')[1]`, [
    card('Test mail'),
  ]);
  await page().execute('arguments[0].click(); return null', [removeSecond]);
  await waitText('.toast-host', /@axis\.example removed from Test mail\./);
  const question = messages().at(-1);
  assert.deepEqual([question.okLabel, question.kind], ['Remove institution', 'warning']);
  assert.equal(
    question.message,
    'Remove the institution “@axis.example” (@axis.example) from Test mail?\n\nDeleted: its settings; its statements are no longer fetched.\nKept: its statement files and all your data.',
  );
  const left = (await app.call('list_accounts')).value.find((a) => a.id === passwordAccountId).senders;
  assert.deepEqual(left.map((s) => s.id), [hdfc.id]);
  assert.notEqual(axis.id, hdfc.id);

  // The parser link opens the Parsers page with that parser chosen.
  await markCards();
  const link = await page().execute(`return document.querySelector(arguments[0] + ' tbody tr td:nth-child(4) button')`, [card('Test mail')]);
  await page().execute('arguments[0].click(); return null', [link]);
  await page().waitFor('return document.querySelector("#root h1")?.textContent === "Parsers"');
  assert.equal(await page().execute('return localStorage.getItem("kvr.ui.parser.selected")'), '"hdfc-cards-parser.yaml"');
  await showSources();
});

test('the account card and the institution editor work by keyboard with a visible focus', { skip }, async () => {
  // The page was shown again just before: its accounts are read anew.
  await page().waitFor('return document.querySelector(".account-card") !== null');
  await markCards();
  const start = await buttonRef('Test connection', card('Test mail'));
  await page().execute('arguments[0].focus(); return null', [start]);
  const focused = async () =>
    page().execute(`const a = document.activeElement;
      return [a.textContent.trim(), getComputedStyle(a).outlineStyle !== 'none' && getComputedStyle(a).outlineWidth !== '0px']`);
  const seen = [];
  for (let i = 0; i < 4; i++) {
    await page().sendKeys(element(await page().execute('return document.activeElement')), KEYS.tab);
    seen.push(await focused());
  }
  assert.deepEqual(seen, [
    ['Edit account', true],
    ['Remove', true],
    ['HDFC cards', true],
    ['Edit', true],
  ]);
  await page().sendKeys(element(await page().execute('return document.activeElement')), ENTER);
  await waitText('.sender-panel', /Edit HDFC Bank/);
  // Tab on to the parser dropdown and choose None with the keys.
  const dropdown = await page().execute('return document.querySelector(".sender-editor .dropdown-button")');
  await page().execute('arguments[0].focus(); return null', [dropdown]);
  await page().sendKeys(element(dropdown), SPACE);
  await waitText('.sender-editor .dropdown-list', /None: only save the files/);
  await shot('sources-parser-dropdown.png', '.dropdown-list');
  await page().sendKeys(element(dropdown), KEYS.home + ENTER);
  await waitText('.sender-editor .dropdown-button', /None: only save the files/);
  assert.equal((await focused())[1], true, 'the dropdown shows its focus');
  answer('message', 'Discard changes');
  await press('Cancel', '.sender-panel');
  await page().waitFor('return !document.querySelector(".sender-panel")');
});

test('removing the accounts leaves nothing in the keyring or config.yaml', { skip }, async () => {
  assert.deepEqual(ourSecrets(), [`imap:${passwordAccountId}`, `imap:${microsoftAccountId}`].sort());
  await markCards();
  answer('message', 'Remove account');
  await press('Remove', card('Test mail'));
  await page().waitFor(`return document.querySelectorAll('.account-card').length === 1`);
  const question = messages().at(-1);
  assert.equal(question.okLabel, 'Remove account');
  assert.equal(
    question.message,
    [
      'Remove the email account “Test mail” (kz@gmail.com)?',
      '',
      "Deleted: the account's settings and its 1 institution (HDFC Bank), and their saved passwords (the email app password or Microsoft sign-in, and statement file passwords) from the keyring.",
      'Kept: all statement files and all your data.',
      '',
      "This can't be undone; you'd add the account and institutions again.",
    ].join('\n'),
  );
  await markCards();
  answer('message', 'Remove account');
  await press('Remove', card('ada@example.test'));
  await waitText('main', /No email accounts yet/);
  assert.deepEqual(ourSecrets(), []);
  const config = await configText();
  assert.ok(!/id: /.test(config.split('settings:')[0]), config);
  for (const secret of [mail.users.kz, REFRESH_TOKEN, 'pdf-secret-1']) assert.ok(!config.includes(secret));
});
