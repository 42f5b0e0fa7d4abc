// Kavero's accounts and its monthly auto-transfer rules between them.
import { useState } from 'react';
import { CHART_PALETTE, compactAmount, tint, toneText } from './amountTexts';
import { deleteAccount, deleteRule, rulesOfAccount } from './edits';
import { ordinal } from './forms';
import { ChartCard, EmptyState, EntryActions, rowKeys, TrashIcon } from './KvrControls';
import type { Account, TransferRule } from './model';
import type { ScreenContext } from './screenContext';

const DELETED = '(deleted account)';

function accountColour(accounts: Account[], id: number): string {
  const at = accounts.findIndex((a) => a.id === id);
  return CHART_PALETTE[Math.max(0, at) % 12];
}

export function accountDeleteQuestion(account: Account, rules: number): string {
  const q = `Delete the account "${account.name}"?`;
  return rules === 0 ? q : `${q}\n\nIts ${rules} auto transfer${rules === 1 ? '' : 's'} will be deleted too.`;
}

export function AccountsScreen({ ctx }: { ctx: ScreenContext }) {
  const { accounts } = ctx.data;
  return (
    <div className="kvr-column narrow">
      <ChartCard title="Accounts" onAdd={() => ctx.openForm({ k: 'account' })}>
        {accounts.length === 0 ? (
          <EmptyState text="No accounts yet. Add your first one!" />
        ) : (
          <div className="kvr-rows">
            {accounts.map((a, i) => (
              <AccountRow key={a.src ?? `new-${i}`} account={a} color={CHART_PALETTE[i % 12]} ctx={ctx} />
            ))}
          </div>
        )}
      </ChartCard>
    </div>
  );
}

export function AccountRow({ account, color, ctx }: { account: Account; color: string; ctx: ScreenContext }) {
  const [open, setOpen] = useState(false);
  const details: [string, string | undefined][] = [
    ['Start Date', account.startDate],
    ['End Date', account.stopDate],
    ['Rate', account.interestRate === undefined ? undefined : `${account.interestRate}% p.a.`],
    ['Nominee', account.nominee],
    ['Comments', account.comments],
  ];
  const set = details.filter(([, v]) => v !== undefined);
  const onDelete = () => {
    const n = rulesOfAccount(ctx.data, account.id).length;
    void ctx.remove(accountDeleteQuestion(account, n), (d) => deleteAccount(d, account));
  };
  return (
    <div
      className={open ? 'kvr-row open' : 'kvr-row'}
      style={open ? { borderColor: tint(color, 64) } : undefined}
      aria-expanded={open}
      {...rowKeys(() => setOpen(!open))}
    >
      <span className={open ? 'kvr-row-bar tall' : 'kvr-row-bar'} style={{ background: color }} />
      <div className="kvr-row-main">
        <div className="kvr-row-line">
          <div className="kvr-grow kvr-clip">
            <div className="kvr-row-title">{account.name}</div>
            {account.note && <div className="kvr-row-sub kvr-ellipsis">{account.note}</div>}
          </div>
          {account.balance === undefined ? (
            <span className="muted">—</span>
          ) : (
            <span className="mono kvr-amount">{compactAmount(account.balance)}</span>
          )}
        </div>
        {open && (
          <div className="kvr-row-details">
            {set.length === 0 ? (
              <p className="muted">No other details.</p>
            ) : (
              set.map(([label, value]) => (
                <p key={label}>
                  <span className="muted">{label}: </span>
                  {value}
                </p>
              ))
            )}
            <EntryActions color={color} onEdit={() => ctx.openForm({ k: 'account', existing: account })} onDelete={onDelete} />
          </div>
        )}
      </div>
    </div>
  );
}

interface Group {
  fromId: number;
  position: number;
  rules: TransferRule[];
}

// Groups follow their source account's position; unknown sources come last,
// in the order of their first rule.
export function groupRules(accounts: Account[], rules: TransferRule[]): Group[] {
  const groups: Group[] = [];
  for (const r of rules) {
    let g = groups.find((x) => x.fromId === r.fromAccountId);
    if (!g) {
      const at = accounts.findIndex((a) => a.id === r.fromAccountId);
      g = { fromId: r.fromAccountId, position: at < 0 ? Infinity : at, rules: [] };
      groups.push(g);
    }
    g.rules.push(r);
  }
  return groups.map((g, order) => ({ g, order })).sort((a, b) => a.g.position - b.g.position || a.order - b.order).map((x) => x.g);
}

export function TransfersScreen({ ctx }: { ctx: ScreenContext }) {
  const { accounts, transferRules } = ctx.data;
  const nameOf = (id: number) => accounts.find((a) => a.id === id)?.name ?? DELETED;
  const canAdd = accounts.length >= 2;
  return (
    <div className="kvr-column narrow">
      <ChartCard title="Auto Transfers" onAdd={canAdd ? () => ctx.openForm({ k: 'rule' }) : undefined}>
        {transferRules.length === 0 ? (
          <EmptyState text={canAdd ? 'No transfer rules yet. Add your first one!' : 'Add at least two accounts to set up a transfer rule'} />
        ) : (
          groupRules(accounts, transferRules).map((g) => {
            const color = accountColour(accounts, g.fromId);
            const from = nameOf(g.fromId);
            return (
              <div key={g.fromId} className="kvr-group">
                <div className="kvr-group-head">
                  <span className="kvr-swatch-small" style={{ background: color }} />
                  <span className="kvr-grow kvr-row-title">{from}</span>
                  {g.rules.length > 1 && (
                    <span className="kvr-tone" style={toneText(color)}>
                      {'Total: '}
                      <span className="mono">{compactAmount(g.rules.reduce((a, r) => a + r.amount, 0))}</span>
                    </span>
                  )}
                </div>
                {g.rules.map((r, i) => {
                  const to = nameOf(r.toAccountId);
                  const question = `Delete the transfer of ${compactAmount(r.amount)} from ${from} to ${to} on the ${ordinal(r.dayOfMonth)}?`;
                  return (
                    // The row opens the rule; its delete button stands beside
                    // that, not inside it.
                    <div key={r.src ?? `new-${i}`} className="kvr-rule">
                      <div className="kvr-rule-main" title={r.note ?? 'Edit'} {...rowKeys(() => ctx.openForm({ k: 'rule', existing: r }))}>
                        <span className="kvr-tone" style={toneText(color)}>↳</span>
                        <span className="kvr-grow kvr-ellipsis">{to}</span>
                        <span className="mono kvr-tone" style={toneText(color)}>
                          {`${compactAmount(r.amount)} · ${ordinal(r.dayOfMonth)}`}
                        </span>
                      </div>
                      <button
                        type="button"
                        className="kvr-icon-button danger"
                        aria-label="Delete transfer"
                        title="Delete"
                        onClick={(e) => {
                          e.stopPropagation();
                          void ctx.remove(question, (d) => deleteRule(d, r));
                        }}
                        onKeyDown={(e) => e.stopPropagation()}
                      >
                        <TrashIcon />
                      </button>
                    </div>
                  );
                })}
              </div>
            );
          })
        )}
      </ChartCard>
    </div>
  );
}
