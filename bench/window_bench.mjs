// What the window benchmarks share: a display and a WebDriver of their own
// for a home folder, and the median of their samples.
import { join } from 'node:path';
import { Driver, ensureDisplay } from '../tests/e2e/webdriver.mjs';

export async function startWindowDriver(home) {
  const xvfb = await ensureDisplay();
  const driver = await Driver.start({
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
  });
  return { xvfb, driver };
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
