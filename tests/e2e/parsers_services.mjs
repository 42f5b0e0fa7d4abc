// Loopback stand-ins for the Parsers page's outside peers: a plugin library
// (catalogue and files) and the plugin submission endpoint, both on plain
// http to 127.0.0.1, which the program allows besides https.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const TESTS = join(dirname(fileURLToPath(import.meta.url)), '..');

async function startServer(args, state) {
  const child = spawn('python3', args, { stdio: ['ignore', 'ignore', 'inherit'] });
  const deadline = Date.now() + 20000;
  while (!existsSync(join(state, 'port'))) {
    if (Date.now() > deadline) throw new Error(`${args[0]} did not start`);
    await new Promise((r) => setTimeout(r, 50));
  }
  return { child, port: Number(readFileSync(join(state, 'port'), 'utf8')) };
}

// The library serves ROOT/index.json and the plugin files under ROOT/files/.
export async function startLibrary() {
  const state = mkdtempSync(join(tmpdir(), 'kz-library-'));
  const root = join(state, 'site');
  mkdirSync(join(root, 'files'), { recursive: true });
  const { child, port } = await startServer([join(TESTS, 'library/catalogue_server.py'), root], state);
  const entries = new Map();
  const writeIndex = () =>
    writeFileSync(join(root, 'index.json'), JSON.stringify({ format: 1, plugins: [...entries.values()] }));
  writeIndex();
  return {
    url: `http://127.0.0.1:${port}/`,
    // Puts the plugin file in place and lists it with its size and digest.
    publish(path, body, entry = {}) {
      const file = join(root, 'files', path);
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, body);
      entries.set(path, {
        path,
        kind: 'parser',
        name: path,
        version: 1,
        sha256: createHash('sha256').update(body).digest('hex'),
        size: Buffer.byteLength(body),
        ...entry,
      });
      writeIndex();
    },
    stop: () => child.kill('SIGTERM'),
  };
}

// The submission endpoint answers /submit?case=ok with submission number 7.
export async function startShareEndpoint() {
  const state = mkdtempSync(join(tmpdir(), 'kz-share-'));
  const { child, port } = await startServer([join(TESTS, 'mail/https_fake.py'), state, '--plain'], state);
  return {
    url: `http://127.0.0.1:${port}/submit?case=ok`,
    requests() {
      try {
        return readFileSync(join(state, 'requests.jsonl'), 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
      } catch {
        return [];
      }
    },
    stop: () => child.kill('SIGTERM'),
  };
}
