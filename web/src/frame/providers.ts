import type { EmailProvider } from './records';

// The domain is what follows the first at sign, up to a second one.
export function providerFor(providers: EmailProvider[], address: string): EmailProvider | null {
  const at = address.indexOf('@');
  if (at < 0) return null;
  const domain = address.slice(at + 1).split('@')[0].toLowerCase();
  return providers.find((p) => p.domains.includes(domain)) ?? null;
}
