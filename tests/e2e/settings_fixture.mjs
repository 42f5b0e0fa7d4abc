// The Settings page's tests: a setup built through the real commands (an
// account with a password and a sender with a statement-file password in the
// session's keyring, a parser plugin, a stored statement, statement files of
// three years and a database backup), and small helpers to drive the page.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'reading');

// One "dd/mm/yyyy description amount balance" line a row of statement.pdf.
const BANK_PARSER = `name: Example Bank
fileTypes: [pdf]
dateFormats: ['%d/%m/%Y']
pdf:
  start: '^\\d\\d/\\d\\d/\\d{4}\\s'
  pattern: '^(?P<date>\\S+) (?P<description>.+?) (?P<amount>-?[\\d,]+\\.\\d\\d) (?P<balance>[\\d,]+\\.\\d\\d)$'
`;

export const hasKeyring = () => !!process.env.DBUS_SESSION_BUS_ADDRESS || !!process.env.KZ_REQUIRE_KEYRING;

async function ok(app, cmd, args) {
  const answer = await app.call(cmd, args);
  assert.equal(answer.tag, 'r', `${cmd}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

// Builds the setup in the window's application folder; answers its ids.
export async function buildSetup(app, currentYear) {
  const { folder } = await ok(app, 'app_folder_info');
  mkdirSync(join(folder, 'Plugins'), { recursive: true });
  writeFileSync(join(folder, 'Plugins', 'bank-parser.yaml'), BANK_PARSER);
  const account = {
    id: '',
    providerId: 'custom',
    label: 'Personal',
    email: 'me@example.org',
    imapHost: 'imap.example.org',
    imapPort: 993,
    username: 'me',
    mailbox: 'INBOX',
    savePath: join(folder, 'Statements'),
    enabled: true,
    senders: [],
    signIn: 'password',
    microsoftClientId: '',
  };
  const saved = await ok(app, 'save_account', { req: { account, password: 'imap secret e2e' } });
  const sender = await ok(app, 'save_sender', {
    accountId: saved.id,
    filePassword: 'pdf secret e2e',
    sender: {
      id: '',
      address: 'statements@bank.example',
      institution: 'Example Bank',
      subjectContains: '',
      hasFilePassword: false,
      parserPlugin: 'bank-parser.yaml',
    },
  });
  const added = await ok(app, 'add_statements', {
    accountId: saved.id,
    senderId: sender.id,
    month: '2024-02',
    paths: [join(FIXTURES, 'statement.pdf')],
  });
  assert.equal(added.summary.parsed, 1, JSON.stringify(added));
  // Files of a past year and of this one that were never read.
  for (const month of ['2025-03', `${currentYear}-01`]) {
    const dir = join(folder, 'Statements', 'Example Bank', month);
    mkdirSync(dir, { recursive: true });
    copyFileSync(join(FIXTURES, 'statement.pdf'), join(dir, `Personal - Example Bank - ${month}.pdf`));
  }
  // Reading a month again backs the database up first.
  await ok(app, 'reread_statements', { from: '2024-02', to: '2024-02' });
  return { folder, accountId: saved.id, senderId: sender.id };
}

// The setup as the commands tell it, to compare two application folders.
export async function describeSetup(app) {
  const accounts = await ok(app, 'list_accounts');
  const plugins = await ok(app, 'list_plugins');
  const stored = await ok(app, 'stored_statements');
  const info = await ok(app, 'app_folder_info');
  return {
    accounts: accounts.map((a) => ({
      id: a.id,
      label: a.label,
      email: a.email,
      senders: a.senders.map((s) => [s.id, s.address, s.institution, s.parserPlugin, s.hasFilePassword]),
    })),
    plugins: plugins.map((p) => p.fileName).sort(),
    statements: stored.map((s) => [s.month, s.fileName, s.rows]),
    years: info.years,
  };
}

const KEYRING_SERVICE = 'kavero-automation';

export function keyringSecret(user) {
  try {
    return execFileSync('secret-tool', ['lookup', 'service', KEYRING_SERVICE, 'username', user], { encoding: 'utf8' });
  } catch {
    return null;
  }
}

export function clearKeyringSecret(user) {
  execFileSync('secret-tool', ['clear', 'service', KEYRING_SERVICE, 'username', user]);
}

// The scripted dialogs answer in order, counted per window process: each
// kind's list only grows until the window starts again.
export class DialogAnswers {
  constructor(app) {
    this.app = app;
    this.reset();
  }
  reset() {
    this.answers = { open: [], save: [], message: [] };
    this.app.setAnswers(this.answers);
  }
  push(kind, ...answers) {
    this.answers[kind].push(...answers);
    this.app.setAnswers(this.answers);
  }
}

// What the page shows and the clicks on it, by the texts the user sees.
export function pageDriver(app) {
  const page = () => app.session;
  const card = `const card = (title) => [...document.querySelectorAll('.card')].find((c) => c.querySelector('h2')?.textContent === title);`;
  return {
    async click(title, text) {
      const found = await page().execute(
        `${card}
         const b = [...(card(arguments[0])?.querySelectorAll('button') ?? [])].find((b) => b.textContent === arguments[1]);
         if (!b || b.disabled) return b ? 'disabled' : 'missing';
         b.click();
         return 'clicked';`,
        [title, text],
      );
      assert.equal(found, 'clicked', `${title}: button ${text}`);
    },
    buttons: (title) =>
      page().execute(
        `${card} return [...(card(arguments[0])?.querySelectorAll('button') ?? [])].map((b) => [b.textContent, b.disabled]);`,
        [title],
      ),
    text: (title) => page().execute(`${card} return card(arguments[0])?.innerText ?? null;`, [title]),
    // A control found by its label's text inside the card.
    async control(title, label) {
      return page().execute(
        `${card}
         const l = [...(card(arguments[0])?.querySelectorAll('label') ?? [])].find((l) => l.textContent.startsWith(arguments[1]));
         const input = l && document.getElementById(l.htmlFor);
         return input ? { value: input.value, checked: input.checked, type: input.type, autocomplete: input.autocomplete } : null;`,
        [title, label],
      );
    },
    // Sets a field as typing would, so React sees the change.
    async type(title, label, text) {
      const done = await page().execute(
        `${card}
         const l = [...card(arguments[0]).querySelectorAll('label')].find((l) => l.textContent.startsWith(arguments[1]));
         const input = document.getElementById(l.htmlFor);
         const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
         setter.call(input, arguments[2]);
         input.dispatchEvent(new Event('input', { bubbles: true }));
         return true;`,
        [title, label, text],
      );
      assert.ok(done);
    },
    async tick(title, label) {
      await page().execute(
        `${card}
         const l = [...card(arguments[0]).querySelectorAll('label')].find((l) => l.textContent.startsWith(arguments[1]));
         document.getElementById(l.htmlFor).click();
         return null;`,
        [title, label],
      );
    },
    // Brings the card into view, for a screenshot of it.
    async show(title) {
      await page().execute(`${card} card(arguments[0]).scrollIntoView({ block: 'center' }); return null;`, [title]);
      // Two frames drawn after the scroll, so the screenshot shows it.
      await page().executeAsync(`const done = arguments[0];
        requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
      await new Promise((r) => setTimeout(r, 300));
    },
    toasts: () => page().execute(`return [...document.querySelectorAll('.toast')].map((t) => [t.className.replace('toast ', ''), t.querySelector('.toast-text').textContent]);`),
    dismissToasts: () => page().execute(`document.querySelectorAll('.toast-close').forEach((b) => b.click()); return null;`),
    rows: (title) =>
      page().execute(
        `${card} return [...(card(arguments[0])?.querySelectorAll('tbody tr') ?? [])].map((tr) => [...tr.cells].map((td) => td.innerText));`,
        [title],
      ),
  };
}
