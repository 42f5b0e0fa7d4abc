import { PageHeader, Tabs } from '../../frame/controls';
import { oneOf, useRemembered } from '../../frame/prefs';
import { SyncNowButton } from '../../frame/SyncNowButton';
import { SyncProgress } from '../../frame/SyncProgress';
import { HowItWorks } from './HowItWorks';
import { ProblemsTab } from './ProblemsTab';
import { RulesTab } from './RulesTab';
import { SetupTab } from './SetupTab';

const TABS = [
  { id: 'how', text: 'How it works' },
  { id: 'rules', text: 'What rules can do' },
  { id: 'setup', text: 'First-time setup' },
  { id: 'problems', text: 'Fixing problems' },
] as const;

type GuideTab = (typeof TABS)[number]['id'];

const isGuideTab = oneOf<GuideTab>(TABS.map((t) => t.id));

export function GuidePage() {
  const [tab, setTab] = useRemembered<GuideTab>('guide.tab', 'how', isGuideTab);
  return (
    <>
      <PageHeader
        eyebrow="Guide"
        title="How Kavero Zederarevo works"
        subtitle="Statements arrive by email; the app reads and classifies them; you check the data and send it to Kavero."
        actions={<SyncNowButton large />}
      />
      <SyncProgress />
      <Tabs label="Guide" tabs={TABS} value={tab} onChange={setTab}>
        {tab === 'how' && <HowItWorks />}
        {tab === 'rules' && <RulesTab />}
        {tab === 'setup' && <SetupTab />}
        {tab === 'problems' && <ProblemsTab />}
      </Tabs>
    </>
  );
}
