// End-to-end: the Kavero data page in the real window, with the real back end
// reading and writing a temporary Kavero folder.
//   node tests/e2e/kvr.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { appendFileSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test, before, after } from 'node:test';
import { AppWindow } from './harness.mjs';
import { fixtureMonths, readTable, tablePath, writeKaveroFolder } from './kvr_fixture.mjs';
import { KEYS } from './webdriver.mjs';

const [binary, output] = process.argv.slice(2);
const months = fixtureMonths();
const STALE =
  "Kavero's networth file changed since it was loaded (in KVR or by a sync). Nothing was saved: reload and make the change again.";

let app;
let kavero;
let original;
const page = () => app.session;
const settle = (ms = 300) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  app = await AppWindow.start(binary, output, { message: ['Delete'] });
  await page().waitFor('return document.fonts.status === "loaded"');
  kavero = join(app.home, 'Kavero data');
});

after(async () => {
  await app?.stop();
});

// ---- driving the page ----

const js = (body, args = []) => page().execute(body, args);

async function clickButton(text, scope = '#root') {
  const found = await js(
    `const scope = document.querySelector(arguments[1]);
     const b = [...scope.querySelectorAll('button')].find((b) =>
       b.textContent.trim() === arguments[0] || b.getAttribute('aria-label') === arguments[0]);
     if (b) b.click();
     return !!b;`,
    [text, scope],
  );
  assert.ok(found, `no button ${text} in ${scope}`);
}

const showKvr = () => js(`[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'KVR').click(); return null`);

async function screen(title) {
  await clickButton(title, '.kvr-nav');
  await page().waitFor(`return document.querySelector('.kvr-header h1')?.textContent === ${JSON.stringify(title)}`);
}

const bodyText = () => js('return document.querySelector(".kvr-body").innerText');
const sheetText = () => js('return document.querySelector(".kvr-sheet")?.innerText ?? null');

// Marks the input of the sheet's field with that label, for WebDriver to type into.
async function field(label) {
  const found = await js(
    `document.querySelectorAll('[data-e2e]').forEach((e) => e.removeAttribute('data-e2e'));
     const f = [...document.querySelectorAll('.kvr-sheet .kvr-field')]
       .find((f) => f.querySelector('.kvr-field-label').textContent === arguments[0]);
     const input = f?.querySelector('input, textarea');
     if (input) input.setAttribute('data-e2e', '1');
     return !!input;`,
    [label],
  );
  assert.ok(found, `no field ${label}`);
  return page().element('[data-e2e="1"]');
}

// Replaces the field's text: empties it as the page sees an edit, then types
// the text key by key as the user would.
async function type(label, text) {
  const input = await field(label);
  await js(`const el = document.querySelector('[data-e2e="1"]');
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, '');
    el.dispatchEvent(new Event('input', { bubbles: true }));
    return null;`);
  await page().sendKeys(input, text);
}

async function choose(dropdownLabel, optionText) {
  const chosen = await js(
    `const b = document.querySelector('.kvr-sheet button[aria-label="' + arguments[0] + '"]');
     b.click();
     return new Promise((done) => requestAnimationFrame(() => {
       const o = [...document.querySelectorAll('.dropdown-option')].find((o) => o.textContent === arguments[1]);
       if (o) o.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
       done(!!o);
     }));`,
    [dropdownLabel, optionText],
  );
  assert.ok(chosen, `no option ${optionText} in ${dropdownLabel}`);
}

async function save(label) {
  await clickButton(label, '.kvr-sheet');
}

async function toast(text) {
  return page().waitFor(
    `return [...document.querySelectorAll('.toast-text')].map((t) => t.textContent).find((t) => t === ${JSON.stringify(text)})`,
  );
}

const sheetClosed = () => page().waitFor('return document.querySelector(".kvr-sheet") === null');

async function dismissToasts() {
  await js(`document.querySelectorAll('.toast-close').forEach((b) => b.click()); return null`);
}

const rowsOf = (table) => readTable(kavero, table);

// A notice that has just appeared is painted at the next frame.
async function shot(name) {
  await settle();
  await app.screenshot(name);
}

// ---- the cases ----

test('without a folder the page says so and leads to Export; an empty folder has no data set', async () => {
  await showKvr();
  await page().waitFor(`return document.querySelector('.kvr-message')?.innerText.includes("Kavero's data folder isn't set yet (Export page).")`);
  const nav = await js(`return [...document.querySelectorAll('.kvr-nav .kvr-nav-item')].map((b) => b.textContent)`);
  assert.deepEqual(nav, ['Dashboard›', 'Net Worth', 'Income', 'Expenses', 'Goals', 'Accounts', 'Auto Transfers']);
  await shot('kvr-no-folder.png');

  mkdirSync(kavero, { recursive: true });
  assert.equal((await app.call('set_kvr_folder', { folder: kavero })).tag, 'r');
  await clickButton('Reload');
  await page().waitFor(`return document.querySelector('.kvr-body').innerText.includes('No Kavero data in ')`);
  assert.match(await bodyText(), /No Kavero data in .*Kavero data yet\.\nExport from the Export page, or open Kavero once with this folder\./s);
  assert.equal(await js(`return document.querySelector('.kvr-body .mono').textContent`), kavero);
  await shot('kvr-no-data-set.png');

  original = writeKaveroFolder(kavero, months);
  await clickButton('Reload');
  await page().waitFor(`return document.querySelector('.kvr-big') !== null`);
});

test('the dashboard shows the month of the fixture with its totals, charts and cards', async () => {
  const shown = await js(`
    const cards = [...document.querySelectorAll('.kvr-body .kvr-card')];
    const card = (title) => cards.find((c) => c.querySelector('h2')?.textContent === title);
    const flat = (el) => el.innerText.replace(/\\s+/g, ' ').trim();
    return {
      month: document.querySelector('.kvr-stepper-month').textContent,
      netWorth: card('NET WORTH').querySelector('.kvr-big').textContent,
      netColour: getComputedStyle(card('NET WORTH').querySelector('.kvr-big')).color,
      sums: [...document.querySelectorAll('.kvr-sum-row')].map(flat),
      savings: card('SAVINGS').querySelector('.kvr-big').textContent,
      titles: cards.map((c) => c.querySelector('h2')?.textContent ?? c.querySelector('.kvr-row-title')?.textContent),
      donuts: [...document.querySelectorAll('.kvr-donut-centre')].map(flat),
      planned: [...card('ASSET ALLOCATION').querySelectorAll('tbody tr')].map((r) => [...r.cells].map((c) => c.textContent)),
      goals: card('GOALS').innerText,
      ef: flat(document.querySelector('.kvr-ef')),
      lines: document.querySelectorAll('.kvr-line-plot svg path[stroke-width="2"]').length,
      ranges: [...document.querySelectorAll('.kvr-range.active')].map((b) => b.textContent),
      loaded: document.querySelector('.kvr-loaded').textContent,
    };`);
  const [year, month] = months.current.split('-');
  const monthNames = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
  assert.equal(shown.month, `${monthNames[Number(month) - 1]} ${Number(year)}`);
  assert.equal(shown.netWorth, '₹6.02 L');
  assert.equal(shown.netColour, 'rgb(38, 165, 154)');
  assert.deepEqual(shown.sums, ['Assets ₹7.52 L', 'Liabilities ₹1.5 L', 'Income ₹1.25 L', 'Expenses ₹28.5K']);
  assert.equal(shown.savings, '₹96.5K');
  assert.deepEqual(shown.titles, [
    'NET WORTH', 'ASSET ALLOCATION', 'LIABILITY BREAKDOWN', 'SAVINGS', 'INCOME BREAKDOWN', 'EXPENSE BREAKDOWN', 'GOALS', 'Emergency Fund',
  ]);
  assert.deepEqual(shown.donuts, ['ASSETS ₹7.52 L', 'LIABILITIES ₹1.5 L', 'INCOME ₹1.25 L', 'EXPENSE ₹28.5K']);
  // Stored planned percentages are shown whole; the share column is the actual one.
  assert.deepEqual(shown.planned, [
    ['Stocks', '₹5 L', '66.5%', '33%', ''],
    ['Bank', '₹2.5 L', '33.3%', '33%', ''],
    ['Gold', '₹1.5K', '0.2%', '33%', ''],
  ]);
  assert.match(shown.goals, /50% overall/);
  assert.match(shown.goals, /₹5 L \/ ₹10 L/);
  assert.equal(shown.ef, 'Emergency Fund ₹2.5 L Target reached 100% ›');
  assert.equal(shown.lines, 3, 'net worth, income and expenses are drawn');
  assert.deepEqual(shown.ranges, ['1Y', '1Y']);
  assert.match(shown.loaded, /^Loaded .+ \d\d:\d\d$/);
  // The brand is the application's own mark, as the program embeds it.
  const mark = await page().waitFor(`
    const img = document.querySelector('.kvr-brand img');
    return img?.complete && img.naturalWidth > 0 && {
      path: new URL(img.src).pathname, natural: [img.naturalWidth, img.naturalHeight],
      shown: [img.getBoundingClientRect().width, img.getBoundingClientRect().height], svg: document.querySelectorAll('.kvr-brand svg').length,
      text: document.querySelector('.kvr-brand').textContent };`);
  assert.match(mark.path, /^\/assets\/kvr-icon-[A-Za-z0-9_-]{8}\.png$/);
  assert.deepEqual([mark.natural, mark.shown, mark.svg, mark.text], [[256, 256], [36, 36], 0, 'Kavero']);
  await shot('kvr-dashboard-light.png');

  await js(`document.querySelector('.kvr-ef').click(); return null`);
  await page().waitFor(`return document.querySelector('.kvr-sheet h2')?.textContent === 'Emergency Fund Assets'`);
  assert.match(await sheetText(), /HDFC savings\nBank\n₹2.5 L/);
  await shot('kvr-ef-sheet.png');
  await clickButton('Close', '.kvr-sheet');
  await sheetClosed();

  // Three months back the fixture has nothing.
  for (let i = 0; i < 3; i++) await clickButton('Previous month');
  const quiet = await bodyText();
  for (const text of ['No assets recorded', 'No liabilities recorded']) assert.ok(quiet.includes(text), text);
  assert.match(quiet, /0% overall/, 'the goal keeps its stored current in a month without linked assets');
  assert.equal(quiet.split('No data recorded').length - 1, 2);
  assert.deepEqual(await js(`return [...document.querySelectorAll('.kvr-big')].map((b) => [b.textContent, getComputedStyle(b).color])`), [
    ['₹0', 'rgb(38, 165, 154)'],
    ['₹0', 'rgb(38, 165, 154)'],
  ]);
  await shot('kvr-dashboard-empty-month.png');
  for (let i = 0; i < 3; i++) await clickButton('Next month');

  await js(`document.querySelector('.kvr-body').scrollTop = 10000; return null`);
  await settle();
  await shot('kvr-dashboard-lower-light.png');
  await js(`document.documentElement.setAttribute('data-theme', 'dark'); document.querySelector('.kvr-body').scrollTop = 0; return null`);
  await settle();
  await shot('kvr-dashboard-dark.png');
  await js(`document.documentElement.removeAttribute('data-theme'); return null`);
});

test('the planned percentages start from their stored values and save as 100%', async () => {
  await clickButton('Edit planned %');
  const texts = await js(`return [...document.querySelectorAll('.kvr-pct')].map((i) => [i.getAttribute('aria-label'), i.value])`);
  assert.deepEqual(texts, [
    ['Planned % for Stocks', '33.33'],
    ['Planned % for Bank', '33.33'],
    ['Planned % for Gold', '33.34'],
  ]);
  assert.match(await js(`return document.querySelector('.kvr-planned-foot').innerText`), /Total: 100%/);
  await js(`document.querySelector('.kvr-planned-foot').scrollIntoView({ block: 'center' }); return null`);
  await shot('kvr-planned-editing.png');
  await js(`[...document.querySelectorAll('.kvr-planned-foot button')].find((b) => b.textContent === 'Save').click(); return null`);
  await toast('Saved in Kavero. Its files were backed up first.');
  assert.deepEqual(rowsOf('planned'), [['category', 'pct'], ['Bank', '33.33'], ['Stocks', '33.33'], ['Gold', '33.34']]);
  await dismissToasts();
});

test('adding and editing a net-worth entry writes exactly those rows', async () => {
  const earlier = rowsOf('networth');
  await screen('Net Worth');
  await page().waitFor(`return document.querySelectorAll('.kvr-row').length === 4`);
  await shot('kvr-networth-list.png');
  await clickButton('Copy Month');
  await page().waitFor(`return document.querySelector('.kvr-sheet h2')?.textContent === 'Copy Month'`);
  assert.equal(
    await js(`return document.querySelector('.kvr-info').textContent`),
    'To month already has 1 entry. New entries will be added alongside them.',
  );
  assert.ok(await js(`return [...document.querySelectorAll('.kvr-sheet button')].some((b) => b.textContent === 'Copy 4 entries')`));
  await shot('kvr-copy-month.png');
  await clickButton('Close', '.kvr-sheet');
  await sheetClosed();
  await clickButton('+ Add Net Worth');
  await page().waitFor(`return document.querySelector('.kvr-sheet h2')?.textContent === 'Add Net Worth'`);
  await choose('Category', 'Gold');
  await type('Description *', '  Sovereign bond ');
  await type('Amount *', '12500.456');
  await shot('kvr-entry-form.png');
  await save('Add Entry');
  await toast('Saved in Kavero.');
  await sheetClosed();
  const added = rowsOf('networth');
  assert.deepEqual(added.slice(0, 6), earlier, 'every earlier row as it was');
  assert.equal(added.length, 7);
  const [id, ...rest] = added[6];
  assert.match(id, /^\d{13}$/);
  assert.deepEqual(rest, ['Asset', 'Gold', '  Sovereign bond ', '12500.46', months.current, '0', '']);

  // Edit the gold coins: select the row, Edit, change the amount.
  await js(`[...document.querySelectorAll('.kvr-row')].find((r) => r.innerText.startsWith('Coins, old')).click(); return null`);
  await clickButton('Edit', '.kvr-row.open');
  await page().waitFor(`return document.querySelector('.kvr-sheet h2')?.textContent === 'Edit Net Worth'`);
  await type('Amount *', '1750');
  await save('Save Changes');
  await toast('Saved in Kavero.');
  await sheetClosed();
  const edited = rowsOf('networth');
  assert.deepEqual(edited.slice(0, 5), earlier.slice(0, 5));
  assert.deepEqual(edited[5], ['5', 'Asset', 'Gold', 'Coins, old', '1750.0', months.current, '0', '']);
  assert.deepEqual(edited[6], added[6]);
  await dismissToasts();
});

test('a goal added on the goals screen lands in the goals table', async () => {
  await screen('Goals');
  await clickButton('+ Add Goal');
  await type('Goal Name *', 'Holiday');
  await type('Target Amount *', '80000.5');
  await choose('Deadline month', 'Dec');
  await clickButton('#26A69A', '.kvr-sheet');
  await shot('kvr-goal-form.png');
  await save('Add Goal');
  await toast('Saved in Kavero.');
  await sheetClosed();
  const goals = rowsOf('goals');
  assert.deepEqual(goals.slice(0, 2), original.goals.map((l) => l.split(',')));
  const [id, ...rest] = goals[2];
  assert.match(id, /^\d{13}$/);
  assert.deepEqual(rest, ['Holiday', '80000.5', '0.0', `${new Date().getFullYear()}-12`, '', String(0xff000000 + 0x26a69a)]);
  const text = await bodyText();
  assert.match(text, /OVERALL PROGRESS/);
  assert.match(text, /Car\nAuto/);
  await shot('kvr-goals.png');
  // The car's notes hold a link longer than the card: it breaks inside it.
  const notes = await js(`
    const card = [...document.querySelectorAll('.kvr-goal')].find((c) => c.innerText.startsWith('Car'));
    const p = [...card.querySelectorAll('p')].find((p) => p.textContent.includes('https://'));
    const [c, r] = [card.getBoundingClientRect(), p.getBoundingClientRect()];
    return { inside: r.left >= c.left && r.right <= c.right + 0.5, overflow: p.scrollWidth - p.clientWidth, body: document.querySelector('.kvr-body').scrollWidth - document.querySelector('.kvr-body').clientWidth };`);
  assert.deepEqual(notes, { inside: true, overflow: 0, body: 0 });
  await dismissToasts();
});

test('an account edited for its note keeps its balance to the cent', async () => {
  await screen('Accounts');
  await js(`[...document.querySelectorAll('.kvr-row')].find((r) => r.innerText.startsWith('SBI Savings')).click(); return null`);
  assert.match(await bodyText(), /Start Date: 2020-01-15\nRate: 3.5% p.a.\nNominee: Asha/);
  await shot('kvr-accounts-open.png');
  await clickButton('Edit', '.kvr-row.open');
  await page().waitFor(`return document.querySelector('.kvr-sheet h2')?.textContent === 'Edit Account'`);
  await type('Note', 'Salary and bills');
  await save('Save Changes');
  await toast('Saved in Kavero.');
  await sheetClosed();
  assert.deepEqual(rowsOf('accounts'), [
    original.accounts[0].split(','),
    ['40', 'SBI Savings', '1234.56', 'Salary and bills', '2020-01-15', '', '3.5', '', 'Asha'],
    original.accounts[2].split(','),
  ]);
  await dismissToasts();
});

test('transfers are grouped by account and the form refuses a day out of range', async () => {
  await screen('Auto Transfers');
  assert.match(await bodyText(), /SBI Savings\n↳\nHDFC FD\n₹10K · 5th/);
  await shot('kvr-transfers.png');
  await clickButton('Add entry');
  await choose('From Account', 'HDFC FD');
  await choose('To Account', 'HDFC FD');
  await type('Amount *', '2000');
  await type('Day of Month *', '32');
  await save('Add Transfer');
  const marks = await js(`return [...document.querySelectorAll('.kvr-sheet .kvr-field-error')].map((e) => e.textContent)`);
  assert.deepEqual(marks, ['Choose a different account', '1-31']);
  await shot('kvr-transfer-form-marks.png');
  await clickButton('Close', '.kvr-sheet');
  await sheetClosed();
  assert.deepEqual(rowsOf('transfer_rules'), original.transfer_rules.map((l) => l.split(',')));
});

test('deleting an account asks first and takes its transfers with it in one save', async () => {
  await screen('Accounts');
  await js(`[...document.querySelectorAll('.kvr-row')].find((r) => r.innerText.startsWith('HDFC FD')).click(); return null`);
  await clickButton('Delete', '.kvr-row.open');
  await toast('Saved in Kavero.');
  const asked = app.shellLog().filter((e) => e.call === 'plugin:dialog|message');
  assert.deepEqual(asked.at(-1).args, {
    title: 'Kavero Zederarevo',
    message: 'Delete the account "HDFC FD"?\n\nIts 1 auto transfer will be deleted too.\n\nThis changes Kavero\'s files (they are backed up first).',
    kind: 'warning',
    okLabel: 'Delete',
    cancelLabel: 'Cancel',
  });
  assert.deepEqual(rowsOf('accounts').map((r) => r[1]), ['name', 'SBI Savings']);
  assert.deepEqual(rowsOf('transfer_rules'), [original.transfer_rules[0].split(',')]);
  await screen('Auto Transfers');
  assert.match(await bodyText(), /Add at least two accounts to set up a transfer rule/);
  assert.equal(await js(`return document.querySelector('.kvr-add') === null`), true, 'no add button with one account');
  await dismissToasts();
});

test('a change made in Kavero between load and save is refused and nothing is lost', async () => {
  await screen('Net Worth');
  const outside = `6,Asset,Bank,Added in Kavero,999,${months.current},0,`;
  appendFileSync(tablePath(kavero, 'networth'), `${outside}\n`);
  const onDisk = readFileSync(tablePath(kavero, 'networth'), 'utf8');
  await clickButton('+ Add Net Worth');
  await choose('Category', 'Bank');
  await type('Description *', 'Lost edit?');
  await type('Amount *', '10');
  await save('Add Entry');
  await toast(STALE);
  assert.equal(await js(`return document.querySelector('.kvr-sheet h2')?.textContent`), 'Add Net Worth', 'the form stays open');
  assert.equal(readFileSync(tablePath(kavero, 'networth'), 'utf8'), onDisk, 'the file is as Kavero left it');
  await shot('kvr-stale-refused.png');
  await clickButton('Close', '.kvr-sheet');
  await sheetClosed();
  await dismissToasts();
  await clickButton('Reload');
  await page().waitFor(`return document.querySelector('.kvr-body').innerText.includes('Added in Kavero')`);
});

test('the page is usable by keyboard with a visible focus', async () => {
  await screen('Dashboard');
  const brand = await page().element('.kvr-brand');
  await page().sendKeys(brand, KEYS.tab);
  const focused = await js(`
    const el = document.activeElement;
    const style = getComputedStyle(el);
    return { text: el.textContent, outline: style.outlineStyle, width: style.outlineWidth };`);
  assert.equal(focused.text, 'Reload');
  assert.deepEqual([focused.outline, focused.width], ['solid', '2px']);
  // Enter on a nav button switches screen.
  await js(`document.querySelectorAll('.kvr-nav-item')[4].focus(); return null`);
  await page().sendKeys(await page().element('.kvr-nav-item:nth-child(5)'), '\uE007');
  await page().waitFor(`return document.querySelector('.kvr-header h1').textContent === 'Goals'`);
  await shot('kvr-keyboard-focus.png');
  // A form takes the focus when it opens and Escape closes it.
  await clickButton('+ Add Goal');
  await page().waitFor(`return document.activeElement?.placeholder === 'e.g. Emergency Fund'`);
  await page().sendKeys(await field('Goal Name *'), '\uE00C');
  await sheetClosed();
});

test('the form says beside Save that the next export writes a program row again', async () => {
  // A row the export wrote: its id lies in the export's range.
  appendFileSync(tablePath(kavero, 'expense'), `8007419807780842,Essential,Groceries,Market hall,1200,${months.current}\n`);
  await screen('Expenses');
  await clickButton('Reload');
  await page().waitFor(`return document.querySelector('.kvr-body').innerText.includes('Market hall')`);
  const foot = async (description) => {
    await js(`[...document.querySelectorAll('.kvr-row')].find((r) => r.innerText.startsWith(arguments[0])).click(); return null`, [description]);
    await clickButton('Edit', '.kvr-row.open');
    await page().waitFor(`return document.querySelector('.kvr-sheet h2')?.textContent === 'Edit Expense'`);
    return js(`const foot = document.querySelector('.kvr-sheet-foot');
      return [...foot.children].map((e) => [e.tagName, e.textContent]);`);
  };
  assert.deepEqual(await foot('Market hall'), [
    ['P', "This is a program row: the next export writes it again from your statements and rules, undoing this edit. For a lasting change, edit the rules that classify its statement (Rules), or the statement file."],
    ['BUTTON', 'Save Changes'],
  ]);
  await shot('kvr-program-row-form.png');
  await clickButton('Close', '.kvr-sheet');
  await sheetClosed();
  assert.deepEqual(await foot('Flat rent'), [['BUTTON', 'Save Changes']], "Kavero's own rows are the user's to edit");
  await clickButton('Close', '.kvr-sheet');
  await sheetClosed();
});

test('at the minimum window size the dashboard stacks its cards inside the body', async () => {
  await page().setWindowRect({ width: 760, height: 520 });
  await page().waitFor('return innerWidth === 760 && innerHeight === 520');
  try {
    await screen('Dashboard');
    await settle();
    const fit = await js(`
      const body = document.querySelector('.kvr-body');
      const pair = [...document.querySelectorAll('.kvr-pair-cards')][0].children;
      return {
        overflow: body.scrollWidth - body.clientWidth,
        stacked: pair[1].getBoundingClientRect().top > pair[0].getBoundingClientRect().bottom - 1,
        pageScrolls: document.scrollingElement.scrollHeight > innerHeight,
      };`);
    assert.deepEqual(fit, { overflow: 0, stacked: true, pageScrolls: false });
    await shot('kvr-dashboard-760x520.png');
  } finally {
    await page().setWindowRect({ width: 1100, height: 760 });
  }
});
