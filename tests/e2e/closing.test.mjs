// End-to-end: the window closed while a long backup export runs. The window
// goes at once; its process ends only once the backup is whole in its place,
// with no temporary left beside it.
//   node tests/e2e/closing.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test, before, after, describe } from 'node:test';
import { AppWindow } from './harness.mjs';
import { DialogAnswers, pageDriver } from './settings_fixture.mjs';

const [binary, baseOutput] = process.argv.slice(2);
const output = join(baseOutput, 'closing');

// Statement files that take the export well past the old two seconds' grace
// on any machine: incompressible bytes, all deflated in turn.
const FILES = 64;
const FILE_BYTES = 4 * 1024 * 1024;
const CARD = 'Backup & restore: export';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, check, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await pause(100);
  }
}

// The window's own process: the program's binary with this home's shell
// script (its web processes and the driver carry the same variables).
function windowProcess(app) {
  const program = realpathSync(binary);
  for (const pid of readdirSync('/proc').filter((e) => /^\d+$/.test(e))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== program) continue;
      const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (env.includes(`KZ_SHELL_SCRIPT=${app.script}`)) return Number(pid);
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return null;
}

function running(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

// The display's top-level windows with names: [id, name].
function namedWindows() {
  const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  return tree.split('\n').flatMap((line) => {
    const named = /^\s+(0x[0-9a-f]+) "(.+)":/.exec(line);
    return named ? [[named[1], named[2]]] : [];
  });
}

// Whether a window of that name is on the screen.
const isShown = (name) =>
  namedWindows().some(
    ([id, named]) =>
      named === name && execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' }).includes('Map State: IsViewable'),
  );

// Each entry's name, its size and whether its bytes match its checksum, as
// Python's zip reader finds them: a backup cut short has no directory to read.
function zipEntries(path) {
  const script = `import sys, zipfile, json
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    print(json.dumps({'bad': bad, 'entries': {i.filename: i.file_size for i in z.infolist()}}))`;
  return JSON.parse(execFileSync('python3', ['-c', script, path], { encoding: 'utf8', maxBuffer: 1 << 24 }));
}

describe('a close during a long backup export', () => {
  let app, answers, ui, folder;
  const statements = {};

  before(async () => {
    app = await AppWindow.start(binary, output, {});
    answers = new DialogAnswers(app);
    ui = pageDriver(app);
    const info = await app.call('app_folder_info');
    assert.equal(info.tag, 'r', JSON.stringify(info.value));
    folder = info.value.folder;
    // config.yaml is written once the settings are first saved.
    const settings = await app.call('get_settings');
    assert.equal((await app.call('save_settings', { settings: settings.value })).tag, 'r');
    for (let i = 0; i < FILES; i += 1) {
      const month = `2024-${String((i % 12) + 1).padStart(2, '0')}`;
      const name = `Statements/Example Bank/${month}/statement-${i}.pdf`;
      mkdirSync(join(folder, 'Statements/Example Bank', month), { recursive: true });
      writeFileSync(join(folder, name), randomBytes(FILE_BYTES));
      statements[name] = FILE_BYTES;
    }
  });
  after(async () => {
    // The session's window went with the close; the driver and display go,
    // and so do the home's hundreds of megabytes.
    await app?.stop().catch(() => undefined);
    if (app) rmSync(app.home, { recursive: true, force: true });
  });

  test('the window goes at once and the process ends with the backup whole in its place', async () => {
    await app.session.execute(
      `[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Settings').click(); return null`,
    );
    await app.session.waitFor(
      `return [...document.querySelectorAll('.card h2')].some((h) => h.textContent === ${JSON.stringify(CARD)})`,
    );
    const pid = windowProcess(app);
    assert.ok(pid, 'the window process is found');
    const title = namedWindows().find(([, name]) => isShown(name))?.[1];
    assert.ok(title, `a window shown among ${JSON.stringify(namedWindows())}`);

    mkdirSync(join(app.home, 'out'), { recursive: true });
    const dest = join(app.home, 'out', 'long.zip');
    // The export's temporary: a name of its own beside the backup's.
    const writing = () => readdirSync(join(app.home, 'out')).some((name) => name.startsWith('.long.zip.'));
    await ui.tick(CARD, 'Include statements and the database');
    answers.push('save', dest);
    await ui.click(CARD, 'Export…');
    await until('the export to start writing', writing, 60000).catch(async (failure) => {
      throw new Error(`${failure.message}; the card shows: ${await ui.text(CARD)}`);
    });
    assert.ok(!existsSync(dest), 'the export is still under way when the window closes');

    // As the page does once the user confirmed the close. The driver hears
    // this script's answer only when the process ends, if at all.
    const closing = app.session
      .execute(
        `setTimeout(() => window.webkit.messageHandlers.kz.postMessage({ cmd: 'plugin:window|destroy', args: {} }), 0);
         return null`,
      )
      .catch(() => undefined);
    await until('the window to leave the screen', () => !isShown(title), 30000);
    assert.ok(running(pid), 'the process still writes the backup once the window is gone');
    assert.ok(!existsSync(dest), 'the backup was not yet in place when the window went');

    await until('the window process to end', () => !running(pid), 240000);
    await closing;
    assert.deepEqual(readdirSync(join(app.home, 'out')), ['long.zip'], 'the backup alone, no temporary beside it');
    const { bad, entries } = zipEntries(dest);
    assert.equal(bad, null, 'every entry matches its checksum');
    const stored = Object.fromEntries(Object.entries(entries).filter(([name]) => name.startsWith('Statements/')));
    assert.deepEqual(stored, statements);
    assert.ok('config.yaml' in entries && 'manifest.yaml' in entries, Object.keys(entries).join(', '));
  });
});
