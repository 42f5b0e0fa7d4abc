// Small helpers for driving the Rules page.

// Opens the Rules page from the rail.
export async function rulesPage(session) {
  await session.execute(
    `[...document.querySelectorAll('.rail-item')].find((b) => b.textContent === 'Rules').click(); return null`,
  );
  await session.waitFor('return document.querySelector("#root h1")?.textContent === "Rules"');
}

// Clicks the first shown button whose text (or whose first line) is `text`.
export async function clickButton(session, text) {
  await session.waitFor(
    `const b = [...document.querySelectorAll('button')].find((b) =>
       b.getClientRects().length > 0 && !b.disabled &&
       (b.textContent === arguments[0] || b.querySelector('.plugin-entry-name')?.textContent === arguments[0]));
     if (!b) return false;
     b.click();
     return true;`.replace('arguments[0]', JSON.stringify(text)).replace('arguments[0]', JSON.stringify(text)),
  );
}

// Replaces a field's whole value as a paste would, so React sees the change.
export async function fillField(session, selector, value) {
  await session.execute(
    `const field = document.querySelector(arguments[0]);
     const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set;
     setter.call(field, arguments[1]);
     field.dispatchEvent(new Event('input', { bubbles: true }));
     return null;`,
    [selector, value],
  );
}

export async function showRulesTab(session, text) {
  await session.waitFor(
    `const tab = [...document.querySelectorAll('.rule-editor [role=tab]')].find((t) => t.textContent === ${JSON.stringify(text)});
     if (!tab) return false;
     tab.click();
     return true;`,
  );
  await session.waitFor(`return document.querySelector('.rule-editor .tab.active')?.textContent === ${JSON.stringify(text)}`);
}

// Waits until the page shows `text` and returns true.
export function waitForText(session, text, timeoutMs = 15000) {
  return session.waitFor(`return document.querySelector('main').innerText.includes(${JSON.stringify(text)})`, timeoutMs);
}
