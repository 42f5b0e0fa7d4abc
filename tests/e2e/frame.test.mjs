// End-to-end: the interface frame and the Guide page in the real window.
//   node tests/e2e/frame.test.mjs BINARY OUTPUT-FOLDER
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test, before, after } from 'node:test';
import { AppWindow } from './harness.mjs';
import { probeFont } from './probe_font.mjs';
import { KEYS } from './webdriver.mjs';

const [binary, output] = process.argv.slice(2);

const LABELS = ['Guide', 'Statements', 'Data', 'Export', 'KVR', 'Sources', 'Parsers', 'Rules', 'Settings'];
// The pages whose heading is not their rail label (the Kavero page names its
// screen).
const TITLES = { Export: 'Export to Kavero', KVR: 'Dashboard' };
const GUIDE_TITLE = 'How Kavero Zederarevo works';
const CLOSE_TEXT = 'You have unsaved changes. They will be lost if you close the app.';
const LEAVE_TEXT = 'You have unsaved changes. They will be lost if you continue.';

// One mailbox whose three watched senders have no parser yet, so the
// checklist shows a long "missing:" list. The application folder is named by
// location.yaml, relative to the configuration folder.
const FIXTURE = {
  '.config/com.znt.kavero-automation/location.yaml': 'appFolder: ../../App data\n',
  'App data/config.yaml': `accounts:
  - id: fixture
    label: Fixture mail
    email: me@mail.example
    imapHost: imap.mail.example
    imapPort: 993
    username: me@mail.example
    mailbox: INBOX
    savePath: /nonexistent/Statements
    enabled: true
    senders:
      - id: s1
        address: alerts@hdfc.example
        institution: HDFC Bank Savings
      - id: s2
        address: statements@icici.example
        institution: ICICI Bank Credit Card
      - id: s3
        address: "@axis.example"
        institution: ""
`,
};

let app;
const page = () => app.session;

before(async () => {
  app = await AppWindow.start(binary, output, { message: ['Keep editing', 'Keep editing', 'Discard changes'] }, FIXTURE);
  await page().waitFor('return document.fonts.status === "loaded"');
});

after(async () => {
  await app?.stop();
});

const title = () => page().execute('return document.querySelector("#root h1").textContent');

async function press(label) {
  const found = await page().execute(
    `const b = [...document.querySelectorAll('.rail-item')].find((b) => b.textContent === arguments[0]);
     if (b) b.click();
     return !!b;`,
    [label],
  );
  assert.ok(found, `no rail button ${label}`);
}

async function showPage(label, heading = label) {
  await press(label);
  await page().waitFor(`return document.querySelector("#root h1")?.textContent === ${JSON.stringify(heading)}`);
}

async function dialogsAsked(count) {
  const deadline = Date.now() + 30000;
  for (;;) {
    const asked = app.shellLog().filter((e) => e.call === 'plugin:dialog|message');
    if (asked.length >= count) return asked;
    if (Date.now() > deadline) throw new Error(`expected ${count} message boxes, saw ${asked.length}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The colours and sizes that tell the two looks apart, as the page draws them.
const readLook = () =>
  page().execute(`
    const css = (selector, property) => getComputedStyle(document.querySelector(selector))[property];
    return {
      theme: document.documentElement.getAttribute('data-theme'),
      page: css('body', 'backgroundColor'),
      rail: css('.rail', 'backgroundColor'),
      activeBg: css('.rail-item.active', 'backgroundColor'),
      activeText: css('.rail-item.active', 'color'),
      card: css('.card', 'backgroundColor'),
      cardRadius: css('.card', 'borderTopLeftRadius'),
      text: css('#root h1', 'color'),
      titleSize: css('#root h1', 'fontSize'),
      font: css('body', 'fontFamily'),
      sync: css('.sync-button', 'backgroundColor'),
      tab: document.querySelector('.tab.active').textContent,
    };`);

const settle = () => new Promise((r) => setTimeout(r, 400));

// The shell keeps the page's background to paint the window in it from the
// first frame of the next start.
async function keptBackground(colour) {
  const file = join(app.home, '.local/share/com.znt.kavero-automation/webview/background');
  const deadline = Date.now() + 10000;
  let kept;
  for (;;) {
    try {
      kept = readFileSync(file, 'utf8');
    } catch {
      kept = undefined;
    }
    if (kept === colour || Date.now() > deadline) break;
    await settle();
  }
  assert.equal(kept, colour);
}

test('the rail holds the nine pages in two groups and navigates to each', async () => {
  const rail = await page().execute(`
    const nav = document.querySelector('nav.rail');
    return {
      groups: [...nav.querySelectorAll('.rail-group')].map((g) => [...g.children].map((b) => b.textContent)),
      current: nav.querySelector('[aria-current="page"]').textContent,
      sync: nav.querySelector('.sync-button').getAttribute('aria-label'),
      status: [...nav.querySelector('.sync-status').children].map((line) => line.textContent),
      width: nav.getBoundingClientRect().width,
    };`);
  assert.deepEqual(rail.groups, [LABELS.slice(0, 5), LABELS.slice(5)]);
  assert.equal(rail.current, 'Guide');
  assert.equal(rail.sync, 'Sync now');
  assert.deepEqual(rail.status, ['Not synced', 'yet']);
  assert.equal(rail.width, 84);
  assert.equal(await title(), GUIDE_TITLE);

  for (const label of LABELS.slice(1)) {
    await showPage(label, TITLES[label]);
    assert.equal(await page().execute('return document.querySelector(".rail-item[aria-current=page]").textContent'), label);
  }
  await showPage('Guide', GUIDE_TITLE);
  assert.equal(app.shellLog().length, 0, 'navigation without unsaved changes asks nothing');
});

test('the light look', async () => {
  const look = await readLook();
  assert.deepEqual(look, {
    theme: null,
    page: 'rgb(246, 247, 249)',
    rail: 'rgb(236, 238, 242)',
    activeBg: 'rgb(223, 230, 247)',
    activeText: 'rgb(27, 31, 39)',
    card: 'rgb(255, 255, 255)',
    cardRadius: '16px',
    text: 'rgb(27, 31, 39)',
    titleSize: '26px',
    font: look.font,
    sync: 'rgb(47, 95, 208)',
    tab: 'How it works',
  });
  assert.match(look.font, /IBM Plex Sans/);
  await app.screenshot('frame-light.png');
});

test('each Guide tab builds only its own content', async () => {
  const tabs = [
    ['What rules can do', 'guide-rules.png', 'What a rule does'],
    ['First-time setup', 'guide-setup.png', 'Connect an email account'],
    ['Fixing problems', 'guide-problems.png', 'No statements found'],
    ['How it works', null, 'Set up once'],
  ];
  for (const [tab, screenshot, marker] of tabs) {
    await page().execute(
      `[...document.querySelectorAll('.tab')].find((t) => t.textContent === arguments[0]).click(); return null`,
      [tab],
    );
    await page().waitFor(`return document.querySelector('.tab.active').textContent === ${JSON.stringify(tab)}`);
    const text = await page().execute('return document.querySelector("main").innerText');
    assert.ok(text.includes(marker), `${tab} shows ${marker}`);
    assert.equal(text.includes('Set up once'), tab === 'How it works');
    if (screenshot) await app.screenshot(screenshot);
  }
});

async function showTab(tab) {
  await page().execute(
    `[...document.querySelectorAll('.tab')].find((t) => t.textContent === arguments[0]).click(); return null`,
    [tab],
  );
  await page().waitFor(`return document.querySelector('.tab.active').textContent === ${JSON.stringify(tab)}`);
}

async function resize(width, height) {
  await page().setWindowRect({ width, height });
  await page().waitFor(`return innerWidth === ${width} && innerHeight === ${height}`);
  await settle();
}

const GUIDE_TABS = ['How it works', 'What rules can do', 'First-time setup', 'Fixing problems'];

test('at the minimum size the rail keeps its foot in view and the stage cards wrap', async () => {
  await resize(760, 520);
  try {
    const rail = await page().execute(`
      const rail = document.querySelector('nav.rail');
      const box = (el) => el.getBoundingClientRect();
      const settings = [...rail.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Settings');
      return {
        height: innerHeight,
        overflow: rail.scrollHeight - rail.clientHeight,
        settingsBottom: box(settings).bottom,
        syncTop: box(rail.querySelector('.sync-button')).top,
        statusBottom: box(rail.querySelector('.sync-status')).bottom,
        stageTops: [...document.querySelectorAll('.stages .stage')].map((c) => Math.round(box(c).top)),
      };`);
    assert.equal(rail.overflow, 0, 'the rail does not scroll');
    assert.ok(rail.settingsBottom <= rail.syncTop, JSON.stringify(rail));
    assert.ok(rail.statusBottom <= rail.height, `the sync status ends inside the window: ${JSON.stringify(rail)}`);
    const [first, second, third, fourth] = rail.stageTops;
    assert.ok(first === second && third === fourth && third > first, `two rows of two: ${rail.stageTops}`);
    await app.screenshot('frame-760x520.png');

    for (const tab of GUIDE_TABS) {
      await showTab(tab);
      const low = await page().execute(`
        return [...document.querySelectorAll('button:not(.link-button)')]
          .filter((b) => b.getClientRects().length > 0)
          .map((b) => [b.textContent || b.getAttribute('aria-label'), b.getBoundingClientRect().height])
          .filter(([, height]) => height < 36);`);
      assert.deepEqual(low, [], `buttons under 36 pixels on ${tab}`);
    }
    await app.screenshot('guide-problems-760x520.png');
  } finally {
    await resize(1100, 760);
    await showTab('How it works');
  }
});

test('the checklist item keeps its text on one line beside a long missing list', async () => {
  const item = await page().waitFor(`
    const li = [...document.querySelectorAll('.checklist li')]
      .find((li) => li.querySelector('.check-text').textContent === 'A parser for each institution');
    if (!li) return null;
    const range = document.createRange();
    range.selectNodeContents(li.querySelector('.check-text'));
    const value = li.querySelector('.check-value');
    return {
      lines: range.getClientRects().length,
      value: value.textContent,
      valueLines: value.getClientRects().length && Math.round(value.getBoundingClientRect().height),
      overflow: value.getBoundingClientRect().right - li.getBoundingClientRect().right,
    };`);
  assert.match(item.value, /^0 of 3 · missing: HDFC Bank Savings, ICICI Bank Credit Card, @axis\.example/);
  assert.equal(item.lines, 1, 'the text does not wrap');
  assert.ok(item.overflow <= 0, 'the value wraps inside the card');
  await app.screenshot('guide-checklist-missing.png');
});

// Until its three answers have come the checklist shows the loading form,
// not an empty card nor items that are not done.
test('the checklist shows the loading form until its answers come', async () => {
  await showPage('Sources');
  const held = ['list_accounts', 'list_plugins', 'get_settings'];
  await app.holdAnswers(held);
  const card = () => page().execute('return document.querySelector(".checklist-card").textContent');
  try {
    await showPage('Guide', GUIDE_TITLE);
    assert.equal(await card(), 'Set up onceLoading…');
    await app.releaseAnswers(held.slice(0, 2));
    assert.equal(await card(), 'Set up onceLoading…', 'the settings are still to come');
  } finally {
    await app.releaseAnswers(held);
  }
  const values = await page().waitFor(`
    const rows = [...document.querySelectorAll('.checklist li')];
    return rows.length === 5 && rows.map((li) => li.querySelector('.check-value').textContent);`);
  assert.equal(values[0], '1');
  assert.equal(values[4], 'not set');
});

// The texts of an empty or unset state, which no page may show before its
// answers have come.
const EMPTY_STATE = [
  /\bNot set\b/i,
  /\bNo [\w ]+ (yet|recorded)/,
  /\bNone yet\b/,
  /\b0 in database\b/,
  /\(0\)/,
  /Choose Kavero's data folder/,
];

// What a page shows as it stands: its text, the figures of its tiles, the
// cards with nothing below their heading, and its loading forms.
const PAGE_STATE = `
  const main = document.querySelector('main');
  const body = (card) => [...card.children].filter((c) => !c.classList.contains('card-head'));
  return {
    text: main.innerText,
    tiles: [...main.querySelectorAll('.stat-tile')].map((t) => [t.querySelector('.stat-label').textContent, t.querySelector('.stat-value').textContent]),
    blank: [...main.querySelectorAll('.card')].filter((c) => body(c).every((e) => e.innerText.trim() === '')).map((c) => c.querySelector('h2')?.textContent ?? c.className),
    loading: main.querySelectorAll('.loading').length,
  };`;

// A disk that stalls holds every answer: each page, opened meanwhile, says
// it is loading and nothing of an empty or unset state; once the answers
// come the pages show what is stored.
test('with every answer held no page tells an empty or unset state', async () => {
  await showPage('Settings');
  await app.holdAnswers(['*']);
  const seen = {};
  try {
    for (const label of [...LABELS.slice(1), 'Guide']) {
      await showPage(label, label === 'Guide' ? GUIDE_TITLE : TITLES[label]);
      seen[label] = await page().execute(PAGE_STATE);
    }
  } finally {
    await app.releaseAnswers(['*']);
  }
  for (const [label, state] of Object.entries(seen)) {
    const found = EMPTY_STATE.filter((pattern) => pattern.test(state.text)).map(String);
    assert.deepEqual(found, [], `${label} says: ${state.text}`);
    assert.deepEqual(state.tiles.filter(([, value]) => value !== 'Loading…'), [], `${label}'s tiles`);
    assert.deepEqual(state.blank, [], `${label}'s blank cards`);
    // The Kavero page has its own words for it.
    const loading = state.loading > 0 || (label === 'KVR' && state.text.includes("Loading Kavero's data…"));
    assert.ok(loading, `${label} shows no loading form: ${state.text}`);
  }
  await app.waitLoaded();
  assert.match(await page().execute('return document.querySelector(".checklist-card").innerText'), /not set/);
});

// Two stand-in fallbacks of the test's own, each drawing the signs as boxes of
// a width no real face has: a sign measures the same before either, and unlike
// both, only when the face before them draws it.
const PROBE_CODES = [0x20b9, 0x2192];
const PROBES = [
  ['KZ Fallback Probe A', 1786],
  ['KZ Fallback Probe B', 2286],
].map(([family, advance]) => ({ family, advance, font: probeFont(family, advance, PROBE_CODES).toString('base64') }));

test('the rupee sign and the arrow are drawn with the embedded IBM Plex faces', async () => {
  const drawn = await page().executeAsync(`
    const [probes, done] = arguments;
    (async () => {
      const probe = document.createElement('p');
      probe.className = 'font-probe';
      probe.innerHTML = 'Money <b>₹1,12,512.38</b> → Export <code>₹ → ₹</code>';
      document.querySelector('main').prepend(probe);
      for (const { family, font } of probes) {
        const bytes = Uint8Array.from(atob(font), (c) => c.charCodeAt(0));
        const face = new FontFace(family, bytes);
        await face.load();
        document.fonts.add(face);
      }
      const ctx = document.createElement('canvas').getContext('2d');
      const width = (text, font) => {
        ctx.font = '14px ' + font;
        return ctx.measureText(text).width;
      };
      const result = {};
      for (const family of ['IBM Plex Sans', 'IBM Plex Mono']) {
        const faces = await document.fonts.load('14px "' + family + '"', '₹→');
        result[family] = {
          faces: faces.map((f) => [f.status, f.unicodeRange]),
          glyphs: ['₹', '→'].map((ch) => [
            ch,
            probes.map((p) => width(ch, '"' + family + '", "' + p.family + '"')),
            probes.map((p) => width(ch, '"' + p.family + '"')),
          ]),
        };
      }
      return result;
    })().then(done, (e) => done(String(e)));`, [PROBES.map(({ family, font }) => ({ family, font }))]);
  assert.equal(typeof drawn, 'object', String(drawn));
  const covers = (range, code) =>
    range.split(',').some((part) => {
      const [from, to] = part.trim().replace(/^U\+/i, '').split('-').map((h) => parseInt(h, 16));
      return code >= from && code <= (to ?? from);
    });
  for (const [family, { faces, glyphs }] of Object.entries(drawn)) {
    assert.ok(faces.length > 0 && faces.every(([status]) => status === 'loaded'), `${family}: ${JSON.stringify(faces)}`);
    for (const code of PROBE_CODES) {
      assert.ok(
        faces.some(([, range]) => range !== 'U+0-10FFFF' && covers(range, code)),
        `${family} has a face of its own for U+${code.toString(16)}: ${JSON.stringify(faces)}`,
      );
    }
    for (const [ch, [beforeA, beforeB], probesAlone] of glyphs) {
      // Each stand-in draws its own box, so a fall-back would show its width.
      probesAlone.forEach((alone, i) =>
        assert.ok(Math.abs(alone - (14 * PROBES[i].advance) / 1000) < 1, `${PROBES[i].family} draws ${ch}: ${alone}`),
      );
      assert.equal(beforeA, beforeB, `${family} draws ${ch} itself`);
      assert.ok(!probesAlone.includes(beforeA), `${family} draws ${ch} unlike the fallback: ${beforeA}`);
    }
  }
  await app.screenshot('fonts-rupee-arrow.png');
  await page().execute('document.querySelector(".font-probe").remove(); return null');
});

test('the Guide tabs are one Tab stop and the arrow keys move between them', async () => {
  const state = () =>
    page().execute(`
      const tabs = [...document.querySelectorAll('[role=tab]')];
      const active = document.querySelector('[role=tab][aria-selected=true]');
      const panel = document.querySelector('[role=tabpanel]');
      return {
        active: active.textContent,
        focused: document.activeElement.textContent,
        stops: tabs.filter((t) => t.tabIndex === 0).map((t) => t.textContent),
        labelled: panel.getAttribute('aria-labelledby') === active.id && active.getAttribute('aria-controls') === panel.id,
        stored: localStorage.getItem('kvr.ui.guide.tab'),
      };`);
  const press = async (key) => page().sendKeys(await page().element('[role=tab][aria-selected=true]'), key);
  const steps = [
    [KEYS.right, 'What rules can do', '"rules"'],
    [KEYS.right, 'First-time setup', '"setup"'],
    [KEYS.left, 'What rules can do', '"rules"'],
    [KEYS.home, 'How it works', '"how"'],
    [KEYS.left, 'Fixing problems', '"problems"'],
    [KEYS.end, 'Fixing problems', '"problems"'],
    [KEYS.right, 'How it works', '"how"'],
  ];
  for (const [key, expected, stored] of steps) {
    await press(key);
    await page().waitFor(`return document.querySelector('.tab.active').textContent === ${JSON.stringify(expected)}`);
    assert.deepEqual(await state(), { active: expected, focused: expected, stops: [expected], labelled: true, stored });
  }
  await app.screenshot('guide-tabs-keyboard.png');
  await press(KEYS.tab);
  const next = await page().execute('return document.activeElement.getAttribute("role")');
  assert.equal(next, 'tabpanel', 'Tab leaves the row for the panel');
});

test('the dark theme and the Guide tab persist across a restart', async () => {
  await page().execute(`
    [...document.querySelectorAll('.tab')].find((t) => t.textContent === 'What rules can do').click();
    localStorage.setItem('kvr.ui.theme', JSON.stringify('dark'));
    return null;`);
  await app.restart();
  await page().waitFor('return document.fonts.status === "loaded"');
  // The entry document's copy of the Guide's first tab was kept hidden for
  // the other tab, and gave way to the live page.
  assert.deepEqual(
    await page().execute(
      'return [document.documentElement.getAttribute("data-first-screen"), document.getElementById("first-screen")]',
    ),
    ['hidden', null],
  );
  const look = await readLook();
  assert.deepEqual(look, {
    theme: 'dark',
    page: 'rgb(17, 19, 24)',
    rail: 'rgb(22, 25, 31)',
    activeBg: 'rgb(35, 42, 58)',
    activeText: 'rgb(255, 255, 255)',
    card: 'rgb(25, 28, 35)',
    cardRadius: '12px',
    text: 'rgb(231, 233, 238)',
    titleSize: '26px',
    font: look.font,
    sync: 'rgb(47, 95, 208)',
    tab: 'What rules can do',
  });
  await app.screenshot('frame-dark.png');
  assert.equal(
    await page().execute('return document.querySelector("meta[name=theme-color]").content'),
    '#111318',
    'the page names its background',
  );
  await keptBackground('#111318');

  await page().execute(`
    [...document.querySelectorAll('.tab')].find((t) => t.textContent === 'How it works').click();
    localStorage.setItem('kvr.ui.theme', JSON.stringify('blue'));
    return null;`);
  await app.restart();
  assert.equal(await page().execute('return document.documentElement.getAttribute("data-theme")'), null);
  await keptBackground('#f6f7f9');
});

// Each step waits for the answer it is about, however long a loaded machine
// takes; what must not happen is told by the page's own count of its calls.
test('the unsaved-changes guard holds a close and a page change', async () => {
  const DIALOG = 'plugin:dialog|message';
  const asked = async () => (await app.calls(DIALOG)).asked;
  await app.countCalls([DIALOG]);
  await page().execute('window.kzAutomation.markUnsaved("plugin", true); return null');
  // The page listens for a close once its first effects have run, which a
  // loaded machine may leave until after the heading shows: a close nobody
  // holds does nothing here, and the first one held asks.
  await page().waitFor(
    `return !window.dispatchEvent(new CustomEvent('kz:close-requested', { cancelable: true }))`,
    30000,
  );
  const [close] = await dialogsAsked(1);
  assert.deepEqual(close.args, {
    title: 'Kavero Zederarevo',
    message: CLOSE_TEXT,
    kind: 'warning',
    okLabel: 'Discard changes',
    cancelLabel: 'Keep editing',
  });
  await app.waitAnswered(DIALOG, 1);
  assert.equal(await page().title(), 'Kavero Zederarevo', 'the window stays open');

  // The guard asks, if at all, within the click.
  await press('Guide');
  assert.equal(await asked(), 1, "the current page's button asks nothing");

  await press('Data');
  const [, leave] = await dialogsAsked(2);
  assert.equal(leave.args.message, LEAVE_TEXT);
  await app.waitAnswered(DIALOG, 2);
  // Had it left the page, the press below would find Data shown and ask nothing.
  assert.equal(await title(), GUIDE_TITLE, 'keeping the edits keeps the page');

  await showPage('Data');
  await dialogsAsked(3);
  const closeAgain = await page().execute(
    `return window.dispatchEvent(new CustomEvent('kz:close-requested', { cancelable: true }))`,
  );
  assert.equal(closeAgain, true, 'after discarding, a close asks nothing');
  assert.equal(await asked(), 3);
  assert.equal(app.shellLog().filter((e) => e.call === DIALOG).length, 3);
  await showPage('Guide', GUIDE_TITLE);
});

test('the Guide checklist counts the accounts made through the command table', async (t) => {
  // Saving an account stores its password in the session's keyring, which
  // scripts/test provides; a bare run without one has nowhere to put it.
  if (!process.env.DBUS_SESSION_BUS_ADDRESS && !process.env.KZ_REQUIRE_KEYRING) {
    t.skip('no D-Bus session with a keyring (run through scripts/test)');
    return;
  }
  const probe = await app.call('list_accounts');
  assert.equal(probe.tag, 'r', JSON.stringify(probe.value));
  const account = {
    id: '',
    providerId: 'custom',
    label: 'Home',
    email: 'me@mail.example',
    imapHost: 'imap.mail.example',
    imapPort: 993,
    username: 'me@mail.example',
    mailbox: 'INBOX',
    savePath: join(app.home, 'Statements e2e'),
    enabled: true,
    senders: [],
    signIn: 'password',
    microsoftClientId: '',
  };
  const saved = await app.call('save_account', { req: { account, password: 'not-a-real-password' } });
  assert.equal(saved.tag, 'r', JSON.stringify(saved.value));
  const sender = {
    id: '',
    address: 'statements@bank.example',
    institution: 'Example Bank',
    subjectContains: '',
    hasFilePassword: false,
    parserPlugin: null,
  };
  const added = await app.call('save_sender', { accountId: saved.value.id, sender, filePassword: null });
  assert.equal(added.tag, 'r', JSON.stringify(added.value));

  // The checklist is computed when its tab is built, so build it again.
  await showPage('Sources');
  await showPage('Guide', GUIDE_TITLE);
  const items = await page().waitFor(`
    const rows = [...document.querySelectorAll('.checklist li')];
    return rows.length === 5 && rows.map((li) => [
      li.querySelector('.check-mark').getAttribute('aria-label'),
      li.querySelector('.check-text').textContent,
      li.querySelector('.check-value').textContent]);`);
  const accounts = probe.value.length + 1;
  assert.deepEqual(items.slice(0, 3), [
    ['Done', 'Email accounts connected', String(accounts)],
    ['Done', 'Banks and cards (institutions)', items[1][2]],
    ['Not done', 'A parser for each institution', items[2][2]],
  ]);
  assert.match(items[2][2], /· missing: .*Example Bank/);
});

// The entry document as the window serves it, with its interface's script
// held back, written into a frame over the whole page: the first screen as
// the window draws it before that script has run. The script is let in
// after the press.
test('a rail button pressed on the first screen opens its page once the interface has started', async () => {
  const script = await page().executeAsync(`
    const done = arguments[arguments.length - 1];
    fetch('/').then((r) => r.text()).then((html) => {
      const tag = /<script type="module"[^>]*src="([^"]+)"[^>]*><\\/script>/.exec(html);
      const frame = document.createElement('iframe');
      frame.id = 'kz-held';
      frame.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;border:0;z-index:2147483647';
      document.body.append(frame);
      const doc = frame.contentDocument;
      doc.open();
      doc.write(html.replace(tag[0], ''));
      doc.close();
      done(tag[1]);
    }, () => done(null));`);
  assert.match(script ?? '', /^\/assets\/index-.+\.js$/);
  const held = `const doc = document.getElementById('kz-held').contentDocument;`;
  await page().waitFor(`${held} return doc.readyState === 'complete' && doc.fonts.status === 'loaded'`);
  const [x, y, live] = await page().execute(`${held}
    const b = [...doc.querySelectorAll('#first-screen .rail-item')].find((b) => b.textContent === 'Statements');
    const r = b.getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2, doc.getElementById('root').childElementCount];`);
  assert.equal(live, 0, 'the interface has not started in the frame');
  await page().clickAt(x, y);
  await page().execute(
    `${held}
     const s = doc.createElement('script');
     s.type = 'module';
     s.crossOrigin = '';
     s.src = arguments[0];
     doc.head.append(s);
     return null;`,
    [script],
  );
  try {
    await page().waitFor(`${held} return doc.getElementById('first-screen') === null && doc.querySelector('#root h1') !== null`);
    const shown = await page().waitFor(`${held}
      const h = doc.querySelector('main.page h1');
      return h?.textContent === 'Statements' && [h.textContent, doc.querySelector('.rail-item[aria-current=page]').textContent];`);
    assert.deepEqual(shown, ['Statements', 'Statements']);
  } finally {
    await page().execute(`document.getElementById('kz-held')?.remove(); return null`);
  }
});
