import type { ReactNode } from 'react';
import { Card } from '../../frame/controls';
import { useNavigate } from '../../frame/navigation';
import type { PageId } from '../../frame/pages';
import { PageLink } from './PageLink';

const STEPS: { title: string; bullets: ReactNode[]; page: PageId }[] = [
  {
    title: 'Connect an email account',
    bullets: [
      "Pick the provider and follow its steps: an app password for most (your normal password won't work), Sign in with Microsoft for Outlook.",
      'Press Test connection.',
      <>
        For Gmail, set the mailbox to <code>[Gmail]/All Mail</code> so archived statements are found too.
      </>,
    ],
    page: 'sources',
  },
  {
    title: 'Add each bank or card',
    bullets: [
      "Add the sender's address (or @domain) the statements come from.",
      'Add a subject filter if the bank sends other mail from the same address.',
      'Save the statement file password if the PDFs are locked.',
    ],
    page: 'sources',
  },
  {
    title: 'Give each bank a parser',
    bullets: [
      'Create one with AI from a sample statement, check the parsed rows in the preview, save.',
      'Link the parser to the bank (Sources → the bank → Parser).',
    ],
    page: 'parsers',
  },
  {
    title: 'Write your rules',
    bullets: [
      'Create them with AI from your stored rows; check the preview before saving.',
      'Add tags for the emergency fund, goals and accounts.',
    ],
    page: 'rules',
  },
  {
    title: 'Point to Kavero',
    bullets: [
      "Choose KVR's data folder on the Export page.",
      'Use Statements → Sync a past period… to bring in older months.',
      'Export, then open Kavero.',
    ],
    page: 'export',
  },
];

export function SetupTab() {
  const navigate = useNavigate();
  return (
    <>
      {STEPS.map((step, i) => (
        <Card key={step.title} className="setup-step">
          <div className="stage-number">{i + 1}</div>
          <div className="setup-step-body">
            <h2>{step.title}</h2>
            <ul className="bullets">
              {step.bullets.map((bullet, b) => (
                <li key={b}>{bullet}</li>
              ))}
            </ul>
            <p className="muted small">
              Where: <PageLink page={step.page} />
            </p>
          </div>
          <button type="button" className="button" onClick={() => navigate(step.page)}>
            Go there
          </button>
        </Card>
      ))}
    </>
  );
}
