// End-to-end: the real application window under Xvfb, driven by WebKitWebDriver.
//   node tests/e2e/window.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test, before, after } from 'node:test';
import { AppWindow } from './harness.mjs';
import { colourCount, readPng } from './png.mjs';

const [binary, output] = process.argv.slice(2);

let app;
let session;
const call = (cmd, args) => app.call(cmd, args);
const shellLog = () => app.shellLog();

before(async () => {
  // As Debian's sessions start programs: what the window makes is private
  // only if the program makes it so.
  process.umask(0o022);
  app = await AppWindow.start(binary, output, { open: ['/picked/statement.pdf'], message: ['Delete'] });
  session = app.session;
});

after(async () => {
  await app?.stop();
});
test('the window opens with its title and size', async () => {
  assert.equal(await session.title(), 'Kavero Zederarevo');
  const rect = await session.windowRect();
  assert.equal(rect.width, 1100);
  assert.equal(rect.height, 760);
  assert.equal(await session.url(), 'app://localhost/index.html');
});

test('the window cannot be made smaller than its minimum', async () => {
  const rect = await session.setWindowRect({ width: 400, height: 300 });
  assert.ok(rect.width >= 760 && rect.height >= 520, JSON.stringify(rect));
  await session.setWindowRect({ width: 1100, height: 760 });
});

// The application's mark is in the embedded files for the page that shows it
// (the table's own test checks it); the rail's mark is its two texts.
test('the interface is drawn with its fonts, and the rail mark is two texts', async () => {
  await session.waitFor('return document.fonts.status === "loaded"');
  const fonts = await session.execute(
    'return [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family + " " + f.weight)');
  assert.ok(fonts.some((f) => f.includes('IBM Plex Sans')), JSON.stringify(fonts));
  const mark = await session.execute(`
    const brand = document.querySelector('.rail-brand');
    return { texts: [...brand.children].map((c) => c.tagName + ' ' + c.textContent), images: brand.querySelectorAll('img').length };`);
  assert.deepEqual(mark, { texts: ['B KVR', 'SMALL Zederarevo'], images: 0 });
});

test('raw bytes come through a one-time address', async () => {
  const path = join(app.home, 'statement.bin');
  writeFileSync(path, Buffer.from([0, 1, 2, 250, 255, 10, 13]));
  const result = await session.executeAsync(`
    const [path, done] = arguments;
    (async () => {
      const reply = await window.webkit.messageHandlers.kz
        .postMessage({ cmd: 'read_file_bytes', args: { path } })
        .catch((answer) => answer.message);
      const url = reply.slice(1);
      const first = await fetch(url);
      const bytes = [...new Uint8Array(await first.arrayBuffer())];
      const second = await fetch(url);
      return { tag: reply[0], url, bytes, again: second.status };
    })().then(done, (e) => done({ failure: String(e) }));`, [path]);
  assert.equal(result.tag, 'b', JSON.stringify(result));
  assert.match(result.url, /^app:\/\/localhost\/__bytes\//);
  assert.deepEqual(result.bytes, [0, 1, 2, 250, 255, 10, 13]);
  assert.equal(result.again, 404, 'the address answers once');
});

test('text beyond ASCII crosses escaped and reads back unchanged', async () => {
  const text = 'name: Bäckerei Müller — 5 € 😀\n';
  const answer = await call('yaml_from_ai_reply', { reply: text });
  assert.deepEqual(answer, { tag: 'r', value: text });
  const raw = await session.executeAsync(`
    const [reply, done] = arguments;
    window.webkit.messageHandlers.kz.postMessage({ cmd: 'yaml_from_ai_reply', args: { reply } })
      .catch((answer) => answer.message).then(done);`, [text]);
  assert.equal(raw, 'r"name: B\\u00e4ckerei M\\u00fcller \\u2014 5 \\u20ac \\ud83d\\ude00\\n"');
});

test('a name that is no command is refused with its text', async () => {
  const answer = await call('no_such_command');
  assert.deepEqual(answer, { tag: 'e', value: 'Command no_such_command not found' });
  const miscased = await call('List_accounts');
  assert.equal(miscased.value, 'Command List_accounts not found');
});

test('asset paths fall back to the entry document, which carries the policy', async () => {
  const result = await session.executeAsync(`
    const done = arguments[0];
    Promise.all(['/assets/missing.js', '/', '/assets/index%2Ecss'].map((p) => fetch(p).then(async (r) => ({
      type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'),
      start: (await r.text()).slice(0, 15) }))))
      .then(done, (e) => done(String(e)));`);
  assert.equal(result[0].type, 'text/html');
  assert.equal(result[0].start, '<!DOCTYPE html>');
  assert.match(result[1].csp, /default-src 'self'/);
  assert.equal(result[2].type, 'text/html');
});

test('an inline script is refused by the policy', async () => {
  const ran = await session.executeAsync(`
    const done = arguments[0];
    window.__inline = false;
    const s = document.createElement('script');
    s.textContent = 'window.__inline = true';
    document.body.appendChild(s);
    setTimeout(() => done(window.__inline), 100);`);
  assert.equal(ran, false);
});

test('shell calls outside the granted set are refused', async () => {
  for (const refused of ['plugin:window|set_title', 'plugin:window|close', 'plugin:webview|create_webview']) {
    const answer = await call(refused, { value: 'x' });
    assert.equal(answer.tag, 'e', refused);
    assert.match(answer.value, /not allowed/);
  }
  assert.equal(await session.title(), 'Kavero Zederarevo');
});

test('granted shell calls answer', async () => {
  assert.deepEqual(await call('plugin:app|version'), { tag: 'r', value: '1.0.9' });
  assert.deepEqual(await call('plugin:dialog|open', { title: 'Add statements', multiple: false }), {
    tag: 'r',
    value: '/picked/statement.pdf',
  });
  const confirm = await call('plugin:dialog|message', {
    message: 'Delete it?', title: 'Kavero Zederarevo', kind: 'warning', okLabel: 'Delete', cancelLabel: 'Cancel' });
  assert.deepEqual(confirm, { tag: 'r', value: 'Delete' });
  assert.deepEqual(await call('plugin:opener|open_url', { url: 'https://example.org/help' }), { tag: 'r', value: null });
  const fileUrl = await call('plugin:opener|open_url', { url: 'file:///etc/passwd' });
  assert.equal(fileUrl.tag, 'e');
  const outside = await call('plugin:opener|open_path', { path: '/etc/passwd' });
  assert.equal(outside.tag, 'e');
  const calls = shellLog().map((entry) => entry.call);
  assert.deepEqual(calls, ['plugin:dialog|open', 'plugin:dialog|message', 'plugin:opener|open_url']);
  assert.equal(shellLog()[1].args.kind, 'warning');
});

test('navigation away from the application is refused', async () => {
  await session.execute('window.location.href = "https://example.org/"; return null');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await session.url(), 'app://localhost/index.html');
});

test('local storage outlives the window', async () => {
  await session.execute('localStorage.setItem("kvr.ui.e2e", JSON.stringify("kept")); return null');
  await app.restart();
  session = app.session;
  assert.equal(await session.execute('return localStorage.getItem("kvr.ui.e2e")'), '"kept"');
});

// Local storage holds the Data page's search and the statement paths.
test("what the web view keeps is the user's alone", () => {
  const own = join(app.home, '.local/share/com.znt.kavero-automation');
  for (const folder of [own, join(own, 'webview'), join(own, 'webview/data')]) {
    assert.equal((statSync(folder).mode & 0o777).toString(8), '700', folder);
  }
});

// The file holds the window as drawn: its size, the rail in its own colour
// beside the page, and far more than one flat colour.
test('a screenshot of the window is written', async () => {
  await session.waitFor('return document.fonts.status === "loaded"');
  // The page just restarted: its first frame may still be on its way.
  await session.executeAsync('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](null)))');
  await app.screenshot('window.png');
  const image = readPng(readFileSync(join(output, 'window.png')));
  const view = await session.execute(`
    const css = (selector) => getComputedStyle(document.querySelector(selector)).backgroundColor;
    return { width: innerWidth * devicePixelRatio, height: innerHeight * devicePixelRatio, rail: css('.rail'), page: css('body') };`);
  assert.deepEqual([image.width, image.height], [Math.round(view.width), Math.round(view.height)]);
  const rgb = ([r, g, b]) => `rgb(${r}, ${g}, ${b})`;
  assert.equal(rgb(image.pixel(2, image.height - 3)), view.rail);
  assert.equal(rgb(image.pixel(image.width - 60, 8)), view.page);
  assert.notEqual(view.rail, view.page);
  assert.ok(colourCount(image, 64) >= 64, 'text and icons are drawn');
});
