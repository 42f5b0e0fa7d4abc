import { describe, expect, it } from 'vitest';
import type { EmailAccount, PluginFileInfo, Settings, WatchedSender } from '../../frame/records';
import { checklist } from './checklist';

const sender = (institution: string, address: string, parserPlugin: string | null): WatchedSender => ({
  id: address,
  address,
  institution,
  subjectContains: '',
  hasFilePassword: false,
  parserPlugin,
});

const account = (senders: WatchedSender[], enabled = true) => ({ enabled, senders }) as EmailAccount;
const plugin = (kind: 'parser' | 'rule', errors: string[] = []) => ({ kind, errors }) as PluginFileInfo;
const settings = (kvrFolder: string) => ({ kvrFolder }) as Settings;

const view = (items: ReturnType<typeof checklist>) => items.map((i) => [i.done, i.value]);

describe('the set-up checklist', () => {
  it('shows nothing done with no data', () => {
    expect(view(checklist([], [], null))).toEqual([
      [false, '0'],
      [false, '0'],
      [false, '0'],
      [false, '0'],
      [false, 'not set'],
    ]);
  });

  it('names the senders without a parser, by institution or else address', () => {
    const accounts = [
      account([sender('HDFC', 'a@hdfc.example', 'hdfc-parser.yaml'), sender('', '@icici.example', null)]),
      account([sender('Zerodha', 'z@zerodha.example', 'zerodha-parser.yaml')], false),
    ];
    const items = checklist(accounts, [plugin('rule', ['bad']), plugin('parser')], settings('/kvr'));
    expect(view(items)).toEqual([
      [true, '2'],
      [true, '3'],
      [false, '2 of 3 · missing: @icici.example'],
      [true, '1'],
      [true, 'set'],
    ]);
    expect(items.map((i) => i.page)).toEqual(['sources', 'sources', 'parsers', 'rules', 'export']);
  });

  it('counts a parser item done when every sender has one', () => {
    const items = checklist([account([sender('A', 'a@x', 'a-parser.yaml'), sender('B', 'b@x', 'b-parser.yaml')])], [], settings(''));
    expect(view(items)[2]).toEqual([true, '2']);
    expect(view(items)[4]).toEqual([false, 'not set']);
  });

  it('treats an empty parser name as none', () => {
    const items = checklist([account([sender('A', 'a@x', ''), sender('', 'b@x', null)])], [], null);
    expect(view(items)[2]).toEqual([false, '0 of 2 · missing: A, b@x']);
  });
});
