import { describe, expect, it, vi } from 'vitest';
import type { ComponentType } from 'react';
import { pageScript, preloadInTurn, type PageScript } from './pageScript';

const SomePage: ComponentType = () => null;

describe('pageScript', () => {
  it('loads its script once however often it is asked for', async () => {
    let loads = 0;
    const script = pageScript(async () => {
      loads += 1;
      return { SomePage };
    }, 'SomePage');
    await Promise.all([script.preload(), script.preload()]);
    await script.preload();
    expect(loads).toBe(1);
  });

  it('tries a failed load again at the next call', async () => {
    let loads = 0;
    const script = pageScript(async () => {
      loads += 1;
      if (loads === 1) throw new Error('network down');
      return { SomePage };
    }, 'SomePage');
    await expect(script.preload()).rejects.toThrow('network down');
    await expect(script.preload()).resolves.toBeUndefined();
    expect(loads).toBe(2);
  });
});

describe('preloadInTurn', () => {
  it('loads one script after another, past a failure', async () => {
    const events: string[] = [];
    const scripts: PageScript[] = ['a', 'b', 'c'].map((name) => ({
      Page: SomePage,
      preload: async () => {
        events.push(`start ${name}`);
        await new Promise((resolve) => setTimeout(resolve, 5));
        events.push(`end ${name}`);
        if (name === 'b') throw new Error('missing');
      },
    }));
    preloadInTurn(scripts);
    // Bounded and generous: a loaded machine runs the timers late.
    await vi.waitFor(() => expect(events).toHaveLength(6), { timeout: 10000 });
    expect(events).toEqual(['start a', 'end a', 'start b', 'end b', 'start c', 'end c']);
  });
});
