import { describe, expect, it } from 'vitest';
import { pendingRuleRequest } from './handoff';
import { providerFor } from './providers';
import type { EmailProvider } from './records';

const provider = (id: string, domains: string[]) => ({ id, domains }) as EmailProvider;
const PROVIDERS = [provider('gmail', ['gmail.com', 'googlemail.com']), provider('outlook', ['outlook.com', 'hotmail.com'])];

describe('providerFor', () => {
  it.each([
    ['me@gmail.com', 'gmail'],
    ['Me@GoogleMail.COM', 'gmail'],
    ['me@hotmail.com@else', 'outlook'],
    ['me@example.org', null],
    ['no at sign', null],
    ['', null],
  ])('%s gives %s', (address, id) => expect(providerFor(PROVIDERS, address)?.id ?? null).toBe(id));
});

describe('pendingRuleRequest', () => {
  it('holds one text until it is taken', () => {
    expect(pendingRuleRequest.take()).toBeNull();
    pendingRuleRequest.put('first');
    pendingRuleRequest.put('second');
    expect(pendingRuleRequest.take()).toBe('second');
    expect(pendingRuleRequest.take()).toBeNull();
  });
});
