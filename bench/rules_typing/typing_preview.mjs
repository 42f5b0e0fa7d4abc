// Typing in the rule editor over a store of 100,000 rows: the time from a
// keystroke in the YAML text to the preview drawn for it (goal: under 1 s,
// of which the editor waits 600 ms after the last keystroke before it asks).
//   node bench/rules_typing/typing_preview.mjs APP [KEYSTROKES] [INVOKE_COMMAND]
// With INVOKE_COMMAND (build/invoke-command) the same preview is also asked
// of the dispatcher in a process of its own over the same store, the
// reference for the window's command channel.
// The keystrokes are real key events sent by WebKitWebDriver; the time runs
// in the page's own clock from the key's keydown to the first frame after the
// unclassified count in the tab label changed, which it does for each
// keystroke (the edited rule matches fewer or more merchants).
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { AppWindow } from '../../tests/e2e/harness.mjs';
import { CSV_PARSER, storeStatements, writeCsvStatements } from '../../tests/e2e/rules_store.mjs';
import { rulesPage, showRulesTab } from '../../tests/e2e/rules_page.mjs';

const [binary, keystrokesText = '8', invokeCommand] = process.argv.slice(2);
if (!binary) {
  console.error('usage: typing_preview.mjs APP [KEYSTROKES]');
  process.exit(2);
}
const keystrokes = Number(keystrokesText);
const FILES = 100;
const ROWS_PER_FILE = 1000;
const BACKSPACE = '\uE003';

// The edited rule comes first; the other rules are the merchant rules people
// write, so the preview does the work of a real plugin.
function rulePlugin() {
  const lines = ['name: Merchants', 'priority: 100', 'rules:'];
  lines.push("  - {kind: expense, type: essential, category: Edited, match: {description: 'MERCHANT0'}}");
  for (let n = 100; n < 400; n += 3) {
    const m = String(n).padStart(3, '0');
    lines.push(`  - {kind: expense, type: non-essential, category: 'Shop ${m}', match: {description: '(?i)merchant${m}\\b'}}`);
  }
  return lines.join('\n') + '\n';
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Arms a watch in the page: the keydown's time, then the first frame after
// the tab label's count changes.
const ARM = `
  const field = document.querySelector("textarea[aria-label='Rule YAML']");
  const tab = [...document.querySelectorAll('.rule-editor [role=tab]')].find((t) => t.textContent.startsWith('Unmatched'));
  const before = tab.textContent;
  const caret = field.value.indexOf(arguments[0]) + arguments[0].length;
  field.focus();
  field.setSelectionRange(caret, caret);
  window.kzBench = { done: null };
  field.addEventListener('keydown', () => {
    const pressed = performance.now();
    const watch = new MutationObserver(() => {
      if (tab.textContent === before) return;
      watch.disconnect();
      requestAnimationFrame(() => { window.kzBench.done = performance.now() - pressed; });
    });
    watch.observe(tab, { characterData: true, childList: true, subtree: true });
  }, { once: true });
  return before;`;

// The preview asked `rounds` times of invoke-command --lines in the app's
// home; the first answer (which opens everything) is not counted.
async function previewInProcess(home, content, rounds = 5) {
  const child = spawn(invokeCommand, ['--lines'], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share') },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const line = `rule_preview ${JSON.stringify({ fileName: 'merchants-rule.yaml', content })}\n`;
  const times = [];
  try {
    for (let i = 0; i <= rounds; i++) {
      const started = performance.now();
      child.stdin.write(line);
      const { value } = await lines.next();
      if (!value?.startsWith('ok ')) throw new Error(`rule_preview in a process failed: ${value?.slice(0, 200)}`);
      if (i > 0) times.push(performance.now() - started);
    }
  } finally {
    child.stdin.end();
  }
  return median(times);
}

const home = mkdtempSync(join(tmpdir(), 'kz-bench-rules-'));
const app = await AppWindow.start(binary, join(home, 'output'), { message: [] }, {
  '.config/com.znt.kavero-automation/location.yaml': 'appFolder: ../../App data\n',
  'App data/Plugins/merchant-csv-parser.yaml': CSV_PARSER,
  'App data/Plugins/merchants-rule.yaml': rulePlugin(),
});
try {
  // Reading 100 statements can outlast WebDriver's usual script wait.
  await app.session.request('POST', '/timeouts', { script: 300000 });
  const statements = join(app.home, 'statements');
  writeCsvStatements(statements, FILES, ROWS_PER_FILE);
  const stored = await storeStatements(app, statements, 'merchant-csv-parser.yaml');
  const rows = stored.files.reduce((sum, f) => sum + f.transactions, 0);
  await rulesPage(app.session);
  await app.session.waitFor(
    `return [...document.querySelectorAll('.rule-editor [role=tab]')].some((t) => /^Unmatched rows \\(\\d+\\)$/.test(t.textContent))`,
    120000,
  );
  await showRulesTab(app.session, 'YAML');
  const field = await app.session.element("textarea[aria-label='Rule YAML']");

  const times = [];
  for (let i = 0; i < keystrokes; i++) {
    // Typing "1" narrows MERCHANT0 to MERCHANT01; the backspace widens it again.
    const typing = i % 2 === 0;
    await app.session.execute(ARM, [typing ? "'MERCHANT0" : "'MERCHANT01"]);
    await app.session.sendKeys(field, typing ? '1' : BACKSPACE);
    const ms = await app.session.waitFor('return window.kzBench.done', 30000);
    times.push(ms);
  }
  // The same preview asked alone through the window's command channel, for
  // the share of the back end in the figure above: as in the process of its
  // own below, five rounds after one that is not counted (it still meets the
  // last keystroke's drawing).
  const alone = [];
  for (let i = 0; i <= 5; i++) {
    const ms = await app.session.executeAsync(
      `const [text, done] = arguments;
       const started = performance.now();
       window.webkit.messageHandlers.kz.postMessage({ cmd: 'rule_preview', args: { fileName: 'merchants-rule.yaml', content: text } })
         .catch((answer) => answer.message)
         .then((reply) => { JSON.parse(reply.slice(1)); done(performance.now() - started); }, () => done(-1));`,
      [rulePlugin()],
    );
    if (i > 0) alone.push(ms);
  }
  console.log(`rule editor over ${rows} stored rows, ${keystrokes} keystrokes`);
  console.log(`  keystroke to preview drawn: median ${median(times).toFixed(0)} ms, ` +
    `min ${Math.min(...times).toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms (goal: under 800 ms)`);
  console.log(`  of which the editor's wait after the last keystroke: 600 ms; ` +
    `preview asked, answered and drawn: median ${(median(times) - 600).toFixed(0)} ms`);
  console.log(`  rule_preview alone through the command channel: median ${median(alone).toFixed(0)} ms`);
} finally {
  await app.stop();
}
if (invokeCommand) {
  const inProcess = await previewInProcess(app.home, rulePlugin());
  console.log(`  rule_preview in a process of its own: median ${inProcess.toFixed(0)} ms`);
}
