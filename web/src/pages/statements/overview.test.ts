import { describe, expect, it } from 'vitest';
import type { AddStatementsResult, ReceivedFile, StatementOverviewRow, StatementStatus } from '../../frame/records';
import {
  addButtonLabel,
  addOutcome,
  appendPaths,
  baseName,
  chipsOf,
  effectiveMailbox,
  effectiveYear,
  isExpandedMap,
  isMailboxChoice,
  isUnreadFile,
  isOpen,
  isYearChoice,
  mailboxesOf,
  monthChoices,
  monthGroups,
  pageOf,
  readNowNotice,
  fileRemovedNotice,
  isWaitingFile,
  monthsOf,
  waitingReadNotice,
  waitingTitle,
  periodButtonLabel,
  readShare,
  removalOf,
  removalText,
  removedNotice,
  readWithProblems,
  rereadNotice,
  statementName,
  statementsToRead,
  statusCounts,
  wellRead,
  yearsOf,
} from './overview';

const NOW = new Date(2026, 2, 15); // 15 Mar 2026

const row = (month: string, status: StatementStatus, extra: Partial<StatementOverviewRow> = {}): StatementOverviewRow => ({
  accountId: 'a1',
  account: 'Personal',
  senderId: 's1',
  institution: 'Bank A',
  sender: 'a@bank.example',
  month,
  status,
  rows: 0,
  problems: [],
  ...extra,
});

const ALL = { year: 'all', mailbox: 'all', problems: false };

describe('filters', () => {
  it('picks the year to show', () => {
    const lastYearOnly = [row('2025-12', 'read'), row('2025-11', 'missing')];
    const cases: [string, string[], string][] = [
      ['2019', yearsOf(lastYearOnly), '2025'], // a stored year not present
      ['all', yearsOf(lastYearOnly), 'all'],
      ['2025', ['2026', '2025'], '2025'],
      ['2024', [], '2026'], // an empty overview shows the current year
    ];
    for (const [stored, years, shown] of cases) expect(effectiveYear(stored, years, NOW)).toBe(shown);
    expect(yearsOf([row('2024-01', 'read'), row('2026-01', 'read'), row('2025-05', 'read')])).toEqual(['2026', '2025', '2024']);
  });

  it('treats a stored mailbox that has gone as all mailboxes', () => {
    const rows = [row('2026-03', 'read', { accountId: 'a2', account: 'Work' }), row('2026-03', 'read')];
    const mailboxes = mailboxesOf(rows);
    expect(mailboxes).toEqual([
      { id: 'a2', label: 'Work' },
      { id: 'a1', label: 'Personal' },
    ]);
    expect(effectiveMailbox('gone', mailboxes)).toBe('all');
    expect(effectiveMailbox('a1', mailboxes)).toBe('a1');
    expect(monthGroups(rows, { ...ALL, mailbox: effectiveMailbox('gone', mailboxes.slice(1)) })[0].rows).toHaveLength(2);
  });

  it('groups kept rows by month in the order they come, never re-sorting', () => {
    const rows = [
      row('2026-03', 'expected'),
      row('2026-02', 'arrived'),
      row('2026-02', 'read', { accountId: 'a2' }),
      row('2025-12', 'missing'),
      row('2026-01', 'read'), // out of order on purpose
      row('2026-02', 'failed'),
    ];
    const view = (filters: typeof ALL) => monthGroups(rows, filters).map((g) => [g.month, g.rows.map((r) => r.status)]);
    expect(view(ALL)).toEqual([
      ['2026-03', ['expected']],
      ['2026-02', ['arrived', 'read', 'failed']],
      ['2025-12', ['missing']],
      ['2026-01', ['read']],
    ]);
    expect(view({ ...ALL, problems: true })).toEqual([
      ['2026-02', ['arrived', 'failed']],
      ['2025-12', ['missing']],
    ]);
    expect(view({ ...ALL, year: '2025' })).toEqual([['2025-12', ['missing']]]);
    // A statement read with rows it could not read is a problem too.
    const withProblems = [...rows, row('2026-01', 'read', { fileName: 'wide.csv', problems: ['Not read: …'] })];
    expect(monthGroups(withProblems, { ...ALL, problems: true }).map((g) => [g.month, g.rows.map((r) => r.fileName ?? r.status)])).toEqual([
      ['2026-02', ['arrived', 'failed']],
      ['2025-12', ['missing']],
      ['2026-01', ['wide.csv']],
    ]);
    expect(view({ ...ALL, mailbox: 'a2' })).toEqual([['2026-02', ['read']]]);
  });

  it('shows 12 month groups a page and counts the rest', () => {
    const groups = monthGroups(
      monthChoices(NOW, 13).map((m) => row(m, 'read')),
      ALL,
    );
    const page = pageOf(groups, 12);
    expect([page.shown.length, page.more]).toEqual([12, 1]);
    expect(pageOf(groups, 24).more).toBe(0);
  });
});

describe('a month group', () => {
  const group = (month: string, ...statuses: StatementStatus[]) => ({ month, rows: statuses.map((s) => row(month, s)) });

  it('opens by default for the current month and for missing or failed rows', () => {
    const cases: [ReturnType<typeof group>, Record<string, boolean>, boolean][] = [
      [group('2026-03', 'expected'), {}, true],
      [group('2026-01', 'read', 'missing'), {}, true],
      [group('2026-01', 'failed'), {}, true],
      [group('2026-01', 'arrived', 'read'), {}, false],
      [group('2026-01', 'missing'), { '2026-01': false }, false],
      [group('2026-01', 'read'), { '2026-01': true }, true],
      [{ month: '2026-01', rows: [row('2026-01', 'read', { problems: ['Not read: …'] })] }, {}, true],
      [{ month: '2026-01', rows: [row('2026-01', 'read', { problems: ['Not read: …'] })] }, { '2026-01': false }, false],
    ];
    for (const [g, expanded, open] of cases) expect(isOpen(g, expanded, NOW), g.month + g.rows.map((r) => r.status)).toBe(open);
  });

  it('counts its rows into chips, in their order, and the read share', () => {
    const counts = statusCounts(group('2026-03', 'expected', 'read', 'missing', 'arrived', 'missing').rows);
    expect(chipsOf(counts).map((c) => c.text)).toEqual(['1 arrived', '2 missing', '1 expected']);
    expect(readShare(counts, 5)).toBe(20);
    expect(readShare(statusCounts([]), 0)).toBe(0);
    expect(chipsOf(statusCounts(group('2026-03', 'expected').rows))).toEqual([{ status: 'expected', text: '1 expected' }]);
  });

  it('shows a file that a later version of its statement is read in place of as settled', () => {
    const g = group('2026-04', 'read', 'replaced');
    const counts = statusCounts(g.rows);
    expect(chipsOf(counts).map((c) => c.text)).toEqual(['1 replaced']);
    expect(statementsToRead(g.rows)).toBe(1);
    expect(readShare(counts, statementsToRead(g.rows))).toBe(100);
    expect(isOpen(g, {}, NOW)).toBe(false);
    expect(monthGroups(g.rows, { year: 'all', mailbox: 'all', problems: true })).toEqual([]);
    expect(isUnreadFile(row('2026-04', 'replaced', { path: '/s/Bank A/2026-04/Personal - Bank A - april.pdf' }))).toBe(true);
  });

  it('takes a stored year only when it is a year or "all"', () => {
    for (const good of ['2026', '1999', 'all']) expect(isYearChoice(good)).toBe(true);
    for (const bad of ['', '26', '2026-01', ' 2026', 'All', 2026, null]) expect(isYearChoice(bad)).toBe(false);
  });

  it('takes a stored mailbox only when it is an account id or "all"', () => {
    for (const good of ['all', 'fixture', '0b6f2c1e-8d4a-4f0e-9a51-2f1f3c7d9e10']) expect(isMailboxChoice(good)).toBe(true);
    for (const bad of ['', 7, null, ['all']]) expect(isMailboxChoice(bad)).toBe(false);
  });

  it('accepts only a month-to-flag map as the stored open state', () => {
    expect(isExpandedMap({ '2026-01': true, '2026-02': false })).toBe(true);
    for (const bad of [null, [], 'x', { '2026-01': 'yes' }]) expect(isExpandedMap(bad)).toBe(false);
  });
});

describe('texts', () => {
  it('shortens a file name only after its second " - "', () => {
    const cases: [string, string][] = [
      ['Personal - HDFC Bank - statement.pdf', 'statement.pdf'],
      ['Personal - HDFC Bank - Jan - 2026.pdf', '2026.pdf'],
      ['HDFC - statement.pdf', 'HDFC - statement.pdf'],
      ['statement.pdf', 'statement.pdf'],
    ];
    for (const [name, shown] of cases) expect(statementName(name)).toBe(shown);
  });

  it('tells what a re-read did, with failures only when there are some', () => {
    const summary = (parsed: number, errors: string[]) => ({
      account: 'x',
      summary: { parsed, alreadyParsed: 0, noParser: 0, rows: 0, categorised: 0, networth: 0, errors, notRead: [] },
    });
    expect(rereadNotice('2026-02', [summary(1, []), summary(0, [])])).toEqual({
      text: 'Re-read Feb 2026: 1 statement read again. A database backup was taken first.',
      failed: false,
    });
    expect(rereadNotice('2026-02', [summary(2, ['x']), summary(1, ['y'])])).toEqual({
      text: 'Re-read Feb 2026: 3 statements read again, 2 failed (x; y). A database backup was taken first.',
      failed: true,
    });
    expect(rereadNotice('2026-02', []).text).toBe('Re-read Feb 2026: 0 statements read again. A database backup was taken first.');
    const unread = 'b.csv: 1 row not read, the first: 2026-02-03,Rent,-2500 (not a date)';
    expect(
      rereadNotice('2026-02', [{ account: 'x', summary: { ...summary(2, []).summary, notRead: [unread] } }]),
    ).toEqual({
      text: `Re-read Feb 2026: 2 statements read again, 1 with rows not read (${unread}). A database backup was taken first.`,
      failed: true,
    });
  });

  it('counts a statement read with problems as a problem of its month, not as read', () => {
    const rows = [
      row('2026-02', 'read'),
      row('2026-02', 'read', { problems: ['Not read: 2026-02-03 | Rent | 2500 (no amount found)'] }),
      row('2026-02', 'failed'),
    ];
    expect(wellRead(rows)).toBe(1);
    expect(readWithProblems(rows)).toBe(1);
    expect(chipsOf(statusCounts(rows), readWithProblems(rows)).map((c) => c.text)).toEqual([
      '1 failed',
      '1 read with problems',
    ]);
    expect(chipsOf(statusCounts([row('2026-02', 'missing')]), 2).map((c) => c.text)).toEqual([
      '2 read with problems',
      '1 missing',
    ]);
  });

  it('describes a removal from the stored rows of the month', () => {
    const removal = removalOf([
      row('2026-02', 'read', { statementId: 4, rows: 12, institution: 'Bank A' }),
      row('2026-02', 'missing', { institution: 'Bank C' }),
      row('2026-02', 'read', { statementId: 9, rows: 30, institution: 'Bank B' }),
      row('2026-02', 'read', { statementId: 11, rows: 1, institution: 'Bank A' }),
    ]);
    expect(removal).toEqual({ ids: [4, 9, 11], rows: 43, institutions: ['Bank A', 'Bank B'] });
    expect(removalText(removal)).toMatch(/^Takes 3 statements \(43 rows: Bank A, Bank B\) out of your data, with their/);
    expect(removalText(removalOf([row('2026-02', 'read', { statementId: 1, rows: 1 })]))).toMatch(
      /^Takes 1 statement \(1 rows: Bank A\)/,
    );
    expect(removedNotice('2026-02', 3, 43, 0)).toBe('Removed 3 statements of Feb 2026 (43 rows). A database backup was taken.');
    expect(removedNotice('2026-02', 1, 5, 1)).toBe(
      'Removed 1 statement of Feb 2026 (5 rows, 1 file deleted). A database backup was taken.',
    );
    expect(removedNotice('2026-02', 2, 6, 1, 1)).toBe(
      'Removed 2 statements of Feb 2026 (6 rows, 1 file deleted). A database backup was taken. ' +
        '1 file was kept because it lies outside the statements folders.',
    );
    expect(removedNotice('2026-02', 2, 6, 0, 2)).toMatch(/ 2 files were kept because they lie outside the statements folders\.$/);
  });
});

describe('adding statements', () => {
  const file = (fileName: string, save: ReceivedFile['save'], message: string | null = null): ReceivedFile => ({
    received: null,
    senderId: 's1',
    sender: 'a@bank.example',
    institution: 'Bank A',
    subject: '',
    fileName,
    path: null,
    save,
    message,
  });
  const result = (files: ReceivedFile[], parserLinked: boolean, parsed = 0, rows = 0, errors: string[] = []) =>
    ({
      files,
      parserLinked,
      summary: { parsed, alreadyParsed: 0, noParser: 0, rows, categorised: 0, networth: 0, errors, notRead: [] },
    }) as AddStatementsResult;

  it('counts two added and one problem when the middle file fails, keeping only it listed', () => {
    const paths = ['/h/a.pdf', '/h/b.txt', '/h/c.pdf'];
    const outcome = addOutcome(
      result([file('a.pdf', 'saved'), file('b.txt', 'failed', 'Not a PDF, CSV or Excel file'), file('c.pdf', 'saved')], true, 2, 8),
      paths,
      'Bank A',
      '2026-02',
    );
    expect(outcome).toEqual({
      text: '2 statements added to Bank A for Feb 2026, 2 read (8 rows). 1 problem, listed under Add statement.',
      problems: ['b.txt: Not a PDF, CSV or Excel file'],
      failedPaths: ['/h/b.txt'],
    });
  });

  it('says a file without a parser is only saved, and counts files already there and read errors', () => {
    expect(addOutcome(result([file('a.pdf', 'saved')], false), ['/a.pdf'], 'Bank A', '2026-03').text).toBe(
      '1 statement added to Bank A for Mar 2026, not read: no parser linked yet (Sources).',
    );
    const outcome = addOutcome(
      result([file('a.pdf', 'alreadySaved'), file('b.pdf', 'saved')], true, 0, 0, ['b.pdf: wrong statement file password']),
      ['/a.pdf', '/b.pdf'],
      'Bank A',
      '2026-03',
    );
    expect(outcome.text).toBe(
      '1 statement added to Bank A for Mar 2026, 1 already there, 0 read (0 rows). 1 problem, listed under Add statement.',
    );
    expect(outcome.failedPaths).toEqual([]);
  });

  it('counts a statement read with rows not read as a problem, naming the file', () => {
    const added = result([file('b.csv', 'saved')], true, 1, 2);
    const unread = 'b.csv: 1 row not read, the first: 2026-03-03,Rent,-2500 (not a date)';
    const outcome = addOutcome({ ...added, summary: { ...added.summary, notRead: [unread] } }, ['/b.csv'], 'Bank A', '2026-03');
    expect(outcome).toEqual({
      text: '1 statement added to Bank A for Mar 2026, 1 read (2 rows). 1 problem, listed under Add statement.',
      problems: [unread],
      failedPaths: [],
    });
  });

  it('names where a file already stored under another name is kept', () => {
    const stored = (fileName: string, path: string) => ({ ...file(fileName, 'alreadySaved'), path });
    const outcome = addOutcome(
      result(
        [stored('statement (1).pdf', '/S/Bank A/2026-03/Me - Bank A - statement.pdf'), stored('b.pdf', '/S/Bank A/2026-03/Me - Bank A - b.pdf')],
        true,
      ),
      ['/d/statement (1).pdf', '/d/b.pdf'],
      'Bank A',
      '2026-03',
    );
    expect(outcome.text).toBe(
      '0 statements added to Bank A for Mar 2026, 2 already there, 0 read (0 rows). ' +
        'statement (1).pdf is already stored as Me - Bank A - statement.pdf.',
    );
  });

  it('labels the add button by the parser and the file count', () => {
    const cases: [boolean, boolean, number, string][] = [
      [false, true, 0, 'Add and read'],
      [false, true, 1, 'Add and read 1 file'],
      [false, true, 3, 'Add and read 3 files'],
      [false, false, 3, 'Add'],
      [true, true, 3, 'Adding…'],
    ];
    for (const [adding, parser, files, label] of cases) expect(addButtonLabel(adding, parser, files)).toBe(label);
  });

  it('lists paths once each, in order, by their last component', () => {
    expect(appendPaths(['/a/x.pdf'], ['/a/y.pdf', '/a/x.pdf', '/b/y.pdf'])).toEqual(['/a/x.pdf', '/a/y.pdf', '/b/y.pdf']);
    expect(['/home/me/a.pdf', 'C:\\Users\\me\\b.csv', 'plain.xls'].map(baseName)).toEqual(['a.pdf', 'b.csv', 'plain.xls']);
  });
});

describe('month choices and a past period', () => {
  it('offers the current month and the 35 before it, newest first', () => {
    const months = monthChoices(NOW);
    expect(months).toHaveLength(36);
    expect(months.slice(0, 4)).toEqual(['2026-03', '2026-02', '2026-01', '2025-12']);
    expect(months[35]).toBe('2023-04');
  });

  it('refuses a From month later than To', () => {
    expect(periodButtonLabel('2026-01', '2026-03')).toBe('Sync Jan 2026 – Mar 2026');
    expect(periodButtonLabel('2026-03', '2026-03')).toBe('Sync Mar 2026 – Mar 2026');
    expect(periodButtonLabel('2026-03', '2025-12')).toBe('Sync ');
  });
});

describe('Read now and the removal of one file', () => {
  const csv = row('2026-02', 'arrived', { fileName: 'Personal - Bank A - statement.csv', path: '/s/x.csv', parser: 'bank-parser.yaml' });
  const summary = (parsed: number, errors: string[] = [], rows = 0) => ({
    account: 'Personal',
    summary: { parsed, alreadyParsed: 0, noParser: 0, rows, categorised: 0, networth: 0, errors, notRead: [] },
  });
  it.each([
    ['the run failed', null, 'database: locked', { text: 'database: locked', failed: true }],
    ['a read error', [summary(0, ['x.csv: no rows'])], '', { text: 'Could not read: x.csv: no rows', failed: true }],
    ['something was read', [summary(1, [], 42)], '', { text: 'Read 1 statement (42 rows).', failed: false }],
    [
      'the parser passed the file by',
      [summary(0)],
      '',
      {
        text: 'Nothing was read from statement.csv: the parser bank-parser.yaml does not read .csv files. Link another parser on Sources, or add the type to this one on Parsers.',
        failed: true,
      },
    ],
  ] as const)('%s', (_what, results, error, notice) => {
    expect(readNowNotice(csv, results, error)).toEqual(notice);
  });

  it('says whether the file went and whether a backup was taken', () => {
    expect(fileRemovedNotice(csv, 1, '/b/x.sqlite')).toBe('Removed statement.csv. A database backup was taken.');
    expect(fileRemovedNotice(csv, 1, '')).toBe('Removed statement.csv.');
    expect(fileRemovedNotice(csv, 0, '')).toBe('statement.csv was kept: it lies outside the statements folders.');
  });
});

describe('files that arrived and were never read', () => {
  const waiting = (month: string, name: string) =>
    row(month, 'arrived', { fileName: `Personal - Bank A - ${name}`, path: `/s/Bank A/${month}/${name}`, parser: 'bank-parser.yaml' });
  const summary = (parsed: number, errors: string[] = [], rows = 0) => ({
    account: 'Personal',
    summary: { parsed, alreadyParsed: 0, noParser: 0, rows, categorised: 0, networth: 0, errors, notRead: [] },
  });

  it.each([
    ['a file of a sender with a parser', waiting('2026-01', 'jan.pdf'), true],
    ['a file of a sender without one', row('2026-01', 'arrived', { path: '/s/x.pdf', note: 'no parser linked' }), false],
    ['a file that failed to read', row('2026-01', 'failed', { path: '/s/x.pdf', parser: 'bank-parser.yaml' }), false],
    ['a read file', row('2026-01', 'read', { path: '/s/x.pdf', parser: 'bank-parser.yaml', statementId: 1 }), false],
    ['a missing month', row('2026-01', 'missing', { parser: 'bank-parser.yaml' }), false],
  ] as const)('%s is waiting: %s', (_what, r, expected) => {
    expect(isWaitingFile(r)).toBe(expected);
  });

  it('names them in the title and reads each month once, newest first', () => {
    expect(waitingTitle(1)).toBe('1 statement arrived and was never read');
    expect(waitingTitle(2)).toBe('2 statements arrived and were never read');
    expect(monthsOf([waiting('2026-02', 'a.pdf'), waiting('2026-01', 'b.pdf'), waiting('2026-01', 'c.pdf')])).toEqual([
      '2026-02',
      '2026-01',
    ]);
  });

  const two = [waiting('2026-02', 'feb.csv'), waiting('2026-01', 'jan.csv')];
  it.each([
    ['one file, as its own row tells', two.slice(1), [summary(0)], '', {
      text: 'Nothing was read from jan.csv: the parser bank-parser.yaml does not read .csv files. Link another parser on Sources, or add the type to this one on Parsers.',
      failed: true,
    }],
    ['all read', two, [summary(2, [], 1)], '', { text: 'Read 2 statements (1 row).', failed: false }],
    ['the run failed', two, null, 'database: locked', { text: 'database: locked', failed: true }],
    ['a read error', two, [summary(1, ['feb.csv: no rows'])], '', { text: 'Could not read: feb.csv: no rows', failed: true }],
    ['nothing read', two, [summary(0)], '', {
      text: "Nothing was read from these 2 files. Read now on a file's own row, under its month, says why.",
      failed: true,
    }],
  ] as const)('tells after Read now: %s', (_what, rows, results, error, notice) => {
    expect(waitingReadNotice(rows, results, error)).toEqual(notice);
  });
});
