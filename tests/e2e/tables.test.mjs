// End-to-end: the tables of Sources, Statements, Export and Data at the window's smallest
// size and at a large one, in both looks, over statements read by the real
// back end: each row's actions and status stay in view, a table wider than
// its card shows that it scrolls, and long unbroken texts wrap in their cells.
//   node tests/e2e/tables.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { ACCOUNT_ID, addStatement, openPage, statementFixture } from './data_statements.mjs';
import { AppWindow } from './harness.mjs';

const [binary, outputRoot] = process.argv.slice(2);
const output = join(outputRoot, 'tables');
const fixture = statementFixture();

// Names and texts without a single space, as banks and users do write them.
const LONG_NAME = 'HarbourBankPremierWealthManagementDivision'.repeat(8).slice(0, 300);
// Statements are kept in a folder named by the institution, so the name a
// statement is added for stays within a file name's 255 bytes.
const STATEMENT_NAME = LONG_NAME.slice(0, 200);
const LONG_SUBJECT = 'Your-e-statement-for-account-ending-4321-is-ready-to-download';
const LONG_DESCRIPTION = 'GROCER/UPI/P2M/623498712345/HIGHSTREETSUPERMARKETPVTLTD/PAYMENTFORORDER88123341';

fixture.files['App data/config.yaml'] += `      - id: long
        address: monthly-statements.noreply@harbour-premier-wealth.example
        institution: ${LONG_NAME}
        subjectContains: ${LONG_SUBJECT}
      - id: mid
        address: wealth@harbour.example
        institution: ${STATEMENT_NAME}
        parserPlugin: harbour-parser.yaml
      - id: cards
        address: cards@harbour.example
        institution: Northwind Credit Card
`;

let app;
const page = () => app.session;
const settle = () => new Promise((r) => setTimeout(r, 400));

before(async () => {
  mkdirSync(fixture.kavero);
  app = await AppWindow.start(binary, output, {}, fixture.files);
  await page().waitFor('return document.fonts.status === "loaded"');
  await addStatement(app, fixture, '2026-10');
  const december = join(fixture.work, 'incoming', 'harbour-long.csv');
  writeFileSync(
    december,
    ['Account,4321', 'Date,Description,Amount', `2026-12-02,${LONG_DESCRIPTION},-7.50`, 'Savings account 1,52500.00', ''].join('\n'),
  );
  await addStatement(app, fixture, '2026-12', december);
  // A statement of the long-named institution, for the Statements page.
  const kept = await app.call('add_statements', {
    accountId: ACCOUNT_ID,
    senderId: 'mid',
    month: '2026-11',
    paths: [fixture.statements['2026-11']],
  });
  assert.equal(kept.tag, 'r', JSON.stringify(kept.value));
  const folder = await app.call('set_kvr_folder', { folder: fixture.kavero });
  assert.equal(folder.tag, 'r', JSON.stringify(folder.value));
});

after(async () => {
  await app?.stop();
});

async function resize(width, height) {
  await page().setWindowRect({ width, height });
  await page().waitFor(`return innerWidth === ${width} && innerHeight === ${height}`);
  await settle();
}

// The elements `targets` finds in each row `rows` finds that are not wholly
// inside the part of their table's box the window shows, and how many there
// are in all.
const outOfView = (rows, targets) =>
  page().execute(
    `const [rows, targets] = arguments;
     const windowRight = document.documentElement.clientWidth;
     const out = [];
     let count = 0;
     for (const tr of document.querySelectorAll(rows)) {
       const box = tr.closest('.table-scroll, .month-body');
       const left = box.getBoundingClientRect().left + box.clientLeft;
       const right = Math.min(left + box.clientWidth, windowRight);
       for (const el of tr.querySelectorAll(targets)) {
         count += 1;
         const r = el.getBoundingClientRect();
         if (r.left < left - 0.5 || r.right > right + 0.5 || r.width === 0) {
           out.push([el.textContent, Math.round(r.left), Math.round(r.right), Math.round(left), Math.round(right)]);
         }
       }
       // Two columns kept in view stand edge to edge, so nothing shows between them.
       const [second, last] = [tr.querySelector('.sticky-end-2'), tr.querySelector('.sticky-end')];
       if (second && last && Math.abs(second.getBoundingClientRect().right - last.getBoundingClientRect().left) > 1) {
         out.push(['a gap before the last column', second.getBoundingClientRect().right, last.getBoundingClientRect().left]);
       }
     }
     return { count, out, pageScrolls: document.documentElement.scrollWidth > windowRight };`,
    [rows, targets],
  );

// Each table box: whether its table is wider than it, the room the scroll
// bar drawn for it takes (the box's own, or the one kept at the bottom of the
// window), and its edge marks.
const boxes = (scope) =>
  page().execute(
    `const barOf = (el) => (el ? el.offsetHeight - el.clientHeight - el.clientTop * 2 : 0);
     return [...document.querySelectorAll(arguments[0] + ' .table-frame')].map((frame) => {
       const box = frame.querySelector('.table-scroll');
       return {
         wider: box.scrollWidth > box.clientWidth,
         bar: Math.max(barOf(box), barOf(frame.querySelector('.table-bar'))),
         left: frame.hasAttribute('data-more-left'),
         right: frame.hasAttribute('data-more-right'),
       };
     });`,
    [scope],
  );

// A wider table shows a scroll bar of its own and a shaded edge; scrolled to
// its end, the shade moves to the other edge. Its row actions stay in view
// wherever it is scrolled.
async function checkScrollHint(scope, rows, targets) {
  const found = await boxes(scope);
  for (const box of found.filter((b) => b.wider)) {
    assert.ok(box.bar >= 8, `${scope}: a wider table draws its scroll bar: ${JSON.stringify(box)}`);
    assert.deepEqual([box.left, box.right], [false, true], `${scope}: the hidden right edge is marked`);
  }
  for (const box of found.filter((b) => !b.wider)) {
    assert.deepEqual([box.bar, box.left, box.right], [0, false, false], `${scope}: a table that fits shows no hint`);
  }
  if (!found.some((b) => b.wider)) return false;
  await page().execute(
    `for (const box of document.querySelectorAll(arguments[0] + ' .table-scroll')) box.scrollLeft = box.scrollWidth;
     return null;`,
    [scope],
  );
  await settle();
  for (const box of (await boxes(scope)).filter((b) => b.wider)) {
    assert.deepEqual([box.left, box.right], [true, false], `${scope}: scrolled to the end, the left edge is marked`);
  }
  assert.deepEqual((await outOfView(rows, targets)).out, [], `${scope}: scrolled, the actions stay in view`);
  await page().execute(
    `for (const box of document.querySelectorAll(arguments[0] + ' .table-scroll')) box.scrollLeft = 0; return null;`,
    [scope],
  );
  await settle();
  return true;
}

const PAGES = [
  {
    label: 'Sources',
    ready: 'return document.querySelectorAll(".account-card tbody tr").length === 4',
    scope: '.account-card',
    rows: '.account-card tbody tr',
    targets: '.row-actions button',
    perRow: 2,
  },
  {
    label: 'Export',
    heading: 'Export to Kavero',
    ready: 'return document.querySelector(".preview-card tbody tr") !== null',
    scope: '.preview-card',
    rows: '.preview-card tbody tr',
    targets: '.chip',
    perRow: 1,
  },
  {
    label: 'Statements',
    ready: 'return document.querySelectorAll(".month-card").length >= 2',
    scope: '.month-card',
    rows: '.month-body tbody tr',
    targets: '.chip, .statement-actions button',
    perRow: 1,
  },
  {
    label: 'Data',
    ready: 'return document.querySelector(".data-table tbody tr") !== null',
    scope: '.data-card',
    rows: '.data-table tbody tr',
    targets: '.row-actions button, td:nth-last-child(2) .link-button',
    perRow: 2,
  },
];

async function showAll(label, heading, ready) {
  await openPage(app, label, heading);
  await page().waitFor(ready);
  if (label === 'Statements') {
    await page().execute(
      `for (const b of document.querySelectorAll('.month-toggle[aria-expanded=false]')) b.click(); return null`,
    );
    await page().waitFor(`return document.querySelectorAll('.month-body').length === document.querySelectorAll('.month-card').length`);
  }
  if (label === 'Data') {
    // Every period, so the long description is among the rows.
    await page().execute(
      `[...document.querySelectorAll('.pill')].find((p) => p.textContent === 'Year').click(); return null`,
    );
    await page().waitFor(`return document.querySelector('.period-label')?.textContent === '2026'`);
  }
  await settle();
}

// Scrolls the page so the table starts near the top of the window.
async function showTable(rows) {
  await page().execute(
    `document.querySelector(arguments[0]).closest('.table-frame, .month-body').scrollIntoView({ block: 'start' });
     window.scrollBy(0, -48);
     return null;`,
    [rows],
  );
  await settle();
}

// The ordinary words (up to 16 letters, digits or signs between spaces and
// hyphens, where a line may break) of the tables' texts that are cut over
// two lines: a cell wraps at its spaces first, and
// only a word longer than its column's room is broken.
const cutWords = (rows) =>
  page().execute(
    `const cut = [];
     for (const tr of document.querySelectorAll(arguments[0])) {
       const walker = document.createTreeWalker(tr, NodeFilter.SHOW_TEXT);
       for (let node = walker.nextNode(); node; node = walker.nextNode()) {
         for (const m of node.data.matchAll(/[^\\s-]+/g)) {
           if (m[0].length > 16) continue;
           const range = document.createRange();
           range.setStart(node, m.index);
           range.setEnd(node, m.index + m[0].length);
           const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
           if (tops.size > 1) cut.push(m[0]);
         }
       }
     }
     return cut;`,
    [rows],
  );

async function checkLook(look) {
  await resize(760, 520);
  let scrolled = 0;
  for (const { label, heading, ready, scope, rows, targets, perRow } of PAGES) {
    await showAll(label, heading, ready);
    const seen = await outOfView(rows, targets);
    assert.ok(seen.count >= perRow, `${label}: ${JSON.stringify(seen)}`);
    assert.deepEqual(seen.out, [], `${label} at 760x520 (${look}): every row's actions in view`);
    assert.equal(seen.pageScrolls, false, `${label}: the page itself does not scroll sideways`);
    assert.deepEqual(await cutWords(rows), [], `${label} at 760x520 (${look}): no word cut over two lines`);
    if (await checkScrollHint(scope, rows, targets)) scrolled += 1;
    await showTable(rows);
    await app.screenshot(`${label.toLowerCase()}-760x520-${look}.png`);
  }
  assert.ok(scrolled > 0, 'at least one table is wider than its card at this size');
  await resize(1440, 900);
  for (const { label, heading, ready, rows, targets } of PAGES) {
    await showAll(label, heading, ready);
    assert.deepEqual((await outOfView(rows, targets)).out, [], `${label} at 1440x900 (${look})`);
    assert.deepEqual(await cutWords(rows), [], `${label} at 1440x900 (${look}): no word cut over two lines`);
    await showTable(rows);
    await app.screenshot(`${label.toLowerCase()}-1440x900-${look}.png`);
  }
}

// The long institution name wraps in its cell: the table fits its card, and
// the other columns keep their room.
async function checkLongName(look) {
  for (const [width, height] of [
    [1440, 900],
    [760, 520],
  ]) {
    await resize(width, height);
    await showAll('Sources', 'Sources', PAGES[0].ready);
    const cells = await page().execute(`
      const tr = [...document.querySelectorAll('.account-card tbody tr')]
        .find((tr) => tr.firstElementChild.textContent.length === 300);
      const box = tr.closest('.table-scroll');
      const cells = [...tr.children].map((td) => td.getBoundingClientRect());
      return {
        fits: box.scrollWidth <= box.clientWidth,
        box: box.clientWidth,
        widths: cells.map((r) => Math.round(r.width)),
        nameLines: Math.round(cells[0].height / parseFloat(getComputedStyle(tr.firstElementChild).lineHeight)),
      };`);
    assert.ok(cells.nameLines >= 3, `the name wraps: ${JSON.stringify(cells)}`);
    if (width === 1440) {
      assert.ok(cells.fits, `the table fits its card: ${JSON.stringify(cells)}`);
      assert.ok(cells.widths[0] <= cells.box / 2, `the name leaves room for the other columns: ${JSON.stringify(cells)}`);
    }
    await page().execute(
      `[...document.querySelectorAll('.account-card tbody tr')]
         .find((tr) => tr.firstElementChild.textContent.length === 300).scrollIntoView({ block: 'start' });
       window.scrollBy(0, -48);
       return null;`,
    );
    await settle();
    await app.screenshot(`long-name-${width}x${height}-${look}.png`);
  }
  await resize(760, 520);
  const statements = PAGES.find((p) => p.label === 'Statements');
  await showAll('Statements', 'Statements', statements.ready);
  const row = await page().execute(
    `const cell = [...document.querySelectorAll('.month-body .cell-text')].find((c) => c.textContent === arguments[0]);
     if (!cell) return null;
     const box = cell.closest('.month-body');
     return { fits: box.scrollWidth <= box.clientWidth, width: cell.getBoundingClientRect().width, box: box.clientWidth };`,
    [STATEMENT_NAME],
  );
  assert.ok(row && row.fits && row.width < row.box / 2, `the name wraps on the Statements page: ${JSON.stringify(row)}`);
  await page().execute(
    `[...document.querySelectorAll('.month-body .cell-text')].find((c) => c.textContent === arguments[0])
       .closest('tr').scrollIntoView({ block: 'start' });
     window.scrollBy(0, -48);
     return null;`,
    [STATEMENT_NAME],
  );
  await settle();
  await app.screenshot(`long-name-statements-760x520-${look}.png`);
  await resize(1440, 900);
  await showAll('Data', 'Data', PAGES.find((p) => p.label === 'Data').ready);
  const description = await page().execute(
    `const cell = [...document.querySelectorAll('.data-table .cell-text')].find((c) => c.textContent === arguments[0]);
     const box = cell.closest('.table-scroll');
     return { fits: box.scrollWidth <= box.clientWidth, lines: Math.round(cell.getBoundingClientRect().height / parseFloat(getComputedStyle(cell).lineHeight)) };`,
    [LONG_DESCRIPTION],
  );
  assert.ok(description.fits && description.lines >= 2, `the long description wraps: ${JSON.stringify(description)}`);
}

test('the light look: each row in view at 760x520 and 1440x900, long texts wrapping', async () => {
  await checkLook('light');
  await checkLongName('light');
});

test('the dark look: each row in view at 760x520 and 1440x900, long texts wrapping', async () => {
  await page().execute(`localStorage.setItem('kvr.ui.theme', JSON.stringify('dark')); return null`);
  await app.restart();
  await page().waitFor('return document.fonts.status === "loaded"');
  assert.equal(await page().execute('return document.documentElement.getAttribute("data-theme")'), 'dark');
  await checkLook('dark');
  await checkLongName('dark');
});
