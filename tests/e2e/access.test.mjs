// End-to-end: the window for keyboard and screen-reader users. axe-core is run
// on every page in both looks, and a page opened from the rail takes the
// focus to its heading.
//   node tests/e2e/access.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { AppWindow } from './harness.mjs';

const [binary, output] = process.argv.slice(2);
const shots = join(output, 'access');

const LABELS = ['Guide', 'Statements', 'Data', 'Export', 'KVR', 'Sources', 'Parsers', 'Rules', 'Settings'];

let app;
const page = () => app.session;

before(async () => {
  app = await AppWindow.start(binary, shots, {});
  await page().waitFor('return document.fonts.status === "loaded"');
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
    const violations = await app.axe();
    if (violations.length > 0) found[label] = violations;
    await app.looks(`page-${label.toLowerCase()}`, 'main.page h1');
  }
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
