import { describe, expect, it } from 'vitest';
import { makeCommands } from './commands';
import { makeDialogs } from './dialogs';
import type { EmailAccount, WatchedSender } from './records';

function recorder() {
  const calls: [string, Record<string, unknown>][] = [];
  const table = makeCommands(async (command, args) => {
    calls.push([command, args]);
    return null;
  });
  return { calls, table };
}

const account = { id: 'a' } as EmailAccount;
const sender = { id: 's' } as WatchedSender;
const none = { kind: 'none' } as const;

describe('the command table', () => {
  it('has one method for each of the 66 commands, each calling a distinct command', async () => {
    const { calls, table } = recorder();
    expect(Object.keys(table)).toHaveLength(66);
    for (const method of Object.values(table)) await (method as (...a: unknown[]) => Promise<unknown>)('x', 'y', 'z', 'w');
    expect(new Set(calls.map((c) => c[0])).size).toBe(66);
  });

  it.each([
    ['listAccounts', [], 'list_accounts', {}],
    ['saveSender', ['a', sender, ''], 'save_sender', { accountId: 'a', sender, filePassword: null }],
    ['saveSender', ['a', sender], 'save_sender', { accountId: 'a', sender, filePassword: null }],
    ['saveSender', ['a', sender, 'pw'], 'save_sender', { accountId: 'a', sender, filePassword: 'pw' }],
    ['testConnection', [account, ''], 'test_connection', { account, password: null }],
    ['resolvePassword', [none, ''], 'resolve_password', { source: none, filePath: '' }],
    ['resolvePassword', [none], 'resolve_password', { source: none, filePath: null }],
    ['savePlugin', [null, 'x: 1'], 'save_plugin', { fileName: null, content: 'x: 1', kind: 'parser' }],
    ['savePlugin', ['r-rule.yaml', 'x', 'rule'], 'save_plugin', { fileName: 'r-rule.yaml', content: 'x', kind: 'rule' }],
    ['validatePlugin', ['x'], 'validate_plugin', { content: 'x', kind: 'parser', fileName: null }],
    ['runPlugin', ['p.yaml', '/s', none], 'run_plugin', { fileName: 'p.yaml', statementsPath: '/s', password: none, replaceOther: false }],
    ['fetchStatements', [{ accountId: 'a', from: '2026-10-01', to: '2026-10-14', senderIds: [] }], 'fetch_statements',
      { req: { accountId: 'a', from: '2026-10-01', to: '2026-10-14', senderIds: [] } }],
    ['updateData', ['2026-10', '2026-10'], 'update_data', { from: '2026-10', to: '2026-10' }],
    ['updateData', [null, null], 'update_data', { from: null, to: null }],
    ['updateData', ['2026-10', '2026-10', ['2026-09']], 'update_data', { from: '2026-10', to: '2026-10', months: ['2026-09'] }],
    ['sharePrepare', ['p.yaml'], 'share_prepare', { fileName: 'p.yaml', details: null }],
    ['exportBackup', ['/b.zip', true], 'export_backup', { dest: '/b.zip', includeStatements: true, passphrase: null }],
    ['importBackup', ['/b.zip', 'long secret'], 'import_backup', { path: '/b.zip', passphrase: 'long secret' }],
    ['kvrExport', [true], 'kvr_export', { write: true }],
    ['removeStatements', [[3, 4], false], 'remove_statements', { ids: [3, 4], deleteFiles: false }],
    ['dataRows', ['income'], 'data_rows', { table: 'income' }],
    ['dataRows', ['income', { from: '2026-01', to: '2026-03' }], 'data_rows', { table: 'income', from: '2026-01', to: '2026-03' }],
    ['dataRows', ['expense', {}, true], 'data_rows', { table: 'expense', summary: true }],
    ['ignoredRows', [], 'ignored_rows', {}],
    ['ignoredRows', [{ to: '2026-03' }], 'ignored_rows', { to: '2026-03' }],
    ['addStatements', ['a', 's', '2026-10', ['/f.pdf']], 'add_statements', { accountId: 'a', senderId: 's', month: '2026-10', paths: ['/f.pdf'] }],
  ] as const)('%s sends %s', async (method, args, command, sent) => {
    const { calls, table } = recorder();
    await (table[method] as (...a: unknown[]) => Promise<unknown>)(...args);
    expect(calls).toEqual([[command, sent]]);
  });

  it('rejects with the error text unchanged', async () => {
    const table = makeCommands(async () => {
      throw '  Command list_accounts not found ';
    });
    await expect(table.listAccounts()).rejects.toBe('  Command list_accounts not found ');
  });
});

describe('message boxes', () => {
  const box = (answer: () => Promise<unknown>) => {
    const calls: unknown[] = [];
    const dialogs = makeDialogs(async (plugin, command, args) => {
      calls.push([plugin, command, args]);
      return answer();
    });
    return { calls, dialogs };
  };

  it('asks a danger confirm as a warning and answers true only for the OK label', async () => {
    const { calls, dialogs } = box(async () => 'Delete');
    expect(await dialogs.confirm('Delete it?', { danger: true, okLabel: 'Delete' })).toBe(true);
    expect(calls).toEqual([
      ['dialog', 'message', { message: 'Delete it?', title: 'Kavero Zederarevo', kind: 'warning', okLabel: 'Delete', cancelLabel: 'Cancel' }],
    ]);
  });

  it.each([
    ['closed', async () => null],
    ['cancelled', async () => 'Cancel'],
    [
      'failed',
      async () => {
        throw 'no dialog';
      },
    ],
  ])('answers false when the box is %s', async (_what, answer) => {
    expect(await box(answer).dialogs.confirm('Sure?')).toBe(false);
  });

  it('shows a message with one OK button and never fails', async () => {
    const { calls, dialogs } = box(async () => {
      throw 'no dialog';
    });
    await expect(dialogs.message('Restored.')).resolves.toBeUndefined();
    expect(calls).toEqual([['dialog', 'message', { message: 'Restored.', title: 'Kavero Zederarevo', kind: 'info', okLabel: 'OK' }]]);
  });

  it('reveals one path as a list of one', async () => {
    const { calls, dialogs } = box(async () => null);
    await dialogs.reveal('/a/b');
    expect(calls).toEqual([['opener', 'reveal_item_in_dir', { paths: ['/a/b'] }]]);
  });
});
