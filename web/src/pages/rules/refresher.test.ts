import { describe, expect, it } from 'vitest';
import type { RulePlugin, RulePreviewResult } from '../../frame/records';
import { makeRefresher } from './refresher';

// A promise settled by the test, in the order the test chooses.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

function harness() {
  const previews: ReturnType<typeof deferred<RulePreviewResult>>[] = [];
  const parses: ReturnType<typeof deferred<RulePlugin>>[] = [];
  const shown: string[] = [];
  const refresh = makeRefresher({
    preview: () => {
      previews.push(deferred());
      return previews[previews.length - 1].promise;
    },
    parse: () => {
      parses.push(deferred());
      return parses[parses.length - 1].promise;
    },
    onPreview: (r) => shown.push(`preview ${r.total}`),
    onPreviewError: (t) => shown.push(`preview error ${t}`),
    onPlugin: (p) => shown.push(`plugin ${p.rules.length}`),
    onParseError: (t) => shown.push(`parse error ${t}`),
  });
  return { previews, parses, shown, refresh };
}

const preview = (total: number) => ({ total }) as RulePreviewResult;
const plugin = (rules: number) => ({ rules: new Array(rules), tags: [], appliesTo: { parsers: [] } }) as RulePlugin;

describe('the editor refresh', () => {
  it('drops answers to older requests that arrive after newer ones', async () => {
    const h = harness();
    h.refresh('a-rule.yaml', 'old');
    h.refresh('a-rule.yaml', 'new');
    h.previews[1].resolve(preview(2));
    h.parses[1].resolve(plugin(2));
    await settle();
    h.previews[0].resolve(preview(1));
    h.parses[0].reject('old text broken');
    await settle();
    expect(h.shown).toEqual(['preview 2', 'plugin 2']);
  });

  it('drops an older answer that arrives first, and shows failures of the latest request', async () => {
    const h = harness();
    h.refresh('a-rule.yaml', 'old');
    h.refresh('a-rule.yaml', 'new');
    h.previews[0].resolve(preview(1));
    h.parses[0].resolve(plugin(1));
    await settle();
    expect(h.shown).toEqual([]);
    h.previews[1].reject('database: locked');
    h.parses[1].reject(new Error('line 3: bad'));
    await settle();
    expect(h.shown).toEqual(['preview error database: locked', 'parse error line 3: bad']);
  });

  it('numbers previews and parses apart', async () => {
    const h = harness();
    h.refresh('a-rule.yaml', 'one');
    h.parses[0].resolve(plugin(1));
    await settle();
    h.refresh('a-rule.yaml', 'two');
    h.previews[0].resolve(preview(1));
    h.previews[1].resolve(preview(2));
    h.parses[1].resolve(plugin(2));
    await settle();
    expect(h.shown).toEqual(['plugin 1', 'preview 2', 'plugin 2']);
  });
});
