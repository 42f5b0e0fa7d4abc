import { Card, PlainTable } from '../../frame/controls';
import { useNavigate } from '../../frame/navigation';
import { pageLabel, type PageId } from '../../frame/pages';

const PROBLEMS: [string, string, string, PageId][] = [
  [
    'No statements found',
    "The sender address or subject filter doesn't match, or Gmail archived the mails.",
    "Check the institution's sender and filter; on Gmail use [Gmail]/All Mail.",
    'sources',
  ],
  ["A statement won't open", 'The PDF password is missing or wrong.', 'Save the right file password on the institution.', 'sources'],
  [
    'A statement reads 0 rows',
    'The bank changed its layout, or the parser is for another bank.',
    'Open the parser, test it with that statement, Improve with AI.',
    'parsers',
  ],
  [
    'A statement arrived but was never read',
    'No parser is linked to its institution, or its parser does not read that type of file.',
    'Link a parser to the institution, or add the file type to its parser; then Statements → Read now.',
    'statements',
  ],
  [
    'A statement shows Replaced',
    'The bank sent a later copy of the same statement; that copy is read in its place.',
    'Nothing to do: its rows come from the later copy. Open both files to compare them.',
    'statements',
  ],
  [
    'Some rows of a statement were not read',
    "The parser met lines it does not expect, often after the bank changed its layout.",
    'Statements → that statement → Open parser: test it with the file, mend the parser, then Re-read.',
    'parsers',
  ],
  [
    'A row has the wrong category',
    'No rule matches it, or the wrong rule matches first.',
    'Data → row → Change category: the AI updates your rules.',
    'data',
  ],
  [
    'Emergency fund shows 0',
    'No tag marks an account as the emergency fund.',
    'Rules → Tags: add isEmergencyFund: true for that account.',
    'rules',
  ],
  [
    'I removed a month by mistake',
    'Its statements were taken out of the data (the files stay unless you chose to delete them).',
    'Statements → that month → Fetch again or Re-read; or restore the database backup.',
    'statements',
  ],
  [
    'Will exporting twice duplicate data?',
    'No: exported rows keep fixed ids and are updated.',
    'Export as often as you like.',
    'export',
  ],
];

export function ProblemsTab() {
  const navigate = useNavigate();
  return (
    <Card>
      <PlainTable head={['What you see', 'Usually because', 'What to do', '']}>
        {PROBLEMS.map(([see, because, todo, page]) => (
          <tr key={see}>
            <td>{see}</td>
            <td className="muted">{because}</td>
            <td>{todo}</td>
            <td>
              <button type="button" className="button small" onClick={() => navigate(page)}>
                {pageLabel(page)}
              </button>
            </td>
          </tr>
        ))}
      </PlainTable>
    </Card>
  );
}
