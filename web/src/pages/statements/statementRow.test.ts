import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { StatementOverviewRow } from '../../frame/records';
import { StatementRow } from './StatementRow';

const read = (problems: string[]): StatementOverviewRow => ({
  accountId: 'a',
  account: 'Home mail',
  senderId: 's',
  institution: 'Harbour Bank',
  sender: 'bank@example',
  month: '2026-03',
  status: 'read',
  fileName: 'march.csv',
  path: '/s/march.csv',
  rows: 2,
  statementId: 7,
  dataMonth: '2026-03',
  parser: 'harbour-parser.yaml',
  problems,
});

const shown = (row: StatementOverviewRow) =>
  renderToStaticMarkup(
    createElement('table', null, createElement('tbody', null, createElement(StatementRow, { row, syncing: false, onFetchAgain: () => undefined, onRemoveFile: () => undefined }))),
  );

describe('a read statement', () => {
  it('lists the rows it could not read, each in its own direction, and leads to its parser', () => {
    const html = shown(
      read([
        'Not read: 2026-03-01 | Car | -12 | 500.00 (line 3 has 4 values but the header has 3 columns)',
        'Not read: 2026-03-04 | Fee |  (no amount found)',
      ]),
    );
    expect(html).toContain(
      '<ul class="statement-problems small"><li><bdi>Not read: 2026-03-01 | Car | -12 | 500.00 (line 3 has 4 values but the header has 3 columns)</bdi></li>' +
        '<li><bdi>Not read: 2026-03-04 | Fee |  (no amount found)</bdi></li></ul>',
    );
    expect(html).toContain('title="Open harbour-parser.yaml on the Parsers page">Open parser</button>');
  });

  it('with problems is no green "Read": its chip says so and names them', () => {
    const html = shown(read(['Read again and failed: could not read PDF. The rows of its last read stay.']));
    expect(html).toContain(
      '<span class="chip chip-failed" title="Read again and failed: could not read PDF. The rows of its last read stay.">Read with problems</span>',
    );
    expect(html).not.toContain('chip-read');
  });

  it('without problems shows neither the list nor the parser', () => {
    const html = shown(read([]));
    expect(html).not.toContain('statement-problems');
    expect(html).not.toContain('Open parser');
    expect(html).toContain('>Rows</button>');
  });
});
