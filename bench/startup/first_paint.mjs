// Time to first paint of the application beside the floor that WebKitGTK
// itself sets: a bare 1100 x 760 window loading a one-line page, started the
// same way in the same run.
//   node bench/startup/first_paint.mjs APP BARE_WINDOW [STARTS]
// Each start is a new process under WebKitWebDriver (as the end-to-end tests
// drive the window); the time runs from asking for the session to the page's
// first contentful paint. The programs take turns, after one start of each
// that is not counted (it fills the disk caches and the app's folders).
// The goal's reference is the bare window drawing the way the application
// draws on this machine: without GL where there is no GPU render node, as
// WebKitGTK does by default where there is one. The bare window drawing the
// other way is timed too, and the ratio beside it printed after.
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { median, startWindowDriver } from '../window_bench.mjs';

const [app, bare, startsText = '6'] = process.argv.slice(2);
if (!app || !bare) {
  console.error('usage: first_paint.mjs APP BARE_WINDOW [STARTS]');
  process.exit(2);
}
const starts = Number(startsText);

// The first contentful paint of the document that is shown once start-up is
// done (the app's entry document, not the empty one its web process starts
// with): when its navigation began, in the clock of Date.now(), and how long
// after that it painted.
const FIRST_PAINT = `
  const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
  const shown = location.href.endsWith('/index.html') || document.querySelector('p') !== null;
  return paint && shown ? [performance.timeOrigin, paint.startTime] : null;`;

// As the application decides: a GPU render node means it draws with GL.
function renderNode() {
  try {
    return readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));
  } catch {
    return false;
  }
}

async function firstPaint(driver, binary, args = []) {
  const asked = Date.now();
  const session = await driver.newSession(binary, ['--automation', ...args]);
  try {
    const deadline = Date.now() + 30000;
    for (;;) {
      try {
        const painted = await session.execute(FIRST_PAINT);
        if (painted) {
          const [navigated, paint] = painted;
          return { total: navigated + paint - asked, before: navigated - asked, page: paint };
        }
      } catch {
        // the document is being replaced; ask again
      }
      if (Date.now() > deadline) throw new Error(`${binary} did not paint`);
      await new Promise((r) => setTimeout(r, 10));
    }
  } finally {
    await session.close();
  }
}

const home = mkdtempSync(join(tmpdir(), 'kz-bench-startup-'));
const { xvfb, driver } = await startWindowDriver(home);
try {
  const times = { app: [], bare: [], bareWithoutGl: [] };
  await firstPaint(driver, app);
  await firstPaint(driver, bare);
  await firstPaint(driver, bare, ['--without-gl']);
  for (let i = 0; i < starts; ++i) {
    times.app.push(await firstPaint(driver, app));
    times.bare.push(await firstPaint(driver, bare));
    times.bareWithoutGl.push(await firstPaint(driver, bare, ['--without-gl']));
  }
  const ms = (v) => `${v.toFixed(0).padStart(5)} ms`;
  const row = (name, samples) => {
    const of = (key) => median(samples.map((s) => s[key]));
    const all = samples.map((s) => s.total.toFixed(0)).join(', ');
    return `${name.padEnd(24)} ${ms(of('total'))}   ${ms(of('before'))}   ${ms(of('page'))}   (${all})`;
  };
  console.log(`time to first contentful paint, median of ${starts} starts each`);
  console.log(`${''.padEnd(24)}    total   to navigation   page    (every start)`);
  console.log(row('application', times.app));
  console.log(row('bare WebKitGTK window', times.bare));
  console.log(row('bare window without GL', times.bareWithoutGl));
  const total = (samples) => median(samples.map((s) => s.total));
  const gl = renderNode();
  const [same, other] = gl ? [times.bare, times.bareWithoutGl] : [times.bareWithoutGl, times.bare];
  console.log(
    `ratio ${(total(times.app) / total(same)).toFixed(2)} beside the bare window drawing ${gl ? 'with' : 'without'} GL,` +
      ` as the application does here (goal: at most 1.15)`,
  );
  console.log(`beside the bare window drawing ${gl ? 'without' : 'with'} GL: ${(total(times.app) / total(other)).toFixed(2)}`);
} finally {
  driver.stop();
  xvfb.kill();
  rmSync(home, { recursive: true, force: true });
}
