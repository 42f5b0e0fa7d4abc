// The Statements page over 10 years of 8 institutions (the store that
// bench/update_data leaves behind), and the statement viewer's memory on a
// 50-page PDF.
//   node bench/statements_page.mjs APP UPDATE_DATA_BENCH [RUNS]
// (cmake --build build --target bench-statements)
//
// Figures:
// - navigation to a drawn grid: from the press of the rail's Statements
//   button to the first animation frame that shows the month groups, each
//   run a fresh visit of the page; the median and every run are printed;
// - the web process's resident memory (VmRSS) with the viewer closed, with
//   page 1 drawn, and the most seen while scrolling through all 50 pages,
//   beside what 50 drawn canvases at that size would hold on their own.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { median, startWindowDriver } from './window_bench.mjs';

const [app, updateBench, runsText = '7'] = process.argv.slice(2);
if (!app || !updateBench) {
  console.error('usage: statements_page.mjs APP UPDATE_DATA_BENCH [RUNS]');
  process.exit(2);
}
const runs = Number(runsText);
const reading = join(dirname(fileURLToPath(import.meta.url)), '../tests/fixtures/reading');

const home = mkdtempSync(join(tmpdir(), 'kz-bench-statements-'));
const store = join(home, 'App data');
// The same account and senders as bench/update_data builds its folder for.
// It finds its fixture by its own source path, which a cached build may hold
// relative to the build folder: run it from there.
process.stdout.write(execFileSync(resolve(updateBench), [store], { cwd: dirname(dirname(resolve(updateBench))) }));
const senders = Array.from(
  { length: 8 },
  (_, i) =>
    `      - {id: s${i}, address: bank${i}@example.com, institution: Bank ${i}, parserPlugin: ${i % 2 ? 'pdf' : 'csv'}-parser.yaml}`,
).join('\n');
writeFileSync(
  join(store, 'config.yaml'),
  `accounts:
  - id: bench
    label: Bench
    email: bench@example.com
    imapHost: 127.0.0.1
    imapPort: 9
    username: bench
    mailbox: INBOX
    savePath: ${store}/Statements
    enabled: false
    senders:
${senders}
settings:
  pluginsDir: ${store}/Plugins
  databasePath: ${store}/Statements/transactions.sqlite
`,
);
mkdirSync(join(home, '.config/com.znt.kavero-automation'), { recursive: true });
writeFileSync(join(home, '.config/com.znt.kavero-automation/location.yaml'), 'appFolder: ../../App data\n');
const fifty = join(home, 'fifty-pages.pdf');
execFileSync('qpdf', ['--empty', '--pages', join(reading, 'bench-300-pages.pdf'), '1-50', '--', fifty]);

// The web process of this run is the one whose HOME is ours.
function webProcess() {
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) return pid;
    } catch {
      // gone, or not ours to read
    }
  }
  return null;
}
const rssMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

// Presses the rail button and resolves at the first frame that shows a
// month group, with the milliseconds it took.
const NAVIGATE = `
  const [label, done] = arguments;
  const start = performance.now();
  [...document.querySelectorAll('.rail-item')].find((b) => b.textContent === label).click();
  const wait = () => document.querySelector('.month-card') ? done(performance.now() - start) : requestAnimationFrame(wait);
  requestAnimationFrame(wait);`;
const LEAVE = `[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Guide').click(); return null`;

const { xvfb, driver } = await startWindowDriver(home);
let session;
try {
  session = await driver.newSession(app, ['--automation']);
  await session.waitFor('return document.querySelector("#root h1") !== null', 30000);
  await session.executeAsync(NAVIGATE, ['Statements']); // not counted: fills the caches
  const groups = await session.execute('return document.querySelectorAll(".month-card").length');
  const times = [];
  for (let i = 0; i < runs; i++) {
    await session.execute(LEAVE);
    await session.waitFor('return document.querySelector(".month-card") === null');
    times.push(await session.executeAsync(NAVIGATE, ['Statements']));
  }
  console.log(`\nStatements page, 960 statement files of 8 institutions over 10 years (${groups} month groups drawn)`);
  console.log(`navigation to a drawn grid   ${median(times).toFixed(0).padStart(5)} ms median   (${times.map((t) => t.toFixed(0)).join(', ')})`);

  const pid = webProcess();
  if (!pid) throw new Error('the web process was not found');
  const closed = rssMiB(pid);
  await session.execute('window.kzStatementViewer.show({ path: arguments[0], password: null }); return null', [fifty]);
  await session.waitFor('return document.querySelector("#viewer-probe canvas.pdf-canvas[data-page=\'1\']") !== null', 60000);
  await new Promise((r) => setTimeout(r, 500));
  const firstPage = rssMiB(pid);
  const canvas = await session.execute(
    'const c = document.querySelector("#viewer-probe canvas.pdf-canvas"); return [c.width, c.height]',
  );
  let peak = firstPage;
  let mostCanvases = 0;
  for (let n = 2; n <= 50; n++) {
    await session.execute('window.kzStatementViewer.show({ path: arguments[0], password: null, page: arguments[1] }); return null', [fifty, n]);
    await session.waitFor(`return document.querySelector('#viewer-probe canvas.pdf-canvas[data-page="${n}"]') !== null`, 30000);
    mostCanvases = Math.max(mostCanvases, await session.execute('return document.querySelectorAll("#viewer-probe canvas.pdf-canvas").length'));
    peak = Math.max(peak, rssMiB(pid));
  }
  const allCanvases = (50 * canvas[0] * canvas[1] * 4) / 1048576;
  console.log(`\nViewer on a 50-page PDF at 100 % (canvas ${canvas[0]} x ${canvas[1]} pixels), web process VmRSS`);
  console.log(`viewer closed                ${closed.toFixed(0).padStart(5)} MiB`);
  console.log(`page 1 drawn                 ${firstPage.toFixed(0).padStart(5)} MiB`);
  console.log(`most while scrolling to p.50 ${peak.toFixed(0).padStart(5)} MiB   (at most ${mostCanvases} canvases held at once)`);
  console.log(`50 canvases would hold       ${allCanvases.toFixed(0).padStart(5)} MiB   of pixels alone`);
} finally {
  await session?.close().catch(() => undefined);
  driver.stop();
  xvfb.kill();
  rmSync(home, { recursive: true, force: true });
}
