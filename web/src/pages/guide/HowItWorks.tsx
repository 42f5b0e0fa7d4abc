import { Fragment } from 'react';
import { Card, PlainTable } from '../../frame/controls';
import type { PageId } from '../../frame/pages';
import { PageLink } from './PageLink';
import { SetupChecklist } from './SetupChecklist';

const STAGES: { title: string; text: string; page: PageId; when: string }[] = [
  {
    title: 'Collect',
    text: 'Statement emails are found in your mailboxes (read-only) and their PDF, CSV or Excel files saved.',
    page: 'statements',
    when: 'Automatic (Sync)',
  },
  {
    title: 'Read',
    text: "Each bank's parser turns its statement into rows: transactions and account balances.",
    page: 'parsers',
    when: 'Automatic (Sync)',
  },
  {
    title: 'Classify',
    text: 'Your rules give every row a kind, type and category; tags add emergency fund, goal and account.',
    page: 'rules',
    when: 'Automatic (Sync)',
  },
  {
    title: 'Export',
    text: 'Check the rows, then send them to Kavero. Your own KVR entries are kept.',
    page: 'export',
    when: 'You press it',
  },
];

const WHERE: [string, string, PageId][] = [
  ['Fix a wrong category', 'Data → row → Change category (asks the AI to update your rules)', 'data'],
  ['Handle a bank that changed its PDF layout', 'Parsers → Improve with AI', 'parsers'],
  ['Add a new bank or card', 'Sources → + Add institution', 'sources'],
  ['Get a ready-made parser for my bank', 'Sources → add or edit the bank → Find a plugin in the library', 'sources'],
  ['Share my parser with others', 'Parsers → Share…', 'parsers'],
  ['Add a statement I downloaded myself (net banking, an old one)', 'Statements → Add statement…', 'statements'],
  ['Set emergency fund, goal or account', 'Rules → Tags', 'rules'],
  ['Add an amount that never arrives by email (chit fund, cash rent…)', 'Sources → Manual items', 'sources'],
  [
    "See or edit Kavero's data without opening it (goal targets, accounts, entries)",
    'KVR (Dashboard, Net Worth, Income, Expenses, Goals, Accounts, Auto Transfers)',
    'kvr',
  ],
  ['Remove a wrong month', 'Statements → ⋯ → Remove month', 'statements'],
  ['Back up or move to another computer', 'Settings → Backup & restore', 'settings'],
];

const WORDS: [string, string][] = [
  ['Statement', 'A PDF, CSV or Excel file a bank emails you.'],
  ['Source', 'An email account and the bank senders watched in it.'],
  ['Parser', "A YAML file that reads one bank's statements into rows."],
  ['Balance row', "An account's balance on a statement (savings, FD, PPF, card dues), not a transaction."],
  ['Rule', "Decides a row's kind, type, category and short description."],
  ['Tag', 'Adds emergency fund, goal or account to assets and liabilities.'],
  ['Manual item', 'An amount you define once (start, monthly increment) that gets a row every month.'],
];

export function HowItWorks() {
  return (
    <>
      <div className="stages">
        {STAGES.map((stage, i) => (
          <Fragment key={stage.title}>
            {i > 0 && (
              <span className="stage-arrow" aria-hidden="true">
                →
              </span>
            )}
            <Card className="stage">
              <div className="stage-number">{i + 1}</div>
              <h2>{stage.title}</h2>
              <p>{stage.text}</p>
              <p className="muted small">
                Page: <PageLink page={stage.page} /> · {stage.when}
              </p>
            </Card>
          </Fragment>
        ))}
      </div>
      <div className="grid-2">
        <Card title="Every month · about 2 minutes">
          <ol className="steps">
            <li>
              Open the app (it syncs at start-up if you turned that on in <PageLink page="settings" />
              ), or press Sync now.
            </li>
            <li>
              Look at <PageLink page="statements" />: every bank should show Read for the month.
            </li>
            <li>
              Check <PageLink page="data" />: totals and categories look right.
            </li>
            <li>
              <PageLink page="export" /> to Kavero, then reopen KVR on your devices.
            </li>
          </ol>
        </Card>
        <SetupChecklist />
      </div>
      <Card title="Where do I…">
        <PlainTable head={['I want to…', 'Go to']}>
          {WHERE.map(([want, path, page]) => (
            <tr key={want}>
              <td>{want}</td>
              <td>
                <PageLink page={page}>{path}</PageLink>
              </td>
            </tr>
          ))}
        </PlainTable>
      </Card>
      <div className="grid-2">
        <Card title="Words used in the app">
          <dl className="glossary">
            {WORDS.map(([term, meaning]) => (
              <Fragment key={term}>
                <dt>{term}</dt>
                <dd>{meaning}</dd>
              </Fragment>
            ))}
          </dl>
        </Card>
        <Card title="You can't easily break it">
          <ul className="bullets">
            <li>Mailboxes are opened read-only: nothing is marked read, moved or deleted.</li>
            <li>The database is backed up before bulk changes (removing months, re-applying rules).</li>
            <li>A statement that reads 0 rows never wipes rows already stored.</li>
            <li>Export backs up Kavero's files first and never duplicates rows.</li>
          </ul>
        </Card>
      </div>
    </>
  );
}
