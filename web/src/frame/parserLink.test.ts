import { describe, expect, it, vi } from 'vitest';
import { pendingParserField } from './handoff';
import { firstWithoutParser, openParserLink } from './parserLink';
import type { EmailAccount, PluginFileInfo } from './records';

const account = (id: string, parsers: (string | null)[]) =>
  ({ id, senders: parsers.map((parserPlugin, i) => ({ id: `${id}${i}`, parserPlugin })) }) as unknown as EmailAccount;
const parser = { kind: 'parser', fileName: 'bank.yaml' } as PluginFileInfo;

describe('the link to where a parser is linked', () => {
  it('finds the first institution without a parser', () => {
    expect(firstWithoutParser([account('a', ['x.yaml']), account('b', ['y.yaml', null, null])])).toEqual({
      accountId: 'b',
      senderId: 'b1',
    });
    expect(firstWithoutParser([account('a', ['x.yaml'])])).toBeNull();
  });

  it.each([
    ['no parser exists yet: the Parsers page', [], undefined, 'parsers', null],
    ['a parser exists: that institution’s parser field', [parser], undefined, 'sources', { accountId: 'b', senderId: 'b0' }],
    ['the institution named', [parser], { accountId: 'c', senderId: 'c9' }, 'sources', { accountId: 'c', senderId: 'c9' }],
  ])('%s', async (_what, plugins, named, page, field) => {
    const navigate = vi.fn();
    const commands = {
      listAccounts: vi.fn(async () => [account('a', ['x.yaml']), account('b', [null])]),
      listPlugins: vi.fn(async () => plugins as PluginFileInfo[]),
    };
    await openParserLink(navigate, commands, named);
    expect(navigate).toHaveBeenCalledWith(page);
    expect(pendingParserField.take()).toEqual(field);
  });
});
