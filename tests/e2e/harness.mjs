// Starts the application's window under Xvfb for one test file, with a home
// folder of its own and the scripted desktop stand-in answering dialogs.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Driver, childrenOf, commandName, ensureDisplay, isAlive, sessionGone } from './webdriver.mjs';

// Calls the window's command channel from the page and returns the answer's
// text, which the window hands over as the message the promise is rejected
// with (a stand-in below resolves with it); any other failure is the
// channel's own.
const CALL = `
  const [cmd, args, done] = arguments;
  window.webkit.messageHandlers.kz.postMessage({ cmd, args }).then(
    (reply) => done({ reply }),
    (error) => done(/^[reb]/.test(error?.message ?? '') ? { reply: error.message } : { failure: String(error) }));`;

// Puts a stand-in in front of the page's command channel, once a window:
// `stand` is the stand-in's body, given `message` and `real` (the channel as
// it was), with `handler[field]` its own record.
const standIn = (field, stand) => `
  const handler = window.webkit.messageHandlers.kz;
  // WebKit drops a wrapper nothing holds at its next collection, and with it
  // the stand-in below; the window keeps it.
  window.kzHeldHandler = handler;
  if (!handler.${field}) {
    const real = handler.postMessage.bind(handler);
    handler.${field} = {};
    handler.postMessage = (message) => { ${stand} };
  }`;

// Answers the page's next calls of one command with an error text, as a
// back end refusing them would; those calls never reach the program.
const FAIL_NEXT = `
  const [cmd, text, times] = arguments;
  ${standIn('kzFailing', `
      const failing = handler.kzFailing[message?.cmd];
      if (!failing || failing.times === 0) return real(message);
      failing.times -= 1;
      return Promise.resolve('e' + JSON.stringify(failing.text));`)}
  handler.kzFailing[cmd] = { text, times };
  return null;`;

// Holds back the answers of the page's calls of some commands, as a slow
// back end would: each call reaches the program at once, but its answer is
// handed to the page only once the test lets it go (RELEASE). The name "*"
// holds every call no other name holds.
const HOLD = `
  const [cmds] = arguments;
  ${standIn('kzHolding', `
      const answer = real(message);
      const hold = handler.kzHolding[message?.cmd] ?? handler.kzHolding['*'];
      return hold ? hold.released.then(() => answer) : answer;`)}
  for (const cmd of cmds) {
    let release;
    const released = new Promise((resolve) => (release = resolve));
    handler.kzHolding[cmd] = { released, release };
  }
  return null;`;

const RELEASE = `
  const [cmds] = arguments;
  const holding = window.webkit.messageHandlers.kz.kzHolding ?? {};
  for (const cmd of cmds) {
    holding[cmd]?.release();
    delete holding[cmd];
  }
  return null;`;

// Counts the page's calls of some commands and the answers handed back to
// it, so a test waits for an answer to have come rather than for a time.
const COUNT = `
  const [cmds] = arguments;
  ${standIn('kzCounted', `
      const answer = real(message);
      const count = handler.kzCounted[message?.cmd];
      if (!count) return answer;
      count.asked += 1;
      answer.then(() => (count.answered += 1), () => (count.answered += 1));
      return answer;`)}
  for (const cmd of cmds) handler.kzCounted[cmd] = { asked: 0, answered: 0 };
  return null;`;

const COUNTED = `return window.webkit.messageHandlers.kz.kzCounted?.[arguments[0]] ?? null`;

const READY = 'return document.querySelector("#root h1") !== null';

// axe-core, a test tool only: put into the window by the test, never shipped.
const AXE = join(dirname(fileURLToPath(import.meta.url)), '../../web/node_modules/axe-core/axe.min.js');
const AXE_RUN = `
  const done = arguments[arguments.length - 1];
  window.axe.run(document, { resultTypes: ['violations'] }).then(
    (r) => done(r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({ id: v.id, impact: v.impact, help: v.help,
                     nodes: v.nodes.map((n) => [n.target.join(' '), n.failureSummary]) }))),
    (e) => done([{ id: 'axe failed', impact: 'critical', help: String(e), nodes: [] }]));`;
// A start while the rest of the test command keeps every core busy can take
// well over the usual wait; start-up speed is measured in bench/, not here.
const START_WAIT_MS = 90000;

export class AppWindow {
  // `files` maps paths below the home folder to their text, written before
  // the application first starts (a configuration to start with, say); it
  // may also be a function of the home folder giving that map. `args` are
  // switches given after --automation; `display` the screen's size and text
  // resolution (see ensureDisplay).
  static async start(binary, output, answers, files = {}, args = [], display = {}) {
    mkdirSync(output, { recursive: true });
    const app = new AppWindow(binary, output);
    app.args = args;
    app.setAnswers(answers);
    const contents = typeof files === 'function' ? files(app.home) : files;
    for (const [path, text] of Object.entries(contents)) {
      mkdirSync(dirname(join(app.home, path)), { recursive: true });
      writeFileSync(join(app.home, path), text);
    }
    app.xvfb = await ensureDisplay(display);
    app.driver = await Driver.start({
      ...process.env,
      HOME: app.home,
      XDG_CONFIG_HOME: join(app.home, '.config'),
      XDG_DATA_HOME: join(app.home, '.local/share'),
      KZ_SHELL_SCRIPT: app.script,
      KZ_SHELL_LOG: app.log,
    });
    // A window that never shows its page ends the test file at once: the
    // driver and the display left running would keep it waiting until the
    // test command's own limit.
    try {
      await app.open();
    } catch (failure) {
      await app.stop().catch(() => undefined);
      throw failure;
    }
    return app;
  }

  constructor(binary, output) {
    this.binary = binary;
    this.output = output;
    this.home = mkdtempSync(join(tmpdir(), 'kz-e2e-'));
    this.script = join(this.home, 'shell-script.json');
    this.log = join(this.home, 'shell-log.jsonl');
    this.args = [];
  }

  // The stand-in reads its script again at every answer.
  // Written whole and renamed into place: the window may read the file at
  // any moment, and a half-written one would lose its next answer.
  setAnswers(answers) {
    writeFileSync(`${this.script}.new`, JSON.stringify(answers));
    renameSync(`${this.script}.new`, this.script);
  }

  // A window starting while the whole test command keeps every core busy
  // may take well over the usual few seconds to show its first page.
  //
  // WebKit ends an automation session for good when the network process of
  // the window's web context ends, and it ends that process itself when the
  // process answers too slowly, as on a machine whose disk and cores the
  // rest of the test command keeps busy. The window then goes on with a new
  // one, but the test has lost its hold on it. That is the test's channel
  // failing, not the window: a window whose process lives on is ended and
  // started again on the same home, once, saying so. A window whose process
  // ended, or that never shows its page, fails the test.
  async open() {
    try {
      await this.openOnce();
    } catch (failure) {
      if (!sessionGone(failure) || !this.pid || !isAlive(this.pid)) throw failure;
      console.error(`window ${this.pid}: its WebDriver session ended while it ran (${this.helpersNow()}); ` +
        'it is ended and started again');
      await this.endProcess();
      await this.openOnce();
    }
  }

  async openOnce() {
    const before = new Set(childrenOf(this.driver.process.pid));
    this.session = await this.driver.newSession(this.binary, ['--automation', ...this.args]);
    this.pid = childrenOf(this.driver.process.pid).find((pid) => !before.has(pid));
    this.helpers = this.pid ? this.helperProcesses() : [];
    await this.session.waitFor(READY, START_WAIT_MS);
  }

  // The window's WebKit processes: "WebKitNetworkPr 123", ...
  helperProcesses() {
    return childrenOf(this.pid).map((pid) => `${commandName(pid)} ${pid}`);
  }

  helpersNow() {
    const now = this.helperProcesses();
    return `WebKit processes at its start: ${this.helpers.join(', ') || 'none yet'}; now: ${now.join(', ') || 'none'}`;
  }

  // Ends the window's process, which no session controls any more: it holds
  // the home's store and folders.
  async endProcess() {
    for (const [signal, waitMs] of [['SIGTERM', 15000], ['SIGKILL', 15000]]) {
      try {
        process.kill(this.pid, signal);
      } catch {
        return;
      }
      const deadline = Date.now() + waitMs;
      while (isAlive(this.pid) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      if (!isAlive(this.pid)) return;
    }
    throw new Error(`window ${this.pid} did not end`);
  }

  async restart() {
    await this.session.close();
    await this.open();
  }

  async call(cmd, args = {}) {
    const { reply, failure } = await this.session.executeAsync(CALL, [cmd, args]);
    assert.equal(failure, undefined, `the channel itself failed: ${failure}`);
    return { tag: reply[0], value: JSON.parse(reply.slice(1)) };
  }

  // The page's next `times` calls of `cmd` fail with `text`.
  async failNext(cmd, text, times = 1) {
    await this.session.execute(FAIL_NEXT, [cmd, text, times]);
  }

  // The answers to the page's calls of `cmds` wait until releaseAnswers.
  async holdAnswers(cmds) {
    await this.session.execute(HOLD, [cmds]);
  }

  async releaseAnswers(cmds) {
    await this.session.execute(RELEASE, [cmds]);
  }

  // From now on the page's calls of `cmds`, and their answers, are counted.
  async countCalls(cmds) {
    await this.session.execute(COUNT, [cmds]);
  }

  // { asked, answered }: the counts of `cmd` since countCalls.
  async calls(cmd) {
    return this.session.execute(COUNTED, [cmd]);
  }

  // Until the page has had `n` answers of `cmd` since countCalls.
  async waitAnswered(cmd, n) {
    const counted = `window.webkit.messageHandlers.kz.kzCounted?.[${JSON.stringify(cmd)}]?.answered`;
    await this.session.waitFor(`return ${counted} >= ${n}`, 30000);
  }

  // Until no loading form is shown inside `scope`: every answer it waits for has come.
  async waitLoaded(scope = '#root') {
    await this.session.waitFor(`return document.querySelector(${JSON.stringify(scope)} + ' .loading') === null`);
  }

  shellLog() {
    try {
      return readFileSync(this.log, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
    } catch {
      return [];
    }
  }

  async screenshot(name) {
    const png = await this.session.screenshot();
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    writeFileSync(join(this.output, name), png);
    return png;
  }

  // `name`-{width}x{height}-{look}.png in both looks at the smallest window
  // and a large one, with `selector`'s element scrolled into view. The window
  // is left at the large size, in the light look.
  async looks(name, selector) {
    for (const [width, height] of [
      [760, 520],
      [1440, 900],
    ]) {
      await this.session.setWindowRect({ width, height });
      await this.session.waitFor(`return innerWidth === ${width} && innerHeight === ${height}`);
      for (const look of ['light', 'dark']) {
        await this.session.execute(
          `if (arguments[0] === 'dark') document.documentElement.setAttribute('data-theme', 'dark');
           else document.documentElement.removeAttribute('data-theme');
           document.querySelector(arguments[1])?.scrollIntoView({ block: 'nearest' });
           return null`,
          [look, selector],
        );
        await new Promise((r) => setTimeout(r, 300));
        await this.screenshot(`${name}-${width}x${height}-${look}.png`);
      }
    }
    await this.session.execute(`document.documentElement.removeAttribute('data-theme'); return null`);
  }

  // The serious and critical findings of axe-core on the page as it is now,
  // in both looks; the light look is left on.
  async axe() {
    if (!(await this.session.execute('return typeof window.axe === "object"'))) {
      await this.session.execute(readFileSync(AXE, 'utf8') + '; return null');
    }
    const found = [];
    for (const look of ['light', 'dark']) {
      await this.session.execute(
        `if (arguments[0] === 'dark') document.documentElement.setAttribute('data-theme', 'dark');
         else document.documentElement.removeAttribute('data-theme');
         return null`,
        [look],
      );
      for (const v of await this.session.executeAsync(AXE_RUN)) found.push({ look, ...v });
    }
    await this.session.execute(`document.documentElement.removeAttribute('data-theme'); return null`);
    return found;
  }

  async stop() {
    try {
      await this.session?.close();
    } finally {
      this.driver?.stop();
      this.xvfb?.kill();
    }
  }
}
