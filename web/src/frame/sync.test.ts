import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccountSummary, EmailAccount, FetchProgress, FetchResult, KvrExportResult, PluginFileInfo, ReceivedFile, Settings, WatchedSender } from './records';
import type { ToastAction } from './toasts';
import {
  fetchFraction,
  makeSync,
  monthSpan,
  railStatus,
  summaryText,
  syncProblems,
  syncProgressText,
  type FetchState,
  type Sync,
  type SyncDeps,
  type UpdateState,
} from './sync';
import { MemoryStorage } from './testStorage';

beforeEach(() => vi.stubGlobal('localStorage', new MemoryStorage()));

const sender = (id: string): WatchedSender => ({
  id,
  address: `${id}@bank.example`,
  institution: id,
  subjectContains: '',
  hasFilePassword: false,
  parserPlugin: null,
});

const account = (id: string, label: string, senders: string[], enabled = true): EmailAccount => ({
  id,
  providerId: 'custom',
  label,
  email: `${id}@mail.example`,
  imapHost: 'imap.example',
  imapPort: 993,
  username: id,
  mailbox: 'INBOX',
  savePath: '/s',
  enabled,
  senders: senders.map(sender),
  signIn: 'password',
});

const file = (save: ReceivedFile['save']): ReceivedFile => ({
  received: null,
  senderId: 's',
  sender: 's',
  institution: 'i',
  subject: '',
  fileName: 'f.pdf',
  path: null,
  save,
  message: null,
});

const fetched = (...saves: ReceivedFile['save'][]): FetchResult => ({
  mailbox: 'INBOX',
  emailsFound: saves.length,
  emailsWithoutFiles: 0,
  notFromSender: 0,
  files: saves.map(file),
  missing: [],
});

const summary = (parsed: number, errors: string[] = []): AccountSummary => ({
  account: 'a',
  summary: { parsed, alreadyParsed: 0, noParser: 0, rows: 0, categorised: 0, networth: 0, errors, notRead: [] },
});

const settings = (change: Partial<Settings> = {}): Settings => ({
  pluginsDir: '/p',
  databasePath: '/d',
  autoFetchOnStartup: false,
  kvrFolder: '',
  autoExportAfterSync: false,
  ...change,
});

const NOW = new Date(2026, 9, 14, 10, 30);

function harness(table: Partial<SyncDeps['commands']>) {
  const toasts: [string, string][] = [];
  const stored: string[] = [];
  const commands = {
    listAccounts: vi.fn(async () => [] as EmailAccount[]),
    fetchStatements: vi.fn(async () => fetched()),
    updateData: vi.fn(async () => [] as AccountSummary[]),
    getSettings: vi.fn(async () => settings()),
    kvrExport: vi.fn(async () => ({ files: [] }) as unknown as KvrExportResult),
    ...table,
  } as SyncDeps['commands'];
  const sync = makeSync({
    commands,
    toast: (text, kind) => toasts.push([text, kind]),
    now: () => NOW,
    readLast: () => stored.at(-1) ?? null,
    writeLast: (iso) => stored.push(iso),
  });
  return { sync, commands, toasts, stored };
}

describe('runSync', () => {
  it('fetches every enabled account with senders, then updates the period, and sums up', async () => {
    const { sync, commands, toasts, stored } = harness({
      listAccounts: vi.fn(async () => [
        account('a', 'Home', ['s1', 's2']),
        account('b', '', ['s3']),
        account('c', 'Off', ['s4'], false),
        account('d', 'Empty', []),
      ]),
      fetchStatements: vi.fn(async (req) => (req.accountId === 'a' ? fetched('saved', 'alreadySaved', 'saved') : fetched('saved'))),
      updateData: vi.fn(async () => [summary(2), summary(0)]),
    });
    await sync.syncNow(false);
    expect(vi.mocked(commands.fetchStatements).mock.calls.map((c) => c[0])).toEqual([
      { accountId: 'a', from: '2026-10-01', to: '2026-10-14', senderIds: ['s1', 's2'] },
      { accountId: 'b', from: '2026-10-01', to: '2026-10-14', senderIds: ['s3'] },
    ]);
    expect(commands.updateData).toHaveBeenCalledWith('2026-10', '2026-10');
    expect(sync.fetchState.get().results.map((r) => r.label)).toEqual(['Home', 'b@mail.example']);
    expect(stored).toEqual([NOW.toISOString()]);
    expect(toasts).toEqual([['Sync Oct 2026: 3 new files, 2 statements read.', 'ok']]);
  });

  it('keeps fetching the other accounts when one fails, and counts the failure as a problem', async () => {
    const { sync, commands, toasts } = harness({
      listAccounts: vi.fn(async () => [account('a', 'A', ['s1']), account('b', 'B', ['s2'])]),
      fetchStatements: vi.fn(async (req) => {
        if (req.accountId === 'a') throw 'mail error: login refused';
        return fetched('saved');
      }),
      updateData: vi.fn(async () => [summary(1, ['bad.pdf: no rows'])]),
    });
    await sync.syncNow(false);
    expect(commands.fetchStatements).toHaveBeenCalledTimes(2);
    expect(sync.fetchState.get().results).toEqual([
      { accountId: 'a', label: 'A', error: 'mail error: login refused' },
      { accountId: 'b', label: 'B', report: fetched('saved') },
    ]);
    expect(toasts).toEqual([['Sync Oct 2026: 1 new file, 1 statement read, 2 problems (see Statements).', 'error']]);
  });

  it('counts a statement that could not be saved as a problem', async () => {
    const { sync, toasts } = harness({
      listAccounts: vi.fn(async () => [account('a', 'A', ['s1'])]),
      fetchStatements: vi.fn(async () => fetched('saved', 'failed', 'alreadySaved', 'failed')),
      updateData: vi.fn(async () => [summary(1)]),
    });
    await sync.syncNow(false);
    expect(toasts).toEqual([['Sync Oct 2026: 1 new file, 1 statement read, 2 problems (see Statements).', 'error']]);
  });

  it('skips the fetch without accounts and still updates the month', async () => {
    const { sync, commands, toasts, stored } = harness({});
    await sync.syncNow(false);
    expect(commands.fetchStatements).not.toHaveBeenCalled();
    expect(commands.updateData).toHaveBeenCalledWith('2026-10', '2026-10');
    expect(stored).toHaveLength(1);
    expect(toasts).toEqual([['Sync Oct 2026: 0 new files, 0 statements read.', 'ok']]);
  });

  it('shows a failing back end like any other failure and still ends with its summary', async () => {
    const notYet = (name: string) => async () => {
      throw `${name} is not available yet`;
    };
    const { sync, toasts } = harness({
      listAccounts: vi.fn(async () => [account('a', 'A', ['s1'])]),
      fetchStatements: vi.fn(notYet('fetch_statements')),
      updateData: vi.fn(notYet('update_data')),
      getSettings: vi.fn(notYet('get_settings')),
    });
    await sync.syncNow(false);
    expect(sync.fetchState.get().results[0].error).toBe('fetch_statements is not available yet');
    expect(sync.updateState.get()).toMatchObject({ results: null, error: 'update_data is not available yet', running: false });
    expect(toasts).toEqual([['Sync Oct 2026: 0 new files, 0 statements read, 2 problems (see Statements).', 'error']]);
  });

  it('ends quietly when the accounts cannot be listed', async () => {
    const { sync, commands, toasts, stored } = harness({
      listAccounts: vi.fn(async () => {
        throw 'Command list_accounts not found';
      }),
    });
    await sync.syncNow(false);
    expect(commands.updateData).not.toHaveBeenCalled();
    expect(toasts).toEqual([]);
    expect(stored).toEqual([]);
  });

  it('fetches one sender of a disabled account, without storing the time or exporting', async () => {
    const { sync, commands, stored } = harness({
      listAccounts: vi.fn(async () => [account('a', 'A', ['s1', 's2'], false)]),
      getSettings: vi.fn(async () => settings({ autoExportAfterSync: true, kvrFolder: '/k' })),
    });
    const [from, to] = monthSpan('2026-08', NOW);
    await sync.runSync(from, to, false, { accountId: 'a', senderId: 's2' });
    expect(vi.mocked(commands.fetchStatements).mock.calls[0][0]).toEqual({
      accountId: 'a',
      from: '2026-08-01',
      to: '2026-08-31',
      senderIds: ['s2'],
    });
    expect(stored).toEqual([]);
    expect(commands.kvrExport).not.toHaveBeenCalled();
  });

  it.each([
    ['on with a folder', { autoExportAfterSync: true, kvrFolder: '/k' }, true],
    ['on without a folder', { autoExportAfterSync: true, kvrFolder: '' }, false],
    ['off', { autoExportAfterSync: false, kvrFolder: '/k' }, false],
  ])('exports after the sync when the setting is %s: %s', async (_what, change, exports) => {
    const table = (added: number, updated: number, removed: number) => ({ added, updated, removed });
    const { sync, commands, toasts } = harness({
      getSettings: vi.fn(async () => settings(change)),
      kvrExport: vi.fn(async () => ({ files: [table(1, 0, 0), table(0, 0, 0)] }) as unknown as KvrExportResult),
    });
    await sync.syncNow(false);
    expect(vi.mocked(commands.kvrExport).mock.calls).toEqual(exports ? [[true]] : []);
    expect(toasts.map((t) => t[0])).toEqual([
      ...(exports ? ['Exported 1 change to Kavero after the sync.'] : []),
      'Sync Oct 2026: 0 new files, 0 statements read.',
    ]);
  });

  it('says after the sync, as the Export page does, that the export history could not be saved', async () => {
    const { sync, toasts } = harness({
      getSettings: vi.fn(async () => settings({ autoExportAfterSync: true, kvrFolder: '/k' })),
      kvrExport: vi.fn(
        async () =>
          ({ files: [{ added: 2, updated: 0, removed: 0 }], historyError: 'No space left on device' }) as unknown as KvrExportResult,
      ),
    });
    await sync.syncNow(false);
    expect(toasts[0]).toEqual([
      'Exported 2 changes to Kavero after the sync. The export history could not be saved: No space left on device',
      'ok',
    ]);
  });

  it('reports a failed export in its own notice before the summary', async () => {
    const { sync, toasts } = harness({
      getSettings: vi.fn(async () => settings({ autoExportAfterSync: true, kvrFolder: '/k' })),
      kvrExport: vi.fn(async () => {
        throw 'KVR data folder not found: /k';
      }),
    });
    await sync.syncNow(false);
    expect(toasts).toEqual([
      ['Sync done, but the export to Kavero failed: KVR data folder not found: /k', 'error'],
      ['Sync Oct 2026: 0 new files, 0 statements read.', 'ok'],
    ]);
  });
});

describe('a statement saved outside the window', () => {
  const at = (path: string | null, save: ReceivedFile['save'] = 'saved'): ReceivedFile => ({ ...file(save), path });
  // A bank in a western time zone mails September's statement on its last
  // evening: the server has it on 1 October, its Date header names September.
  const report: FetchResult = {
    ...fetched(),
    files: [
      at('/s/West Bank/2026-09/Home - West Bank - september.pdf'),
      at('/s/West Bank/2026-10/Home - West Bank - october.pdf'),
      at('C:\\Statements\\Other\\undated\\Home - Other - letter.pdf', 'alreadySaved'),
      at('/s/West Bank/2026-09/Home - West Bank - september (2).pdf'),
      at(null, 'failed'),
    ],
  };
  const [july] = monthSpan('2026-07', NOW);
  const [, august] = monthSpan('2026-08', NOW);

  it.each([
    ['Sync now', (s: Sync) => s.syncNow(false), ['2026-10', '2026-10', ['2026-09', 'undated']]],
    ['the start-up sync', (s: Sync) => s.startupSync(), ['2026-10', '2026-10', ['2026-09', 'undated']]],
    ['Sync a past period', (s: Sync) => s.runSync(july, august, false), ['2026-07', '2026-08', ['2026-09', '2026-10', 'undated']]],
    [
      'one sender fetched again',
      (s: Sync) => s.runSync(july, august, false, { accountId: 'a', senderId: 's1' }),
      ['2026-07', '2026-08', ['2026-09', '2026-10', 'undated']],
    ],
  ] as const)('is read by %s, and counted', async (_what, run, args) => {
    const { sync, commands, toasts } = harness({
      listAccounts: vi.fn(async () => [account('a', 'Home', ['s1'])]),
      fetchStatements: vi.fn(async () => report),
      updateData: vi.fn(async () => [summary(2)]),
      getSettings: vi.fn(async () => settings({ autoFetchOnStartup: true })),
    });
    await run(sync);
    expect(vi.mocked(commands.updateData).mock.calls).toEqual([args]);
    expect(toasts.at(-1)?.[0]).toMatch(/: 3 new files, 2 statements read, 1 problem \(see Statements\)\.$/);
  });

  it('adds no month when every file lies in the window', async () => {
    const { sync, commands } = harness({
      listAccounts: vi.fn(async () => [account('a', 'Home', ['s1'])]),
      fetchStatements: vi.fn(async () => ({ ...report, files: [report.files[1]] })),
    });
    await sync.syncNow(false);
    expect(vi.mocked(commands.updateData).mock.calls).toEqual([['2026-10', '2026-10']]);
  });
});

describe('re-entry', () => {
  it('refuses a second fetch or update while one runs, and the second sync counts its fetch as not run', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const { sync, commands, toasts } = harness({
      listAccounts: vi.fn(async () => [account('a', 'A', ['s1'])]),
      fetchStatements: vi.fn(async () => {
        await gate;
        return fetched('saved');
      }),
    });
    const first = sync.syncNow(false);
    await vi.waitFor(() => expect(sync.fetchState.get().running).toBe(true));
    expect(sync.status()).toEqual({ running: true, lines: ['Fetching', 'A'] });
    await sync.syncNow(false);
    expect(commands.fetchStatements).toHaveBeenCalledTimes(1);
    expect(toasts).toEqual([['Sync Oct 2026: 0 new files, 0 statements read.', 'ok']]);
    release();
    await first;
    expect(toasts[1]).toEqual(['Sync Oct 2026: 1 new file, 0 statements read.', 'ok']);
  });

  it('refuses an update run while one is under way', async () => {
    let release!: () => void;
    const { sync, commands } = harness({
      updateData: vi.fn(() => new Promise<AccountSummary[]>((r) => (release = () => r([summary(3)])))),
    });
    const first = sync.updateRun(['2026-10', '2026-10'], false);
    expect(sync.status()).toEqual({ running: true, lines: ['Reading', '& classifying'] });
    await sync.updateRun(null, false);
    expect(commands.updateData).toHaveBeenCalledTimes(1);
    release();
    await first;
    expect(sync.updateState.get()).toMatchObject({ running: false, results: [summary(3)], finishedAt: NOW });
  });
});

describe('startupSync', () => {
  it.each([
    ['on', async () => settings({ autoFetchOnStartup: true }), 1],
    ['off', async () => settings(), 0],
    [
      'unknown',
      async () => {
        throw 'Command get_settings not found';
      },
      0,
    ],
  ])('syncs at start-up only when the setting is %s', async (_what, getSettings, runs) => {
    const { sync, commands } = harness({ getSettings: vi.fn(getSettings) });
    await sync.startupSync();
    expect(commands.listAccounts).toHaveBeenCalledTimes(runs);
  });
});

describe('texts', () => {
  it('counts the files a failed fetch saved, lists each problem it counts, and the rail tells of them', async () => {
    let onProgress: (p: FetchProgress) => void = () => undefined;
    const h = harness({
      listAccounts: vi.fn(async () => [account('a', 'Home', ['s1'])]),
      fetchStatements: vi.fn(async () => {
        onProgress({ message: 'Stopped', done: 190, total: 480, saved: 196 });
        throw 'mail error: connection closed';
      }),
      updateData: vi.fn(async () => [summary(3, ['empty.csv: the file holds no rows'])]),
    });
    onProgress = h.sync.onProgress;
    await h.sync.syncNow(false);
    expect(h.toasts).toEqual([['Sync Oct 2026: 196 new files, 3 statements read, 2 problems (see Statements).', 'error']]);
    expect(syncProblems(h.sync.fetchState.get(), h.sync.updateState.get())).toEqual([
      { accountId: 'a', label: 'Home', text: 'mail error: connection closed' },
      { accountId: null, label: 'a', text: 'empty.csv: the file holds no rows' },
    ]);
    expect(h.sync.status().lines).toEqual(['Sync problems', '14 Oct']);
  });

  it.each([
    [['2026-10', '2026-10', 3, 2, 1], 'Sync Oct 2026: 3 new files, 2 statements read, 1 problem (see Statements).'],
    [['2026-10', '2026-12', 1, 0, 0], 'Sync Oct 2026 – Dec 2026: 1 new file, 0 statements read.'],
    [['2026-01', '2026-01', 0, 1, 3], 'Sync Jan 2026: 0 new files, 1 statement read, 3 problems (see Statements).'],
  ] as [[string, string, number, number, number], string][])('summary %j', (args, text) =>
    expect(summaryText(...args)).toBe(text));

  const idleFetch = { running: false, auto: false, from: '', to: '', current: '', progress: null, results: [], finishedAt: null };
  const idleUpdate = { running: false, auto: false, results: null, period: null, error: '', finishedAt: null };

  it.each([
    ['nothing stored', null, 'Not synced', 'yet'],
    ['a stored time', '2026-10-02T09:15:00', 'Synced', '02 Oct'],
    ['a stored text that is no time', 'soon', 'Not synced', 'yet'],
    ['a stored value of another type', 42, 'Not synced', 'yet'],
  ])('rail status with %s', (_what, stored, first, second) => {
    expect(railStatus(idleFetch, idleUpdate, stored)).toEqual({ running: false, lines: [first, second] });
  });

  it('prefers the finished update over the stored time', () => {
    const update = { ...idleUpdate, finishedAt: new Date(2026, 10, 5) };
    expect(railStatus(idleFetch, update, '2026-10-02T09:15:00').lines).toEqual(['Synced', '05 Nov']);
  });

  it('spans a past month to its last day and the current month to now', () => {
    expect(monthSpan('2026-02', NOW).map((d) => d.getDate())).toEqual([1, 28]);
    expect(monthSpan('2026-10', NOW)[1]).toBe(NOW);
  });
});

describe('what the sync shows beside its buttons', () => {
  const idleFetch: FetchState = { running: false, auto: false, from: '', to: '', current: '', progress: null, results: [], finishedAt: null };
  const idleUpdate: UpdateState = { running: false, auto: false, results: null, period: null, error: '', finishedAt: null };
  const fetching = (change: Partial<FetchState>): FetchState => ({ ...idleFetch, running: true, current: 'Work mail', ...change });
  const progress = (message: string, done: number, total: number, saved: number) => ({ message, done, total, saved });

  it.each([
    ['nothing while idle', idleFetch, idleUpdate, null],
    ['the account before its first event', fetching({}), idleUpdate, 'Fetching Work mail…'],
    [
      'the back end words while connecting',
      fetching({ progress: progress('Connecting to imap.example…', 0, 0, 0) }),
      idleUpdate,
      'Fetching Work mail: Connecting to imap.example…',
    ],
    [
      'messages looked at of found, and the files saved by earlier accounts too',
      fetching({
        progress: progress('Downloading emails 121–130 of 480…', 120, 480, 7),
        results: [{ accountId: 'a', label: 'Home', report: fetched('saved', 'alreadySaved', 'saved') }],
      }),
      idleUpdate,
      'Fetching Work mail: 120 of 480 messages looked at, 9 files saved.',
    ],
    ['singular counts', fetching({ progress: progress('', 0, 1, 1) }), idleUpdate, 'Fetching Work mail: 0 of 1 message looked at, 1 file saved.'],
    [
      'thousands grouped as the page writes them',
      fetching({ progress: progress('Downloading emails 1231–1240 of 1500…', 1230, 1500, 1024) }),
      idleUpdate,
      'Fetching Work mail: 1,230 of 1,500 messages looked at, 1,024 files saved.',
    ],
    [
      'a server that keeps the fetch waiting, while messages are looked at',
      fetching({ progress: { ...progress('Downloading emails 101–110 of 400…', 100, 400, 3), waiting: true } }),
      idleUpdate,
      'Fetching Work mail: 100 of 400 messages looked at, 3 files saved. Waiting for the server to answer…',
    ],
    [
      'a server that keeps the fetch waiting before the search',
      fetching({ progress: { ...progress('Connecting to imap.example…', 0, 0, 0), waiting: true } }),
      idleUpdate,
      'Fetching Work mail: Connecting to imap.example… Waiting for the server to answer…',
    ],
    ['the update step', idleFetch, { ...idleUpdate, running: true }, 'Reading & classifying the statements…'],
  ] as [string, FetchState, UpdateState, string | null][])('%s', (_what, fetch, update, text) => {
    expect(syncProgressText(fetch, update)).toBe(text);
  });

  it('fills the bar only while messages are being looked at', () => {
    expect(fetchFraction(fetching({ progress: progress('', 0, 0, 0) }))).toBeNull();
    expect(fetchFraction(fetching({ progress: progress('', 120, 480, 0) }))).toBe(0.25);
    expect(fetchFraction({ ...idleFetch, progress: progress('', 120, 480, 0) })).toBeNull();
  });

  it('lists each failed account, each file not saved and the failed update, in that order', () => {
    const notSaved = { ...file('failed'), fileName: 'march.pdf', message: 'Could not save: No space left on device' };
    const fetch: FetchState = {
      ...idleFetch,
      results: [
        { accountId: 'a', label: 'Home', error: 'mail error: [AUTHENTICATIONFAILED] Authentication failed.' },
        { accountId: 'b', label: 'Work mail', report: { ...fetched('saved'), files: [file('saved'), notSaved] } },
      ],
    };
    expect(syncProblems(fetch, { ...idleUpdate, error: 'database: locked' })).toEqual([
      { accountId: 'a', label: 'Home', text: 'mail error: [AUTHENTICATIONFAILED] Authentication failed.' },
      { accountId: 'b', label: 'Work mail', text: 'march.pdf: Could not save: No space left on device' },
      { accountId: null, label: 'Reading and classifying', text: 'database: locked' },
    ]);
    expect(syncProblems(idleFetch, idleUpdate)).toEqual([]);
  });

  it('lists each file read with rows not read under its account, after the files not read', () => {
    const unread = 'b.csv: 1 row not read, the first: 2026-03-03,Rent,-2500 (not a date)';
    const read = { ...summary(1, ['c.pdf: could not read PDF']), account: 'Home' };
    const update = { ...idleUpdate, results: [{ ...read, summary: { ...read.summary, notRead: [unread] } }] };
    expect(syncProblems(idleFetch, update)).toEqual([
      { accountId: null, label: 'Home', text: 'c.pdf: could not read PDF' },
      { accountId: null, label: 'Home', text: unread },
    ]);
  });

  it('forgets the last sync problems as soon as the next sync starts', async () => {
    let finish: (r: FetchResult) => void = () => undefined;
    const h = harness({
      listAccounts: vi.fn(async () => [account('a', 'Home', ['s'])]),
      fetchStatements: vi
        .fn()
        .mockRejectedValueOnce('mail error: Authentication failed.')
        .mockImplementationOnce(() => new Promise<FetchResult>((resolve) => (finish = resolve))),
    });
    await h.sync.syncNow(false);
    expect(syncProblems(h.sync.fetchState.get(), h.sync.updateState.get())).toHaveLength(1);
    const second = h.sync.syncNow(false);
    await vi.waitFor(() => expect(h.sync.fetchState.get().running).toBe(true));
    expect(syncProblems(h.sync.fetchState.get(), h.sync.updateState.get())).toEqual([]);
    finish(fetched('saved'));
    await second;
  });
});

describe('a sync that saved files no parser reads', () => {
  const unread = (noParser: number): AccountSummary => ({
    account: 'a',
    summary: { parsed: 0, alreadyParsed: 0, noParser, rows: 0, categorised: 0, networth: 0, errors: [], notRead: [] },
  });

  it('says why they were not read and leads to where a parser is linked', async () => {
    const shown: [string, string, ToastAction | undefined][] = [];
    const commands = {
      listAccounts: vi.fn(async () => [account('a', 'Home', ['s1'])]),
      fetchStatements: vi.fn(async () => fetched('saved', 'saved', 'saved')),
      updateData: vi.fn(async () => [unread(3)]),
      getSettings: vi.fn(async () => settings()),
      kvrExport: vi.fn(),
      listPlugins: vi.fn(async () => [] as PluginFileInfo[]),
    } as unknown as SyncDeps['commands'];
    const sync = makeSync({
      commands,
      toast: (text, kind, action) => shown.push([text, kind, action]),
      now: () => NOW,
      readLast: () => null,
      writeLast: () => undefined,
    });
    await sync.syncNow(false);
    const [[text, kind, action]] = shown;
    expect([text, kind]).toEqual(['Sync Oct 2026: 3 new files, 0 statements read. 3 files not read: no parser linked yet.', 'ok']);
    expect(action?.label).toBe('Link a parser');
    // No parser exists yet: the Parsers page, where one is made.
    const navigate = vi.fn();
    action!.run(navigate);
    await vi.waitFor(() => expect(navigate).toHaveBeenCalledWith('parsers'));
  });

  it('names nothing more when every file was read', () =>
    expect(summaryText('2026-10', '2026-10', 1, 1, 0, 0)).toBe('Sync Oct 2026: 1 new file, 1 statement read.'));
});
