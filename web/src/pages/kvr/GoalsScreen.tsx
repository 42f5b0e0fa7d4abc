// The goals screen, its goal cards and the dashboard's goals card.
import { COLOURS, compactAmount, deadlineText, toneText } from './amountTexts';
import { deleteGoal } from './edits';
import { goalProgress, goalsForMonth, isActive, linkedCounts, linkedEntries, overallShare } from './goals';
import { ChartCard, EmptyState, FloatingAddButton, ProgressBar, type ListSheetSpec } from './KvrControls';
import type { Goal, NwEntry } from './model';
import type { ScreenContext } from './screenContext';

const pct = (share: number) => Math.round(share * 100);

export function goalDeleteQuestion(goal: Goal, linked: number): string {
  const q = `Delete the goal "${goal.name}" (target ${compactAmount(goal.target)})?`;
  if (linked === 0) return q;
  return `${q}\n\n${linked} net worth entr${linked === 1 ? 'y is' : 'ies are'} linked to it: the entries stay, only the link is cleared.`;
}

export function GoalsScreen({ ctx }: { ctx: ScreenContext }) {
  const { data, months, monthIdx } = ctx;
  const monthEntries = data.nwItems.filter((e) => e.monthYear === months[monthIdx]);
  const goals = goalsForMonth(data.goals, monthEntries);
  const counts = linkedCounts(goals, monthEntries);
  const overall = overallShare(goals);
  const active = goals.map((g, i) => ({ g, i })).filter(({ g }) => isActive(g));
  const done = goals.map((g, i) => ({ g, i })).filter(({ g }) => !isActive(g));
  const card = ({ g, i }: { g: Goal; i: number }) => (
    <GoalCard key={g.src ?? `new-${i}`} goal={g} stored={data.goals[i]} linked={(counts.get(i) ?? 0) > 0} ctx={ctx} />
  );
  return (
    <div className="kvr-column narrow">
      <section className="card kvr-card kvr-overall">
        <div className="kvr-grow">
          <div className="kvr-card-head">
            <h2>OVERALL PROGRESS</h2>
            <span className="kvr-big-pct">{pct(overall.share)}%</span>
          </div>
          <div className="mono muted">{`${compactAmount(overall.current)} / ${compactAmount(overall.target)}`}</div>
          <ProgressBar value={overall.share} height={10} color={COLOURS.accent} />
        </div>
        <div className="kvr-count">
          <span style={{ color: COLOURS.blue }}>{goals.length}</span>
          <small>GOALS</small>
        </div>
      </section>
      {goals.length === 0 ? (
        <EmptyState text="No goals yet." />
      ) : (
        <>
          {active.length === 0 ? <EmptyState text="No active goals" /> : active.map(card)}
          {done.length > 0 && (
            <>
              <div className="kvr-section">{`✓ Completed · ${done.length}`}</div>
              {done.map(card)}
            </>
          )}
        </>
      )}
      <FloatingAddButton label="Add Goal" onClick={() => ctx.openForm({ k: 'goal' })} />
    </div>
  );
}

export function GoalCard({ goal, stored, linked, ctx }: { goal: Goal; stored: Goal; linked: boolean; ctx: ScreenContext }) {
  const p = pct(goalProgress(goal));
  const deadline = deadlineText(goal.deadline, new Date());
  const left = goal.target - goal.current;
  const onDelete = () => {
    const n = ctx.data.nwItems.filter((e) => linkedEntries(goal, [e]).length > 0).length;
    void ctx.remove(goalDeleteQuestion(stored, n), (d) => deleteGoal(d, stored));
  };
  return (
    <section className="card kvr-card kvr-goal" style={{ borderLeft: `4px solid ${goal.color}` }}>
      <div className="kvr-row-line">
        <div className="kvr-grow kvr-clip">
          <div className="kvr-row-title">{goal.name}</div>
          {(linked || deadline) && (
            <div className="kvr-tags">
              {linked && <span className="kvr-tag">Auto</span>}
              {deadline && <span style={p >= 100 ? toneText(COLOURS.green) : undefined} className={p >= 100 ? 'kvr-tone' : 'muted'}>{deadline}</span>}
            </div>
          )}
        </div>
        <div className="kvr-right">
          <div className="kvr-goal-pct kvr-tone" style={toneText(goal.color)}>
            {p}%
          </div>
          <div className="mono small muted">{`${compactAmount(goal.current)} / ${compactAmount(goal.target)}`}</div>
        </div>
      </div>
      <ProgressBar value={goalProgress(goal)} height={8} color={goal.color} />
      {goal.description && <p className="muted">{goal.description}</p>}
      <div className="kvr-row-line">
        <span className="kvr-grow">{left > 0 ? `${compactAmount(left)} to go` : '🎉 Goal reached!'}</span>
        <button
          type="button"
          className="button small kvr-tone"
          style={{ borderColor: goal.color, ...toneText(goal.color) }}
          onClick={() => ctx.openForm({ k: 'goal', existing: stored })}
        >
          Edit
        </button>
        <button type="button" className="button small danger" onClick={onDelete}>
          Delete
        </button>
      </div>
    </section>
  );
}

export function GoalsCard(props: {
  goals: Goal[];
  monthEntries: NwEntry[];
  openSheet: (sheet: ListSheetSpec) => void;
  onAdd: () => void;
}) {
  const active = props.goals.filter(isActive);
  const overall = overallShare(active);
  return (
    <ChartCard title="Goals" onAdd={props.onAdd} className="kvr-goals-card">
      {active.length === 0 ? (
        <EmptyState text="No active goals" />
      ) : (
        <>
          <div className="kvr-row-line">
            <div className="kvr-grow">
              <div>
                <b>{`${pct(overall.share)}% overall`}</b>{' '}
                <span className="mono muted">{`${compactAmount(overall.current)} / ${compactAmount(overall.target)}`}</span>
              </div>
              <ProgressBar value={overall.share} height={6} color={COLOURS.accent} />
            </div>
            <div className="kvr-count">
              <span style={{ color: COLOURS.blue }}>{active.length}</span>
              <small>GOALS</small>
            </div>
          </div>
          <hr className="kvr-rule-line" />
          <div className="kvr-goal-grid">
            {active.map((g, i) => {
              const p = pct(goalProgress(g));
              const deadline = deadlineText(g.deadline, new Date());
              return (
                <button
                  key={g.src ?? `new-${i}`}
                  type="button"
                  className="kvr-goal-tile"
                  style={{ borderLeftColor: g.color }}
                  onClick={() =>
                    props.openSheet({
                      title: g.name,
                      items: linkedEntries(g, props.monthEntries),
                      color: g.color,
                      empty: 'No assets linked to this goal yet',
                    })
                  }
                >
                  <span className="kvr-row-line">
                    <span className="kvr-grow kvr-ellipsis kvr-row-title">{g.name}</span>
                    <span className="kvr-tone" style={toneText(g.color)}>{p}%</span>
                  </span>
                  <ProgressBar value={goalProgress(g)} height={5} color={g.color} />
                  <span className="kvr-row-line small">
                    <span className="kvr-grow mono muted">{`${compactAmount(g.current)} / ${compactAmount(g.target)}`}</span>
                    {deadline && <span style={p >= 100 ? toneText(COLOURS.green) : undefined} className={p >= 100 ? 'kvr-tone' : 'muted'}>{deadline}</span>}
                  </span>
                </button>
              );
            })}
          </div>
        </>
      )}
    </ChartCard>
  );
}
