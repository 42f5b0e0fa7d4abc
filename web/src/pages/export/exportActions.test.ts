import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ExportHistory, KvrExportResult, Settings } from '../../frame/records';
import { MemoryStorage } from '../../frame/testStorage';
import type { ToastAction } from '../../frame/toasts';
import { chooseFolder, loadExport, restoreBackup, runExport, type ActionDeps, type ExportCommands } from './exportActions';
import { change, file, result } from './exportTestData';

beforeEach(() => vi.stubGlobal('localStorage', new MemoryStorage()));

const settings = (kvrFolder: string): Settings =>
  ({ pluginsDir: '/p', databasePath: '/d', kvrFolder, autoFetchOnStartup: false, autoExportAfterSync: false }) as Settings;
const history: ExportHistory = { history: [], backups: ['/kavero/.kavero-automation-backups/20261216_101500'] };

function fakeCommands(over: Partial<ExportCommands> = {}): ExportCommands {
  return {
    getSettings: async () => settings('/kavero'),
    exportInfo: async () => history,
    kvrExport: async () => result([file('income', [change('new')])]),
    setKvrFolder: async () => null,
    restoreKvrBackup: async () => '/kavero/.kavero-automation-backups/20261216_101600 before restore',
    ...over,
  };
}

interface Toasted {
  text: string;
  kind: string;
  action?: ToastAction;
  life?: number;
}

function deps(commands: ExportCommands, answers: boolean[] = []) {
  const toasts: Toasted[] = [];
  const asked: [string, string | undefined][] = [];
  const d: ActionDeps & { toasts: Toasted[]; asked: typeof asked; loads: number } = {
    commands,
    confirm: async (text, options) => {
      asked.push([text, options.okLabel]);
      return answers.shift() ?? false;
    },
    openDialog: async () => null,
    toast: (text, kind, action, life) => toasts.push({ text, kind, action, life }),
    load: () => d.loads++,
    toasts,
    asked,
    loads: 0,
  };
  return d;
}

function target() {
  const state: { error?: string; folder?: string; info?: ExportHistory; preview?: KvrExportResult | null } = {};
  return {
    state,
    setError: (t: string) => (state.error = t),
    setFolder: (f: string) => (state.folder = f),
    setInfo: (i: ExportHistory) => (state.info = i),
    setPreview: (p: KvrExportResult | null) => (state.preview = p),
  };
}

describe('loading', () => {
  it('previews only when a folder is set', async () => {
    const kvrExport = vi.fn(async () => result([]));
    const t = target();
    await loadExport(fakeCommands({ getSettings: async () => settings(''), kvrExport }), t);
    expect(kvrExport).not.toHaveBeenCalled();
    expect(t.state).toEqual({ error: '', folder: '', info: history, preview: null });
  });

  it('asks for a preview that writes nothing', async () => {
    const kvrExport = vi.fn(async (_write: boolean) => result([]));
    await loadExport(fakeCommands({ kvrExport }), target());
    expect(kvrExport).toHaveBeenCalledWith(false);
  });

  it('keeps what earlier steps set when a later one fails', async () => {
    const t = target();
    t.state.preview = result([]);
    await loadExport(fakeCommands({ kvrExport: () => Promise.reject('KVR data folder not found: /kavero') }), t);
    expect(t.state).toEqual({ error: 'KVR data folder not found: /kavero', folder: '/kavero', info: history, preview: null });
  });
});

describe('the run', () => {
  it('does nothing when the confirmation is declined', async () => {
    const kvrExport = vi.fn(async () => result([]));
    const d = deps(fakeCommands({ kvrExport }), [false]);
    await runExport(d, 3, () => undefined);
    expect(d.asked).toEqual([[expect.stringMatching(/^Export 3 changes to Kavero\?\n\n/), 'Export']]);
    expect(kvrExport).not.toHaveBeenCalled();
    expect(d.loads).toBe(0);
  });

  it("counts the run's own changes, not the preview's, and offers the backup for 20 seconds", async () => {
    // A sync between preview and run found two more rows.
    const backup = '/kavero/.kavero-automation-backups/20261216_101500';
    const ran = result([file('expense', [change('new'), change('new'), change('updated')])], { backup });
    const kvrExport = vi.fn(async (_write: boolean) => ran);
    const running: boolean[] = [];
    const d = deps(fakeCommands({ kvrExport }), [true]);
    await runExport(d, 1, (r) => running.push(r));
    expect(d.asked[0][0]).toMatch(/^Export 1 change to Kavero\?/);
    expect(kvrExport).toHaveBeenCalledWith(true);
    expect(d.toasts).toEqual([
      {
        text: "Exported 3 changes to Kavero. KVR's previous files were backed up.",
        kind: 'ok',
        action: { label: 'Restore', run: expect.any(Function) },
        life: 20000,
      },
    ]);
    expect(running).toEqual([true, false]);
    expect(d.loads).toBe(1);
  });

  it('offers no restore when nothing was backed up', async () => {
    const d = deps(fakeCommands(), [true]);
    await runExport(d, 1, () => undefined);
    expect(d.toasts[0].text).toBe('Exported 1 change to Kavero.');
    expect(d.toasts[0].action).toBeUndefined();
  });

  it('shows a failed run as an error notice and still loads', async () => {
    const d = deps(fakeCommands({ kvrExport: () => Promise.reject('I/O error: income_a.csv: Permission denied') }), [true]);
    const running: boolean[] = [];
    await runExport(d, 1, (r) => running.push(r));
    expect(d.toasts).toEqual([
      { text: 'I/O error: income_a.csv: Permission denied', kind: 'error', action: undefined, life: undefined },
    ]);
    expect(running).toEqual([true, false]);
    expect(d.loads).toBe(1);
  });

  it("restores from the toast's action after asking", async () => {
    const backup = '/kavero/.kavero-automation-backups/20261216_101500';
    const restoreKvrBackup = vi.fn(async (_backup: string) => 'x');
    const d = deps(
      fakeCommands({ kvrExport: async () => result([file('income', [change('new')])], { backup }), restoreKvrBackup }),
      [true, true],
    );
    await runExport(d, 1, () => undefined);
    d.toasts[0].action!.run(() => undefined);
    await vi.waitFor(() => expect(d.loads).toBe(2));
    expect(d.asked[1]).toEqual([
      "Put this backup of Kavero's files back? KVR's current files are backed up first. Close KVR first.",
      'Restore',
    ]);
    expect(restoreKvrBackup).toHaveBeenCalledWith(backup);
    expect(d.toasts[1]).toMatchObject({ text: "Kavero's files restored from the backup.", kind: 'ok' });
  });
});

describe('restoring and choosing the folder', () => {
  it('does not load after a failed restore', async () => {
    const d = deps(fakeCommands({ restoreKvrBackup: () => Promise.reject('the backup has no files') }), [true]);
    await restoreBackup(d, '/kavero/.kavero-automation-backups/x');
    expect(d.toasts).toMatchObject([{ text: 'the backup has no files', kind: 'error' }]);
    expect(d.loads).toBe(0);
  });

  it('sets the chosen folder and loads; a cancelled dialog changes nothing', async () => {
    const setKvrFolder = vi.fn(async (_folder: string) => null);
    const d = deps(fakeCommands({ setKvrFolder }));
    const openDialog = vi.fn(async (_options: unknown) => '/home/me/Kavero' as string | null);
    d.openDialog = openDialog;
    await chooseFolder(d, '/old', () => undefined);
    expect(openDialog).toHaveBeenCalledWith({ title: "Kavero's data folder", directory: true, defaultPath: '/old' });
    expect(setKvrFolder).toHaveBeenCalledWith('/home/me/Kavero');
    expect(d.loads).toBe(1);

    openDialog.mockResolvedValueOnce(null);
    await chooseFolder(d, '', () => undefined);
    expect(openDialog.mock.calls[1][0]).toEqual({ title: "Kavero's data folder", directory: true });
    expect(setKvrFolder).toHaveBeenCalledTimes(1);
  });

  it('shows a failed folder change in the alert', async () => {
    const errors: string[] = [];
    const d = deps(fakeCommands({ setKvrFolder: () => Promise.reject('I/O error: config.yaml: read-only') }));
    d.openDialog = async () => '/home/me/Kavero';
    await chooseFolder(d, '', (e) => errors.push(e));
    expect(errors).toEqual(['I/O error: config.yaml: read-only']);
    expect(d.loads).toBe(0);
  });
});
