// End-to-end: the Debian package packed from a build folder, checked as a
// user's desktop would see it, then its program started from the unpacked
// files.
//   node tests/e2e/package.test.mjs CPACK CPACK-CONFIG OUTPUT-FOLDER
// CPACK-CONFIG is the build folder's CPackConfig.cmake: the package is packed
// from the program already built there, with the same install rules and
// package settings scripts/package uses on its own Release build.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test, before, after } from 'node:test';
import { AppWindow } from './harness.mjs';

const [cpack, config, output] = process.argv.slice(2);

const APP_ID = 'com.znt.kavero-automation';
const PROGRAM = 'usr/bin/kavero-zederarevo';
const ENTRY = `usr/share/applications/${APP_ID}.desktop`;
const METADATA = `usr/share/metainfo/${APP_ID}.metainfo.xml`;
// Theme folder and the icon's side in pixels.
const ICONS = [['32x32', 32], ['128x128', 128], ['256x256', 256], ['128x128@2', 256]];
const iconPath = (folder) => `usr/share/icons/hicolor/${folder}/apps/${APP_ID}.png`;
const GUIDE_TITLE = 'How Kavero Zederarevo works';

const run = (program, args, options = {}) =>
  execFileSync(program, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...options });
const field = (name) => run('dpkg-deb', ['--field', deb, name]).trim();

let deb;
let root;
let app;

before(() => {
  const packages = join(output, 'deb');
  rmSync(packages, { recursive: true, force: true });
  mkdirSync(packages, { recursive: true });
  run(cpack, ['-G', 'DEB', '--config', config, '-B', packages]);
  const debs = readdirSync(packages).filter((name) => name.endsWith('.deb'));
  assert.equal(debs.length, 1, JSON.stringify(debs));
  deb = join(packages, debs[0]);
  root = mkdtempSync(join(tmpdir(), 'kz-package-'));
  run('dpkg-deb', ['-x', deb, root]);
});

after(async () => {
  await app?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

// The desktop entry's keys (its one group).
function entryKeys() {
  const keys = {};
  for (const line of readFileSync(join(root, ENTRY), 'utf8').split('\n')) {
    const at = line.indexOf('=');
    if (at > 0 && !line.startsWith('#')) keys[line.slice(0, at)] = line.slice(at + 1);
  }
  return keys;
}

function pngSize(path) {
  const bytes = readFileSync(path);
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG', path);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test('the package is named by the program, its version and the machine, and holds its files', () => {
  const arch = run('dpkg', ['--print-architecture']).trim();
  assert.equal(field('Package'), 'kavero-zederarevo');
  assert.equal(field('Version'), '1.0.9');
  assert.equal(field('Architecture'), arch);
  assert.equal(deb.split('/').pop(), `kavero-zederarevo_1.0.9_${arch}.deb`);

  // "-rwxr-xr-x root/root 123 2026-01-01 00:00 ./usr/bin/kavero-zederarevo"
  const listed = new Map(run('dpkg-deb', ['--contents', deb]).trim().split('\n').map((line) => {
    const parts = line.split(/\s+/);
    return [parts.slice(5).join(' ').replace(/^\.\//, ''), parts[0]];
  }));
  for (const path of [PROGRAM, ENTRY, METADATA, ...ICONS.map(([folder]) => iconPath(folder))]) {
    assert.ok(listed.has(path), `${path} is not in the package`);
  }
  assert.equal(listed.get(PROGRAM), '-rwxr-xr-x');
  // The build's tools and tests stay out of the package.
  const programs = [...listed.keys()].filter((p) => p.startsWith('usr/bin/') && p !== 'usr/bin/');
  assert.deepEqual(programs, [PROGRAM]);
  for (const [folder, side] of ICONS) assert.deepEqual(pngSize(join(root, iconPath(folder))), [side, side], folder);
});

test('Depends comes from the linked libraries and names WebKitGTK', () => {
  const depends = field('Depends').split(/,\s*/).map((d) => d.split(' ')[0]);
  for (const library of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libsecret-1-0', 'libc6']) {
    assert.ok(depends.includes(library), `${library} not in ${depends.join(', ')}`);
  }
});

test('the desktop entry and the metadata validate and name the program and its icon', () => {
  assert.equal(run('desktop-file-validate', [join(root, ENTRY)]), '', 'desktop-file-validate has no remarks');
  run('appstreamcli', ['validate', '--no-net', join(root, METADATA)]);
  const keys = entryKeys();
  assert.equal(keys.Exec, 'kavero-zederarevo');
  assert.equal(`usr/bin/${keys.Exec}`, PROGRAM);
  assert.equal(keys.Icon, APP_ID);
  assert.equal(keys.Categories, 'Office;Finance;');
  const metadata = readFileSync(join(root, METADATA), 'utf8');
  assert.match(metadata, new RegExp(`<id>${APP_ID}</id>`));
  assert.match(metadata, new RegExp(`<launchable type="desktop-id">${APP_ID}.desktop</launchable>`));
  assert.match(metadata, /<release version="1\.0\.8"/);
});

// The window as the X server holds it: its id, its WM_CLASS and whether an
// icon was set, found by its title.
function xWindow(title) {
  const tree = run('xwininfo', ['-root', '-tree'], { env: process.env });
  const line = tree.split('\n').find((l) => l.includes(`"${title}": (`));
  assert.ok(line, tree);
  const [, id, instance, klass] = line.match(/(0x[0-9a-f]+) "[^"]*": \("([^"]*)" "([^"]*)"\)/);
  // xprop draws the icon's pixels after a first line naming its size.
  const icon = run('xprop', ['-id', id, '_NET_WM_ICON'], { env: process.env }).split('\n')[0];
  return { instance, klass, icon };
}

test('the unpacked program opens its window on the Guide, with the class and icon its entry names', async () => {
  // The unpacked share/ comes first, as an installed one would be found;
  // X11, as the class is read from the X server.
  process.env.XDG_DATA_DIRS = `${join(root, 'usr/share')}:${process.env.XDG_DATA_DIRS || '/usr/local/share:/usr/share'}`;
  process.env.GDK_BACKEND = 'x11';
  app = await AppWindow.start(join(root, PROGRAM), output, {});
  const session = app.session;
  assert.equal(await session.execute('return document.querySelector("#root h1").textContent'), GUIDE_TITLE);
  assert.equal(await session.execute('return document.querySelector(".rail-item[aria-current=page]").textContent'), 'Guide');
  assert.deepEqual(await app.call('plugin:app|version'), { tag: 'r', value: field('Version') });
  assert.deepEqual(await app.call('plugin:app|identifier'), { tag: 'r', value: APP_ID });

  const window = xWindow(await session.title());
  const wmClass = entryKeys().StartupWMClass;
  assert.deepEqual([window.instance, window.klass], [wmClass, wmClass]);
  assert.match(window.icon, /^_NET_WM_ICON\(CARDINAL\) = \s*Icon \(\d+ x \d+\):/, 'the window carries the themed icon');
});
