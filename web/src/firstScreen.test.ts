import { describe, expect, it } from 'vitest';
import { firstScreenMarkup } from './firstScreen';

// The build writes this markup into the entry document; it must be the
// Guide's first tab as the live interface first draws it, with nothing
// that depends on the user's data.
describe("the entry document's first screen", () => {
  const markup = firstScreenMarkup();

  it('is the frame with the Guide open on its first tab', () => {
    expect(markup).toMatch(/^<div class="frame"><nav class="rail"/);
    expect(markup).toContain('<main class="page" data-page="guide">');
    expect(markup).toContain('<h1 tabindex="-1">How Kavero Zederarevo works</h1>');
    expect(markup).toMatch(/aria-selected="true"[^>]*>How it works</);
  });

  it('leaves the setup checklist to be loaded', () => {
    expect(markup).toContain('checklist-card');
    expect(markup).not.toContain('class="checklist"');
  });
});
