// The selected month at a glance: net worth, savings, breakdowns, asset
// allocation against the plan, goals and the emergency fund.
import { useState, type ReactNode } from 'react';
import { COLOURS, compactAmount, tint, toneText } from './amountTexts';
import { BarList, DonutChart, Legend, LineChart } from './Charts';
import {
  categoryBreakdown,
  checkPlanned,
  emergencyFund,
  historySeries,
  monthSums,
  plannedStartTexts,
  plannedSum,
  plannedValue,
  sumsToHundred,
  type BreakdownItem,
} from './dashboard';
import { savePlanned } from './edits';
import { goalsForMonth } from './goals';
import { GoalsCard } from './GoalsScreen';
import { AddButton, ChartCard, EmptyState, MonthStepper, PencilIcon, ProgressBar, type ListSheetSpec } from './KvrControls';
import type { KvrData, NwEntry } from './model';
import type { ScreenContext } from './screenContext';

const signColour = (v: number) => (v >= 0 ? COLOURS.green : COLOURS.red);

export function DashboardScreen({ ctx }: { ctx: ScreenContext }) {
  const { data, months, monthIdx } = ctx;
  const month = months[monthIdx];
  const sums = monthSums(data, month);
  const oldestFirst = [...months].reverse();
  const history = historySeries(data, oldestFirst);
  const monthNw = data.nwItems.filter((e) => e.monthYear === month);
  const assets = categoryBreakdown(monthNw.filter((e) => e.type === 'Asset'), 0);
  const liabilities = categoryBreakdown(monthNw.filter((e) => e.type === 'Liability'), 6);
  const income = categoryBreakdown(data.incItems.filter((e) => e.monthYear === month), 0);
  const expenses = categoryBreakdown(data.expItems.filter((e) => e.monthYear === month), 4);
  const entry = (kind: 'networth' | 'income' | 'expense') => () =>
    ctx.openForm({ k: 'entry', kind, initial: { monthYear: month } });

  return (
    <div className="kvr-column wide kvr-dashboard">
      <div className="kvr-row-line">
        <span className="kvr-grow" />
        <MonthStepper months={months} monthIdx={monthIdx} setMonthIdx={ctx.setMonthIdx} />
      </div>

      <SplitCard
        title="Net Worth"
        actions={<AddButton label="Add net worth entry" onClick={entry('networth')} />}
        value={sums.netWorth}
        rows={[
          { label: 'Assets', value: sums.assets },
          { label: 'Liabilities', value: sums.liabilities },
        ]}
      >
        <LineChart series={[history.netWorth]} months={oldestFirst} />
      </SplitCard>

      <div className="kvr-pair-cards">
        <AssetAllocationCard
          cats={assets}
          total={sums.assets}
          planned={data.assetPlannedPct}
          onSave={(pct) => ctx.apply(savePlanned(data, pct))}
          onTap={(category) => ctx.go('networth', { screen: 'networth', type: 'Asset', category })}
        />
        <BreakdownCard
          title="Liability Breakdown"
          center="Liabilities"
          empty="No liabilities recorded"
          cats={liabilities}
          total={sums.liabilities}
          onTap={(category) => ctx.go('networth', { screen: 'networth', type: 'Liability', category })}
        />
      </div>

      <SplitCard
        title="Savings"
        actions={
          <>
            <AddButton label="Add income" onClick={entry('income')} />
            <AddButton label="Add expense" sign="−" onClick={entry('expense')} />
          </>
        }
        value={sums.savings}
        rows={[
          { label: 'Income', value: sums.income, go: () => ctx.go('income') },
          { label: 'Expenses', value: sums.expenses, go: () => ctx.go('expense') },
        ]}
      >
        <Legend series={[history.income, history.expenses]} />
        <LineChart series={[history.income, history.expenses]} months={oldestFirst} aspectRatio={360 / 135} />
      </SplitCard>

      <div className="kvr-pair-cards">
        <BreakdownCard
          title="Income Breakdown"
          center="Income"
          empty="No data recorded"
          cats={income}
          total={sums.income}
          onAdd={entry('income')}
          onTap={(category) => ctx.go('income', { screen: 'income', category })}
        />
        <BreakdownCard
          title="Expense Breakdown"
          center="Expense"
          empty="No data recorded"
          cats={expenses}
          total={sums.expenses}
          onAdd={entry('expense')}
          onTap={(category) => ctx.go('expense', { screen: 'expense', category })}
        />
      </div>

      <GoalsCard
        goals={goalsForMonth(data.goals, monthNw)}
        monthEntries={monthNw}
        openSheet={ctx.openSheet}
        onAdd={() => ctx.openForm({ k: 'goal' })}
      />
      <EmergencyFundCard data={data} months={months} monthEntries={monthNw} openSheet={ctx.openSheet} />
    </div>
  );
}

// A large figure over its parts on the left, a chart on the right.
function SplitCard(props: {
  title: string;
  actions: ReactNode;
  value: number;
  rows: { label: string; value: number; go?: () => void }[];
  children: ReactNode;
}) {
  return (
    <section className="card kvr-card">
      <div className="kvr-card-head">
        <h2>{props.title.toUpperCase()}</h2>
        <div className="kvr-card-actions">{props.actions}</div>
      </div>
      <div className="kvr-split">
        <div className="kvr-split-left">
          <div className="kvr-big mono" style={{ color: signColour(props.value) }}>
            {compactAmount(props.value)}
          </div>
          <hr className="kvr-rule-line" />
          {props.rows.map((r) => {
            const parts = (
              <>
                <span>{r.label}</span>
                <span className="mono">{compactAmount(r.value)}</span>
              </>
            );
            return r.go ? (
              <button key={r.label} type="button" className="kvr-sum-row link" onClick={r.go}>
                {parts}
              </button>
            ) : (
              <div key={r.label} className="kvr-sum-row">
                {parts}
              </div>
            );
          })}
        </div>
        <div className="kvr-split-right">{props.children}</div>
      </div>
    </section>
  );
}

export function BreakdownCard(props: {
  title: string;
  center: string;
  empty: string;
  cats: BreakdownItem[];
  total: number;
  onAdd?: () => void;
  onTap: (category: string) => void;
}) {
  const [hovered, setHovered] = useState<number | null>(null);
  return (
    <ChartCard title={props.title} onAdd={props.onAdd}>
      {props.cats.length === 0 ? (
        <EmptyState text={props.empty} />
      ) : (
        <>
          <div className="kvr-donut-row">
            <DonutChart data={props.cats} size={160} centerTitle={props.center} centerValue={compactAmount(props.total)} hovered={hovered} onHover={setHovered} />
          </div>
          <BarList data={props.cats} hovered={hovered} onHover={setHovered} onLabelTap={props.onTap} />
        </>
      )}
    </ChartCard>
  );
}

export function AssetAllocationCard(props: {
  cats: BreakdownItem[];
  total: number;
  planned: Record<string, number>;
  onSave: (pct: Record<string, number>) => Promise<boolean>;
  onTap: (category: string) => void;
}) {
  const { cats, total, planned } = props;
  const [hovered, setHovered] = useState<number | null>(null);
  const [texts, setTexts] = useState<Record<string, string> | null>(null);
  const [marked, setMarked] = useState<string[]>([]);
  const [message, setMessage] = useState('');
  const [saving, setSaving] = useState(false);
  const editing = texts !== null;

  const stop = () => {
    setTexts(null);
    setMarked([]);
    setMessage('');
  };
  const save = async () => {
    if (!texts || saving) return;
    const checked = checkPlanned(
      cats.map((c) => c.label),
      texts,
    );
    if (!checked.ok) {
      setMarked(checked.marked);
      setMessage(checked.message);
      return;
    }
    setMarked([]);
    setMessage('');
    setSaving(true);
    const ok = await props.onSave(checked.pct).finally(() => setSaving(false));
    if (ok) stop();
  };

  const sum = texts ? plannedSum(texts) : 0;
  return (
    <ChartCard title="Asset Allocation">
      {cats.length === 0 ? (
        <EmptyState text="No assets recorded" />
      ) : (
        <>
          <div className="kvr-donut-row">
            <DonutChart data={cats} size={160} centerTitle="Assets" centerValue={compactAmount(total)} hovered={hovered} onHover={setHovered} />
          </div>
          <BarList
            data={cats}
            hovered={hovered}
            onHover={setHovered}
            onLabelTap={editing ? undefined : props.onTap}
            plannedHead={
              editing ? null : (
                <button
                  type="button"
                  className="kvr-icon-button"
                  title="Edit planned %"
                  aria-label="Edit planned %"
                  onClick={() => setTexts(plannedStartTexts(cats, total, planned))}
                >
                  <PencilIcon />
                </button>
              )
            }
            planned={(label) => {
              if (!texts) {
                const c = cats.find((x) => x.label === label)!;
                return `${Math.round(plannedValue(label, c.value, total, planned))}%`;
              }
              return (
                <input
                  className={marked.includes(label) ? 'kvr-input kvr-pct invalid' : 'kvr-input kvr-pct'}
                  inputMode="decimal"
                  aria-label={`Planned % for ${label}`}
                  aria-invalid={marked.includes(label)}
                  value={texts[label] ?? ''}
                  onClick={(e) => e.stopPropagation()}
                  onChange={(e) => {
                    setTexts({ ...texts, [label]: e.target.value });
                    setMarked(marked.filter((m) => m !== label));
                    setMessage('');
                  }}
                />
              );
            }}
          />
          {editing && (
            <div className="kvr-planned-foot">
              <span className="kvr-grow">
                {'Total: '}
                <b className="kvr-tone" style={toneText(sumsToHundred(sum) ? COLOURS.green : COLOURS.red)}>{`${Math.round(sum)}%`}</b>
              </span>
              <button type="button" className="button small" onClick={stop}>
                Cancel
              </button>
              <button type="button" className="button small primary" disabled={saving} onClick={() => void save()}>
                Save
              </button>
            </div>
          )}
          {message && (
            <p className="kvr-field-error" role="alert">
              {message}
            </p>
          )}
        </>
      )}
    </ChartCard>
  );
}

export function EmergencyFundCard(props: {
  data: KvrData;
  months: string[];
  monthEntries: NwEntry[];
  openSheet: (sheet: ListSheetSpec) => void;
}) {
  const fund = emergencyFund(props.data, props.months, props.monthEntries);
  const left = fund.target - fund.held;
  const months = props.data.efTargetMonths;
  return (
    <button
      type="button"
      className="card kvr-card kvr-ef"
      style={{ borderLeft: `4px solid ${fund.color}` }}
      onClick={() =>
        props.openSheet({
          title: 'Emergency Fund Assets',
          items: props.monthEntries.filter((e) => e.isEmergencyFund),
          color: fund.color,
          empty: 'No assets linked yet',
        })
      }
    >
      <span className="kvr-grow kvr-ef-body">
        <span className="kvr-row-title">Emergency Fund</span>
        {fund.held === 0 ? (
          <span className="muted kvr-ef-held">—</span>
        ) : (
          <span className="mono kvr-ef-held">{compactAmount(fund.held)}</span>
        )}
        {fund.held > 0 && fund.target > 0 && (
          <>
            <ProgressBar value={fund.progress} height={4} color={fund.color} />
            <span className="kvr-row-line small">
              <span className="kvr-grow muted">
                {left > 0 ? `${compactAmount(left)} left for ${months}m target` : 'Target reached'}
              </span>
              <span className="kvr-pill kvr-tone" style={{ background: tint(fund.color, 26), ...toneText(fund.color) }}>
                {`${Math.round(fund.progress * 100)}%`}
              </span>
            </span>
          </>
        )}
      </span>
      <span aria-hidden="true" className="kvr-chevron">
        ›
      </span>
    </button>
  );
}
