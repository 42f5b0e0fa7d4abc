import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StatementOverviewRow } from '../../frame/records';
import { RemoveMonthPanel } from './RemoveMonthPanel';

const row = (institution: string, statementId: number, fileName: string): StatementOverviewRow => ({
  accountId: 'a',
  account: 'Home mail',
  senderId: 's',
  institution,
  sender: 'bank@example',
  month: '2026-10',
  status: 'read',
  fileName,
  rows: 3,
  statementId,
  problems: [],
});

// The panel notes the control that had the focus as it first renders.
beforeEach(() => {
  vi.stubGlobal('document', { activeElement: null });
  vi.stubGlobal('HTMLElement', class {});
});
afterEach(() => vi.unstubAllGlobals());

describe('the removal confirmation', () => {
  it('draws each institution and file name in its own direction', () => {
    const none = () => undefined;
    const month = renderToStaticMarkup(
      createElement(RemoveMonthPanel, {
        month: '2026-10',
        rows: [row('בנק הפועלים', 1, 'a.pdf'), row('Harbour Bank', 2, 'b.pdf')],
        onClose: none,
        onRemoved: none,
      }),
    );
    expect(month).toContain('(6 rows: <bdi>בנק הפועלים</bdi>, <bdi>Harbour Bank</bdi>) out of your data');
    const file = { ...row('مصرف', 0, 'كشف حساب.pdf'), status: 'failed' as const, statementId: undefined, path: '/s/x.pdf' };
    const alone = renderToStaticMarkup(
      createElement(RemoveMonthPanel, { month: '2026-10', rows: [file], file, onClose: none, onRemoved: none }),
    );
    expect(alone).toContain('Deletes <bdi>كشف حساب.pdf</bdi> from the statements folder.');
  });
});
