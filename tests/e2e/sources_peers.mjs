// The peers of the Sources page's end-to-end test, each on loopback and each
// stopped by its own process: the test Dovecot, the stand-in of Microsoft's
// sign-in, and a plugin library serving one parser plugin.
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { once } from 'node:events';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const TESTS = join(dirname(fileURLToPath(import.meta.url)), '..');

async function portFile(file, child, what) {
  const deadline = Date.now() + 30000;
  while (!existsSync(file)) {
    if (child.exitCode !== null) throw new Error(`${what} ended with ${child.exitCode}`);
    if (Date.now() > deadline) throw new Error(`${what} did not start`);
    await new Promise((r) => setTimeout(r, 50));
  }
  return Number(readFileSync(file, 'utf8'));
}

// Prints one JSON line describing itself, then runs until its input ends.
export const startDovecot = () => startMailScript([join(TESTS, 'mail/dovecot_fixture.py')]);

// A test Dovecot started by a python script (its path and arguments) that
// prints the server's JSON line and serves until its input ends.
export async function startMailScript(args) {
  const child = spawn('python3', args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const [line] = await Promise.race([
    once(lines, 'line'),
    once(child, 'exit').then(([code]) => Promise.reject(new Error(`the test Dovecot ended with ${code}`))),
  ]);
  const stop = async () => {
    child.stdin.end();
    const ended = once(child, 'exit');
    const timer = setTimeout(() => child.kill('SIGTERM'), 10000);
    await ended;
    clearTimeout(timer);
  };
  return { ...JSON.parse(line), stop };
}

export async function startSignInFake(state) {
  const child = spawn('python3', [join(TESTS, 'mail/https_fake.py'), state], { stdio: 'ignore' });
  const port = await portFile(join(state, 'port'), child, 'the sign-in stand-in');
  return { root: `https://127.0.0.1:${port}/idp`, caFile: join(state, 'ca.pem'), stop: () => child.kill('SIGTERM') };
}

// `plugins` maps library paths to [catalogue entry, file text].
export async function startLibrary(state, plugins) {
  const root = join(state, 'library');
  const entries = [];
  for (const [path, [entry, text]] of Object.entries(plugins)) {
    const file = join(root, 'files', path);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, text);
    const sha256 = createHash('sha256').update(text).digest('hex');
    entries.push({ path, kind: 'parser', version: 1, ...entry, sha256, size: Buffer.byteLength(text) });
  }
  writeFileSync(join(root, 'index.json'), JSON.stringify({ format: 1, plugins: entries }));
  const child = spawn('python3', [join(TESTS, 'library/catalogue_server.py'), root], { stdio: 'ignore' });
  const port = await portFile(join(state, 'port'), child, 'the plugin library');
  return { url: `http://127.0.0.1:${port}/`, stop: () => child.kill('SIGTERM') };
}

// The user names of the application's secrets in the session's keyring.
export function keyringUsers() {
  const found = spawnSync('secret-tool', ['search', '--all', 'service', 'kavero-automation'], { encoding: 'utf8' });
  const text = `${found.stdout}\n${found.stderr}`;
  return [...text.matchAll(/^attribute\.username = (.*)$/gm)].map((m) => m[1]).sort();
}

export function keyringSecret(user) {
  const found = spawnSync('secret-tool', ['lookup', 'service', 'kavero-automation', 'username', user], {
    encoding: 'utf8',
  });
  return found.status === 0 ? found.stdout : null;
}
