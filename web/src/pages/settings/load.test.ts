import { describe, expect, it, vi } from 'vitest';
import type { AppFolderInfo, DbBackup, Settings } from '../../frame/records';
import { changeThenReload, loadSettingsPage, type PageSink } from './load';

const INFO = { folder: '/app' } as AppFolderInfo;
const SETTINGS = { pluginsDir: '/app/Plugins' } as Settings;
const BACKUPS = [{ path: '/b', when: '2026-10-02 14:05:33', reason: 're-read', size: 1 }] as DbBackup[];

// A promise settled by the test, to choose the order in which answers arrive.
function later<T>() {
  let settle!: { resolve: (v: T) => void; reject: (e: unknown) => void };
  const promise = new Promise<T>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
}

const sink = (): PageSink & { seen: string[] } => {
  const seen: string[] = [];
  return {
    seen,
    info: () => seen.push('info'),
    settings: () => seen.push('settings'),
    backups: (b) => seen.push(`backups ${b.length}`),
    error: (text) => seen.push(`error ${text}`),
    failed: (part) => seen.push(`failed ${part}`),
  };
};

describe('loading the page', () => {
  it('asks all three at once and takes each answer as it arrives', async () => {
    const [info, settings, backups] = [later<AppFolderInfo>(), later<Settings>(), later<DbBackup[]>()];
    const calls: string[] = [];
    const out = sink();
    const done = loadSettingsPage(
      {
        appFolderInfo: () => (calls.push('info'), info.promise),
        getSettings: () => (calls.push('settings'), settings.promise),
        listDbBackups: () => (calls.push('backups'), backups.promise),
      },
      out,
    );
    expect(calls).toEqual(['info', 'settings', 'backups']);
    backups.resolve(BACKUPS);
    settings.resolve(SETTINGS);
    info.resolve(INFO);
    await done;
    expect(out.seen).toEqual(['backups 1', 'settings', 'info']);
  });

  it('makes a failed folder or settings load the page error, the later one winning, and tells every part that failed', async () => {
    const [info, settings] = [later<AppFolderInfo>(), later<Settings>()];
    const out = sink();
    const done = loadSettingsPage(
      {
        appFolderInfo: () => info.promise,
        getSettings: () => settings.promise,
        listDbBackups: () => Promise.reject('database: locked'),
      },
      out,
    );
    settings.reject('config.yaml: unreadable');
    await Promise.resolve();
    info.reject(new Error('unknown path'));
    await done;
    expect(out.seen).toEqual([
      'failed backups',
      'failed settings',
      'error config.yaml: unreadable',
      'failed info',
      'error unknown path',
    ]);
  });
});

describe('a change followed by a reload', () => {
  it.each([
    ['a success with a notice', () => Promise.resolve(3), (n: number) => `Archived ${n}.`, ['toast ok Archived 3.', 'reload']],
    ['a success without one', () => Promise.resolve(null), null, ['reload']],
    ['a failure, shown unchanged', () => Promise.reject(' no space left '), () => 'never', ['toast error  no space left ', 'reload']],
  ])('%s', async (_what, change, done, expected) => {
    const seen: string[] = [];
    const reload = vi.fn(() => seen.push('reload'));
    await changeThenReload(change as () => Promise<number>, done, (text, kind) => seen.push(`toast ${kind} ${text}`), reload);
    expect(seen).toEqual(expected);
  });
});
