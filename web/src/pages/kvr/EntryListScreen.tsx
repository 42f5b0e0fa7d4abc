// One month of a net-worth, income or expense table, with totals by type,
// filters, and the selected entry's actions.
import { useState } from 'react';
import { COLOURS, compactAmount, tint, TYPE_COLOURS } from './amountTexts';
import { deleteFlowEntry, deleteNwEntry, entriesOf, type EntryKind } from './edits';
import {
  KIND_LABEL,
  KIND_TYPES,
  entryDeleteQuestion, filterEntries, goalChips, shownGoal, typeTotals, type EntryFilters } from './entryList';
import { CategoryBadge, EmptyState, EntryActions, FilterChip, FloatingAddButton, MonthStepper, rowKeys } from './KvrControls';
import { CopyIcon } from './kvrIcons';
import type { FlowEntry, NwEntry } from './model';
import type { PendingFilter, ScreenContext } from './screenContext';

const typeColour = (t: string) => TYPE_COLOURS[t] ?? COLOURS.blue;
const toggle = <T,>(list: T[], v: T): T[] => (list.includes(v) ? list.filter((x) => x !== v) : [...list, v]);

export function EntryListScreen({ ctx, kind, pending }: { ctx: ScreenContext; kind: EntryKind; pending?: PendingFilter }) {
  const { data, months, monthIdx } = ctx;
  const month = months[monthIdx];
  const list = entriesOf(data, kind);
  const monthEntries = list.filter((e) => e.monthYear === month);
  const [filters, setFilters] = useState<EntryFilters>({
    types: pending?.type ? [pending.type] : [],
    categories: pending ? [pending.category] : [],
    emergency: false,
    goalIds: [],
  });
  // Rows are told apart by their place in the file, not by id.
  const [selected, setSelected] = useState<number | null>(null);
  const categories = [...new Set(list.map((e) => e.category).filter((c) => c !== ''))].sort();
  const shown = filterEntries(monthEntries, filters, data.goals);
  const chips = kind === 'networth' ? goalChips(data.goals, monthEntries as NwEntry[]) : [];
  const total = shown.reduce((a, e) => a + e.amount, 0);

  const onDelete = (e: NwEntry | FlowEntry) => {
    void ctx.remove(entryDeleteQuestion(kind, e), (d) =>
      kind === 'networth' ? deleteNwEntry(d, e as NwEntry) : deleteFlowEntry(d, kind, e as FlowEntry),
    );
  };

  return (
    <div className="kvr-column">
      <div className="kvr-row-line">
        <button type="button" className="button" onClick={() => ctx.openForm({ k: 'copy', kind })}>
          <CopyIcon /> Copy Month
        </button>
        <span className="kvr-grow" />
        <MonthStepper months={months} monthIdx={monthIdx} setMonthIdx={ctx.setMonthIdx} />
      </div>
      {monthEntries.length > 0 && (
        <div className="kvr-type-strip">
          {typeTotals(monthEntries).map(({ type, total: sum }) => (
            <div key={type} className="kvr-type-total">
              <span className="kvr-swatch-small" style={{ background: typeColour(type) }} />
              <span className="muted">{type}</span>
              <span className="mono">{compactAmount(sum)}</span>
            </div>
          ))}
        </div>
      )}
      <div className="kvr-filters" role="group" aria-label="Filter">
        <span className="kvr-section">FILTER</span>
        {KIND_TYPES[kind].map((t) => (
          <FilterChip key={t} label={t} color={typeColour(t)} on={filters.types.includes(t)} onToggle={() => setFilters({ ...filters, types: toggle(filters.types, t) })} />
        ))}
        {categories.length > 0 && <span className="kvr-chip-separator" aria-hidden="true" />}
        {categories.map((c) => (
          <FilterChip
            key={c}
            label={c}
            color={COLOURS.blue}
            on={filters.categories.includes(c)}
            onToggle={() => setFilters({ ...filters, categories: toggle(filters.categories, c) })}
          />
        ))}
        {(filters.types.length > 0 || filters.categories.length > 0) && (
          <button type="button" className="link-button kvr-clear" onClick={() => setFilters({ ...filters, types: [], categories: [] })}>
            Clear all
          </button>
        )}
      </div>
      {kind === 'networth' && (
        <div className="kvr-filters" role="group" aria-label="Tags">
          <span className="kvr-section">TAGS</span>
          <FilterChip label="Emergency Fund" color={COLOURS.green} on={filters.emergency} onToggle={() => setFilters({ ...filters, emergency: !filters.emergency })} />
          {chips.length > 0 && <span className="kvr-chip-separator" aria-hidden="true" />}
          {chips.map((g, i) => (
            <FilterChip
              key={i}
              label={g.name}
              color={g.color}
              on={filters.goalIds.includes(g.id)}
              onToggle={() => setFilters({ ...filters, goalIds: toggle(filters.goalIds, g.id) })}
            />
          ))}
          {(filters.emergency || filters.goalIds.length > 0) && (
            <button type="button" className="link-button kvr-clear" onClick={() => setFilters({ ...filters, emergency: false, goalIds: [] })}>
              Clear all
            </button>
          )}
        </div>
      )}
      {shown.length > 0 ? (
        <div className="kvr-row-line muted">
          <span className="kvr-grow">{`${shown.length} ${shown.length === 1 ? 'entry' : 'entries'}`}</span>
          <span>
            {'Total: '}
            <span className="mono">{compactAmount(total)}</span>
          </span>
        </div>
      ) : (
        <EmptyState text={`No ${kind} entries found`} />
      )}
      <div className="kvr-rows">
        {shown.map((e, i) => {
          const colour = typeColour(e.type);
          const key = e.src ?? -1 - i;
          const isSelected = selected === key;
          const goal = kind === 'networth' ? shownGoal(e as NwEntry, data.goals) : undefined;
          return (
            <div
              key={key}
              className={isSelected ? 'kvr-row open' : 'kvr-row'}
              style={isSelected ? { borderColor: tint(colour, 64) } : undefined}
              aria-pressed={isSelected}
              {...rowKeys(() => setSelected(isSelected ? null : key))}
            >
              <span className="kvr-row-bar" style={{ background: colour }} />
              <div className="kvr-row-main">
                <div className="kvr-row-line">
                  <div className="kvr-grow kvr-clip">
                    <div className="kvr-row-title">{e.description}</div>
                    <div className="kvr-tags">
                      <CategoryBadge text={e.category} color={colour} />
                      <span className="muted small">{e.type}</span>
                      {(e as NwEntry).isEmergencyFund && <span className="kvr-tag">EF</span>}
                      {goal?.name && <span className="small">{`⚑ ${goal.name}`}</span>}
                    </div>
                  </div>
                  <span className="mono kvr-amount">{compactAmount(e.amount)}</span>
                </div>
                {isSelected && (
                  <EntryActions
                    color={colour}
                    onEdit={() => ctx.openForm({ k: 'entry', kind, existing: e })}
                    onDelete={() => onDelete(e)}
                  />
                )}
              </div>
            </div>
          );
        })}
      </div>
      <FloatingAddButton
        label={`Add ${KIND_LABEL[kind]}`}
        onClick={() =>
          ctx.openForm({
            k: 'entry',
            kind,
            initial: { monthYear: month, ...(pending?.type ? { type: pending.type } : {}), ...(pending ? { category: pending.category } : {}) },
          })
        }
      />
    </div>
  );
}
