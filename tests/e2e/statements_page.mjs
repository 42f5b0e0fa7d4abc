// What the Statements page's end-to-end tests read and press, by the texts a
// user sees.
import assert from 'node:assert/strict';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export const monthsAgo = (now, n) => {
  const d = new Date(now.getFullYear(), now.getMonth() - n, 1);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`;
};

export const monthLabel = (month) => `${MONTHS[Number(month.slice(5)) - 1]} ${month.slice(0, 4)}`;

const json = JSON.stringify;

export const statementsPage = {
  async show(session) {
    await session.execute(
      `[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Statements').click(); return null`,
    );
    await session.waitFor('return document.querySelector("#root h1")?.textContent === "Statements"');
    // Every notice shown, for the failure messages of waits that miss one.
    await session.execute(`
      if (!window.kzSeenToasts) {
        window.kzSeenToasts = [];
        new MutationObserver(() => {
          for (const t of document.querySelectorAll('.toast-text'))
            if (!window.kzSeenToasts.includes(t.textContent)) window.kzSeenToasts.push(t.textContent);
        }).observe(document.body, { childList: true, subtree: true });
      }
      return null;`);
  },

  // Clicks the first button or link-button inside `scope` whose text is `text`.
  async clickText(session, scope, text) {
    const found = await session.execute(
      `const b = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent === arguments[1]);
       const state = b ? (b.disabled ? 'disabled' : 'clicked') : 'none';
       if (state === 'clicked') b.click();
       return state;`,
      [scope, text],
    );
    assert.equal(found, 'clicked', `${text} in ${scope}`);
  },

  async clickCheckbox(session, label) {
    const found = await session.execute(
      `const l = [...document.querySelectorAll('label.checkbox')].find((l) => l.textContent.trim() === arguments[0]);
       l?.querySelector('input').click();
       return !!l;`,
      [label],
    );
    assert.ok(found, `checkbox ${label}`);
  },

  async openAddCard(session) {
    const open = await session.execute('return document.querySelector(".add-card") !== null');
    if (!open) await this.clickText(session, '.page-header', 'Add statement…');
    await session.waitFor('return document.querySelector(".add-card .drop-zone") !== null');
  },

  // Chooses an option of the dropdown named `label` with the mouse.
  async choose(session, label, text) {
    await session.execute(`document.querySelector('.dropdown-button[aria-label=${json(label)}]').click(); return null`);
    const chosen = await session.waitFor(`
      const list = document.querySelector('.dropdown-list[aria-label=${json(label)}]');
      const option = list && [...list.querySelectorAll('[role=option]')].find((o) => o.textContent === ${json(text)});
      if (!option) return null;
      option.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
      return true;`);
    assert.ok(chosen);
    await session.waitFor(
      `return document.querySelector('.dropdown-button[aria-label=${json(label)}]').title === ${json(text)}`,
    );
  },

  primaryLabel(session) {
    return session.execute('return document.querySelector(".add-card .button.primary").textContent');
  },

  async pill(session, group, text) {
    await session.execute(
      `[...document.querySelectorAll('[role=radiogroup][aria-label=${json(group)}] .pill')]
         .find((p) => p.textContent === ${json(text)}).click(); return null`,
    );
    await session.waitFor(
      `return document.querySelector('[role=radiogroup][aria-label=${json(group)}] .pill.active')?.textContent === ${json(text)}`,
    );
  },

  // Waits for a notice whose text equals `text` (or matches it) and has the
  // kind given, then dismisses it so the next wait sees only new notices.
  async toast(session, text, kind = 'ok', timeout = 30000) {
    const pattern = text instanceof RegExp ? text.source : null;
    const found = await session
      .waitFor(
      `const t = [...document.querySelectorAll('.toast')].find((t) => {
         const s = t.querySelector('.toast-text').textContent;
         return ${pattern ? `new RegExp(${json(pattern)}).test(s)` : `s === ${json(text)}`};
       });
       return t ? [t.querySelector('.toast-text').textContent, t.className] : null;`,
      timeout,
      )
      .catch(async () => {
        const shown = await session.execute('return window.kzSeenToasts');
        assert.fail(`no notice ${text}; shown: ${JSON.stringify(shown)}`);
      });
    assert.equal(found[1], `toast toast-${kind}`, found[0]);
    if (!found[0].startsWith('Removed ')) {
      await session.execute(
        `for (const t of document.querySelectorAll('.toast')) t.querySelector('.toast-close').click(); return null`,
      );
    }
    return found[0];
  },

  async toastAction(session, label) {
    await session.execute(
      `[...document.querySelectorAll('.toast .link-button')].find((b) => b.textContent === ${json(label)}).click(); return null`,
    );
  },

  months(session) {
    return session.execute(`
      return [...document.querySelectorAll('.month-card')].map((card) => ({
        label: card.getAttribute('aria-label'),
        open: card.querySelector('.month-toggle').getAttribute('aria-expanded') === 'true',
        read: card.querySelector('.month-read').textContent,
        chips: [...card.querySelectorAll('.month-chips .chip')].map((c) => c.textContent),
        rows: [...card.querySelectorAll('tbody tr')].map((tr) => {
          const cells = [...tr.children];
          const name = cells[2];
          const buttons = [...cells[5].querySelectorAll('button')];
          return {
            institution: cells[0].textContent,
            mailbox: cells[1].textContent,
            statement: name.querySelector('span').textContent,
            note: name.querySelector('div')?.textContent ?? '',
            rows: cells[3].textContent,
            status: cells[4].textContent,
            actions: buttons.map((b) => b.textContent),
            tooltips: Object.fromEntries(buttons.filter((b) => b.title).map((b) => [b.textContent, b.title])),
          };
        }),
      }));`);
  },

  async toggle(session, label) {
    await session.execute(
      `document.querySelector('.month-card[aria-label=${json(label)}] .month-toggle').click(); return null`,
    );
  },

  async rowAction(session, month, statement, action) {
    const found = await session.execute(
      `const card = document.querySelector('.month-card[aria-label=' + JSON.stringify(arguments[0]) + ']');
       const row = card && [...card.querySelectorAll('tbody tr')]
         .find((r) => r.querySelector('.statement-name span').textContent === arguments[1]);
       const b = row && [...row.querySelectorAll('button')].find((b) => b.textContent === arguments[2]);
       b?.click();
       return !!b;`,
      [month, statement, action],
    );
    assert.ok(found, `${action} on ${statement} of ${month}`);
  },

  async openMenu(session, month) {
    await session.execute(`document.querySelector('[aria-label=${json(`More actions for ${month}`)}]').click(); return null`);
    await session.waitFor('return document.querySelector("[role=menu]") !== null');
  },

  async menuItems(session, month) {
    await this.openMenu(session, month);
    const items = await session.execute(
      `return [...document.querySelectorAll('[role=menuitem]')].map((b) => [b.textContent, b.disabled])`,
    );
    await session.execute(
      `document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })); return null`,
    );
    await session.waitFor('return document.querySelector("[role=menu]") === null');
    return items;
  },

  async menuAction(session, month, text) {
    await this.openMenu(session, month);
    await this.clickText(session, '[role=menu]', text);
  },
};
