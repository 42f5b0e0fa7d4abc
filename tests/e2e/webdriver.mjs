// A small W3C WebDriver client for driving the application's own window
// through WebKitWebDriver, on loopback only.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:net';

// A process's state letter and parent, from /proc; null once it is gone.
function processStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const [state, parent] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { state, parent: Number(parent) };
  } catch {
    return null;
  }
}

// The live processes whose parent is `pid`.
export function childrenOf(pid) {
  const children = [];
  for (const name of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(name)) continue;
    const stat = processStat(name);
    if (stat && stat.parent === pid && stat.state !== 'Z') children.push(Number(name));
  }
  return children;
}

export function isAlive(pid) {
  const stat = processStat(pid);
  return stat !== null && stat.state !== 'Z';
}

// The program a process runs, by the name the kernel keeps for it.
export function commandName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

// WebKitWebDriver forgets a session for good once the browser's side of it
// ends; asking again never brings it back.
export const sessionGone = (error) => /"invalid session id"/.test(error?.message ?? '');

export async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

// Starts Xvfb on a display of its own, so tests never draw on a real desktop.
// `screen` is its size; `textDpi` the desktop's font resolution (Xft.dpi, 96
// unscaled), kept in the display's resources as a desktop session keeps it:
// the display then must not reset them when its last client leaves.
export async function ensureDisplay({ screen = '1400x1000', textDpi } = {}) {
  const keep = textDpi === undefined ? [] : ['-noreset'];
  const xvfb = spawn('Xvfb', ['-displayfd', '1', ...keep, '-screen', '0', `${screen}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const [chunk] = await once(xvfb.stdout, 'data');
  process.env.DISPLAY = `:${chunk.toString().trim()}`;
  if (textDpi !== undefined) {
    const resources = `Xft.dpi:\t${textDpi}\n`;
    execFileSync('xprop', ['-root', '-f', 'RESOURCE_MANAGER', '8s', '-set', 'RESOURCE_MANAGER', resources]);
  }
  return xvfb;
}

export class Driver {
  constructor(process, base) {
    this.process = process;
    this.base = base;
  }

  static async start(env) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'inherit', 'inherit'] });
    const base = `http://127.0.0.1:${port}`;
    const deadline = Date.now() + 20000;
    for (;;) {
      try {
        const r = await fetch(`${base}/status`);
        if (r.ok) break;
      } catch {
        // not listening yet
      }
      if (Date.now() > deadline) throw new Error('WebKitWebDriver did not start');
      await new Promise((r) => setTimeout(r, 100));
    }
    return new Driver(child, base);
  }

  async request(method, path, body) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60000),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  async newSession(binary, args = []) {
    const value = await this.request('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } },
      },
    });
    return new Session(this, value.sessionId);
  }

  stop() {
    this.process.kill('SIGTERM');
  }
}

// WebDriver's codes for the special keys.
export const KEYS = { tab: '\uE004', end: '\uE010', home: '\uE011', left: '\uE012', right: '\uE014' };

const REPAINT_START = `
  let el = document.querySelector('kz-repaint');
  if (!el) {
    el = document.createElement('kz-repaint');
    el.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;color:#000';
    document.documentElement.appendChild(el);
    const tick = () => {
      if (!el.isConnected) return;
      el.style.color = el.style.color === 'rgb(0, 0, 0)' ? '#010101' : '#000';
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }
  return null;`;
const REPAINT_STOP = `document.querySelector('kz-repaint')?.remove(); return null;`;

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }
  request(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }
  title() {
    return this.request('GET', '/title');
  }
  url() {
    return this.request('GET', '/url');
  }
  windowRect() {
    return this.request('GET', '/window/rect');
  }
  setWindowRect(rect) {
    return this.request('POST', '/window/rect', rect);
  }
  execute(script, args = []) {
    return this.request('POST', '/execute/sync', { script, args });
  }
  executeAsync(script, args = []) {
    return this.request('POST', '/execute/async', { script, args });
  }
  // The first element the CSS selector finds, as WebDriver's reference.
  async element(selector) {
    const found = await this.request('POST', '/element', { using: 'css selector', value: selector });
    return Object.values(found)[0];
  }
  // The element's accessible name, as the engine computes it for assistive
  // technology.
  computedLabel(element) {
    return this.request('GET', `/element/${element}/computedlabel`);
  }
  // Types keys into an element as the user would; KEYS names the special ones.
  sendKeys(element, text) {
    return this.request('POST', `/element/${element}/value`, { text });
  }
  // A click of the mouse's first button at a point of the window's view, on
  // whatever is drawn there, as the user's would land.
  async clickAt(x, y) {
    await this.request('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerUp', button: 0 },
          ],
        },
      ],
    });
    await this.request('DELETE', '/actions');
  }
  // WebKit answers a screenshot after the view's next update. Drawn without
  // GL, a view with nothing left to draw sends none, and the screenshot would
  // wait forever; a one-pixel element that paints nothing is marked for
  // repaint each frame until the answer comes, which leaves the pixels as
  // they are.
  async screenshot() {
    await this.execute(REPAINT_START);
    try {
      return Buffer.from(await this.request('GET', '/screenshot'), 'base64');
    } finally {
      await this.execute(REPAINT_STOP).catch(() => {});
    }
  }
  // A script that fails is asked again too: while the window replaces its
  // first empty document by the interface, a call may land in neither.
  async waitFor(script, timeoutMs = 15000) {
    const deadline = Date.now() + timeoutMs;
    let failure;
    for (;;) {
      try {
        const value = await this.execute(script);
        if (value) return value;
      } catch (e) {
        if (sessionGone(e)) throw e;
        failure = e;
      }
      if (Date.now() > deadline) {
        throw new Error(`timed out waiting for: ${script}${failure ? ` (last failure: ${failure.message})` : ''}`);
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  close() {
    return this.driver.request('DELETE', `/session/${this.id}`);
  }
}
