import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../frame/testStorage';
import { change, file, result } from './exportTestData';
import {
  backupCell,
  changeList,
  changesToSend,
  confirmRunText,
  countChanges,
  exportedText,
  filterOptions,
  folderIsSet,
  lastExportTile,
  monthsText,
  noChangesText,
  readyNote,
  runButtonText,
  shownChanges,
  skippedList,
  waitingFor,
} from './exportView';

beforeEach(() => vi.stubGlobal('localStorage', new MemoryStorage()));

const balance = { name: 'Harbour', balance: 100, monthYear: '2026-10', previous: null };

describe('the change list', () => {
  const preview = result(
    [
      file('networth', [change('unchanged', '2026-09', 'n1'), change('new', '2026-10', 'n2')]),
      file(
        'income',
        [change('updated', '2026-08', 'i1'), change('removed', '2026-10', 'i2')],
        ['2026-10 · x', '2026-10 · x'],
        ['2026-10 · by hand', '2026-10 · typed'],
      ),
      file('expense', [change('new', '2026-09', 'e1'), change('unchanged', '2026-10', 'e2')], ['2026-09 · y']),
    ],
    { goals: { path: '', exists: true, kept: 0, added: ['House'] } },
  );
  const list = changeList(preview);
  const counts = countChanges(list);

  it('counts every change and adds goals and accounts to what is sent', () => {
    expect(counts).toEqual({ new: 2, updated: 1, removed: 1, unchanged: 2 });
    expect(changesToSend(preview)).toBe(5);
    expect(readyNote(counts, 1)).toBe('2 new · 1 updated · 1 removed · 1 goals/accounts');
    expect(filterOptions(counts).map((o) => o.text)).toEqual([
      'Changes (4)',
      'New (2)',
      'Updated (1)',
      'Removed (1)',
      'Unchanged (2)',
      'All',
    ]);
  });

  it.each([
    ['changes', ['n2', 'i2', 'e1', 'i1']],
    ['all', ['n2', 'i2', 'e2', 'n1', 'e1', 'i1']],
    ['unchanged', ['e2', 'n1']],
    ['removed', ['i2']],
  ] as const)('shows %s newest first, ties in list order', (filter, descriptions) => {
    expect(shownChanges(list, filter).map((c) => c.description)).toEqual(descriptions);
  });

  it('labels each skipped duplicate with its table and the KVR entry that stands for it', () => {
    expect(skippedList(preview)).toEqual([
      'Income: 2026-10 · x (in KVR as 2026-10 · by hand)',
      'Income: 2026-10 · x (in KVR as 2026-10 · typed)',
      'Expenses: 2026-09 · y',
    ]);
  });

  it('counts nothing without a preview', () => {
    expect(changesToSend(null)).toBe(0);
    expect(changeList(null)).toEqual([]);
  });
});

describe('waiting for the answers', () => {
  // The folder is null until the settings have come, then its text.
  const history = { history: [], backups: [] };
  const cases: {
    what: string;
    folder: string | null;
    info: boolean;
    preview: boolean;
    failed?: boolean;
    set: boolean;
    waiting: [boolean, boolean, boolean];
  }[] = [
    { what: 'nothing yet', folder: null, info: false, preview: false, set: false, waiting: [true, true, true] },
    { what: 'no folder set', folder: '', info: false, preview: false, set: false, waiting: [false, true, false] },
    { what: 'a blank folder', folder: '  ', info: true, preview: false, set: false, waiting: [false, false, false] },
    { what: 'a folder, its preview to come', folder: '/kavero', info: true, preview: false, set: true, waiting: [false, false, true] },
    { what: 'a folder and its preview', folder: '/kavero', info: true, preview: true, set: true, waiting: [false, false, false] },
    {
      what: 'a load that failed',
      folder: '/kavero',
      info: false,
      preview: false,
      failed: true,
      set: true,
      waiting: [false, false, false],
    },
  ];
  for (const c of cases) {
    it(c.what, () => {
      expect(folderIsSet(c.folder)).toBe(c.set);
      const w = waitingFor(c.folder, c.info ? history : null, c.preview ? result([]) : null, c.failed ?? false);
      expect([w.folder, w.info, w.preview]).toEqual(c.waiting);
    });
  }
});

describe('the run texts', () => {
  it.each([
    [0, 'Export 0 changes', 'Export 0 changes to Kavero?'],
    [1, 'Export 1 change', 'Export 1 change to Kavero?'],
    [3, 'Export 3 changes', 'Export 3 changes to Kavero?'],
  ])('for %i', (n, button, question) => {
    expect(runButtonText(false, n)).toBe(button);
    expect(confirmRunText(n).split('\n')).toEqual([
      question,
      '',
      "Close Kavero first on every device that uses this data folder, and reopen it once the new files have reached that device. KVR's current files are backed up first.",
    ]);
  });

  it('reads Exporting… while running', () => expect(runButtonText(true, 3)).toBe('Exporting…'));
  it('names no count while the preview is coming', () => expect(runButtonText(false, 0, true)).toBe('Export'));

  it('an all-unchanged preview has nothing to export', () => {
    const preview = result([file('income', [change('unchanged')])]);
    expect(changesToSend(preview)).toBe(0);
    expect(shownChanges(changeList(preview), 'changes')).toEqual([]);
    expect(noChangesText('changes')).toBe('Nothing to export: Kavero already has all of it.');
    expect(noChangesText('new')).toBe('No rows.');
  });

  it('counts accounts alone as changes to send', () => {
    const preview = result([], { accounts: { path: '', exists: true, kept: 0, added: [balance], updated: [balance] } });
    expect(changesToSend(preview)).toBe(2);
  });

  it.each([
    ['one change without a backup', [change('new')], null, null, 'Exported 1 change to Kavero.'],
    [
      'a backup',
      [change('new'), change('removed'), change('unchanged')],
      '/kavero/.kavero-automation-backups/20261216_101500',
      null,
      "Exported 2 changes to Kavero. KVR's previous files were backed up.",
    ],
    [
      'a history that could not be saved',
      [change('updated')],
      null,
      'I/O error: disk full',
      'Exported 1 change to Kavero. The export history could not be saved: I/O error: disk full',
    ],
  ])('the toast after %s', (_what, changes, backup, historyError, text) => {
    expect(exportedText(result([file('expense', changes)], { backup, historyError }))).toBe(text);
  });
});

describe('the history', () => {
  const record = { when: '2026-10-02 09:15', folder: '/kavero', months: ['2026-09', '2026-10'], changes: 1, backup: null };

  it('shows the latest export, or never', () => {
    expect(lastExportTile(record)).toEqual({ value: '02 Oct 2026', note: '09:15 · 1 change' });
    expect(lastExportTile({ ...record, changes: 4 }).note).toBe('09:15 · 4 changes');
    expect(lastExportTile(undefined)).toEqual({ value: 'never' });
  });

  it.each([
    [['2026-09', '2026-10'], 'Sep 2026, Oct 2026'],
    [[], 'no changes'],
  ])('lists the months %j', (months, text) => expect(monthsText(months)).toBe(text));

  it.each([
    ['/b/1', ['/b/2', '/b/1'], { restore: '/b/1' }],
    ['/b/1', ['/b/2'], { text: 'no longer kept' }],
    [null, ['/b/2'], { text: 'none' }],
  ])('offers the backup %s only while it is kept', (backup, backups, cell) => {
    expect(backupCell({ ...record, backup }, backups)).toEqual(cell);
  });
});
