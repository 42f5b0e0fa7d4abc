// End-to-end: the window at a desktop text scale, which the web view zooms
// the page by. The window keeps its size and minimum in the page's own
// pixels as far as the screen allows, and the statement viewer draws a PDF
// at the screen's true pixel density.
//   node tests/e2e/text_scale.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { AppWindow } from './harness.mjs';
import { statementsPage } from './statements_page.mjs';

const [binary, output] = process.argv.slice(2);
const READING = join(dirname(fileURLToPath(import.meta.url)), '../fixtures/reading');

// The text resolution lives in the X server's resources.
process.env.GDK_BACKEND = 'x11';

const VIEWPORT = 'return [innerWidth, innerHeight]';

// One window on a display of `screen` at `textDpi` for the tests of `body`.
function onDisplay(name, screen, textDpi, body) {
  describe(name, () => {
    const held = {};
    before(async () => {
      held.app = await AppWindow.start(binary, join(output, 'text-scale'), {}, {}, [], { screen, textDpi });
    });
    after(async () => {
      await held.app?.stop();
    });
    body(() => held.app);
  });
}

onDisplay('at a text scale of 2 on a screen that holds the scaled window', '2400x1600', 192, (app) => {
  test('the window opens at its size in the page’s pixels', async () => {
    const session = app().session;
    assert.deepEqual(await session.windowRect(), { x: 0, y: 0, width: 2200, height: 1520 });
    assert.deepEqual(await session.execute(VIEWPORT), [1100, 760]);
  });

  test('the window cannot be made smaller than its minimum in the page’s pixels', async () => {
    const session = app().session;
    const rect = await session.setWindowRect({ width: 400, height: 300 });
    assert.ok(rect.width >= 1520 && rect.height >= 1040, JSON.stringify(rect));
    // the page has followed the window's new size
    const [width, height] = await session.waitFor(`return innerWidth < 1100 && [innerWidth, innerHeight]`);
    assert.ok(width >= 760 && height >= 520, JSON.stringify([width, height]));
  });
});

onDisplay('at a text scale of 2 on a screen too small for the scaled minimum', '1400x1000', 192, (app) => {
  test('the window opens maximised, filling the screen', async () => {
    assert.deepEqual(await app().session.windowRect(), { x: 0, y: 0, width: 1400, height: 1000 });
    assert.deepEqual(await app().session.execute(VIEWPORT), [700, 500]);
  });
});

onDisplay('at a text scale of 1.5', '2400x1600', 144, (app) => {
  test('the window opens at its size in the page’s pixels', async () => {
    assert.deepEqual(await app().session.windowRect(), { x: 0, y: 0, width: 1650, height: 1140 });
    assert.deepEqual(await app().session.execute(VIEWPORT), [1100, 760]);
  });

  test('a PDF page is drawn at the screen’s pixel density, not at the page’s', async () => {
    const session = app().session;
    const pdf = join(app().home, 'statement.pdf');
    copyFileSync(join(READING, 'statement.pdf'), pdf);
    await statementsPage.show(session);
    await session.execute('window.kzStatementViewer.show(arguments[0]); return null', [{ path: pdf, password: null }]);
    const drawn = await session.waitFor(`
      const c = document.querySelector('#viewer-probe canvas.pdf-canvas');
      const ink = c && c.getContext('2d').getImageData(0, 0, c.width, c.height).data.some((v, i) => i % 4 !== 3 && v < 128);
      return ink && { pixels: c.width, shown: c.getBoundingClientRect().width };`, 60000);
    // 1.5 device pixels to a CSS pixel
    assert.equal(drawn.pixels, Math.floor(drawn.shown * 1.5), JSON.stringify(drawn));
    await app().screenshot('viewer-at-1.5.png');
    await session.execute('window.kzStatementViewer.close(); return null');
  });
});
