import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DataSet } from '../../frame/records';
import { setCurrency } from './amountTexts';
import { lineLayout, niceTicks, smoothPath, nearestMonth, tooltipLeft, donutArcs } from './chartGeometry';
import { categoryBreakdown, checkPlanned, emergencyFund, plannedStartTexts, plannedSum } from './dashboard';
import { entryDeleteQuestion } from './entryList';
import {
  accountStart,
  checkAccount,
  checkEntry,
  checkGoal,
  checkRule,
  copyMonthInfo,
  copyMonthStart,
  deadlineWithMonth,
  deadlineWithYear,
  goalStart,
  ordinal,
  readDecimal,
  ruleFrom,
  ruleStart,
  validDate,
} from './forms';
import { goalProgress, goalsForMonth, isActive, linkedCounts } from './goals';
import type { FlowEntry, Goal, KvrData, NwEntry } from './model';
import { RESTORED, SAVED, SAVED_BACKED_UP, saveEdit } from './saving';
import { goalDeleteQuestion } from './GoalsScreen';
import { accountDeleteQuestion, groupRules } from './AccountsScreens';

afterEach(() => setCurrency('INR'));

const nw = (over: Partial<NwEntry>): NwEntry => ({
  id: 1, type: 'Asset', category: 'Bank', description: 'd', amount: 0, monthYear: '2026-10', isEmergencyFund: false, ...over,
});
const flow = (category: string, amount: number, monthYear = '2026-10'): FlowEntry => ({
  id: 1, type: 'Essential', category, description: 'd', amount, monthYear,
});
const goal = (over: Partial<Goal>): Goal => ({
  id: 1, name: 'Car', target: 100000, current: 0, colorValue: 4278426597, color: '#039BE5', ...over,
});
const empty: KvrData = {
  nwItems: [], incItems: [], expItems: [], goals: [], efTargetMonths: 6, currency: 'INR',
  assetPlannedPct: {}, accounts: [], transferRules: [],
};

describe('dashboard sums', () => {
  it('breaks a month down by category, largest first, ties in order of first entry', () => {
    const items = categoryBreakdown([flow('Food', 10), flow('Rent', 30), flow('Fuel', 10), flow('Food', 20), flow('', 5)], 4);
    expect(items.map((i) => [i.label, i.value, i.color])).toEqual([
      ['Food', 30, '#26C6DA'],
      ['Rent', 30, '#66BB6A'],
      ['Fuel', 10, '#EC407A'],
      ['', 5, '#8D6E63'],
    ]);
  });

  it('averages the emergency fund over the three latest months that had expenses', () => {
    const months = ['2026-10', '2026-09', '2026-08', '2026-07'];
    const data = { ...empty, expItems: [flow('a', 30000, '2026-09'), flow('b', 60000, '2026-08'), flow('c', 1e9, '2026-07')] };
    const held = [nw({ amount: 200000, isEmergencyFund: true }), nw({ amount: 999 })];
    expect(emergencyFund(data, months, held)).toMatchObject({ held: 200000, average: 45000, target: 270000, color: '#FFA726' });
    expect(emergencyFund(empty, months, held)).toMatchObject({ target: 0, progress: 0, color: '#8a93a3' });
  });
});

describe('planned percentages', () => {
  const cats = [
    { label: 'Stocks', value: 500, color: '' },
    { label: 'Gold', value: 300, color: '' },
    { label: 'Bank', value: 200, color: '' },
  ];
  it('start from the stored values as written, and from the share otherwise', () => {
    const texts = plannedStartTexts(cats, 1000, { Stocks: 33.33, Gold: 33.33, Bank: 33.34, Old: 5 });
    expect(texts).toEqual({ Stocks: '33.33', Gold: '33.33', Bank: '33.34' });
    expect(checkPlanned(['Stocks', 'Gold', 'Bank'], texts)).toEqual({ ok: true, pct: { Stocks: 33.33, Gold: 33.33, Bank: 33.34 } });
    expect(plannedStartTexts(cats, 1000, { Stocks: 40 })).toEqual({ Stocks: '40', Gold: '30', Bank: '20' });
  });

  it.each([
    [['60', '30', '10'], 'ok'],
    [['60', '30', '5'], 'Planned % must add up to 100% — currently 95%.'],
    [['', '120', '10'], 'Enter a number from 0-100 for Stocks, Gold.'],
    [['abc', '-1', '10'], 'Enter a number from 0-100 for Stocks, Gold.'],
  ])('%j gives %s', (values, expected) => {
    const texts = { Stocks: values[0], Gold: values[1], Bank: values[2] };
    const result = checkPlanned(['Stocks', 'Gold', 'Bank'], texts);
    expect(result.ok ? 'ok' : result.message).toBe(expected);
  });

  it('sums letters as 0', () => expect(plannedSum({ a: '50', b: 'x', c: '25.5' })).toBe(75.5));
});

describe('chart geometry', () => {
  it.each([
    [0, 100, [0, 25, 50, 75, 100]],
    [-12, 112, [0, 50, 100]],
    [0, 7, [0, 2, 4, 6]],
    [5, 5, []],
  ])('niceTicks(%d, %d)', (bottom, top, ticks) => expect(niceTicks(bottom, top)).toEqual(ticks));

  const months = Array.from({ length: 24 }, (_, k) => `2025-${String(k).padStart(2, '0')}`);
  it('labels every second month over 24 months, the newest always', () => {
    const layout = lineLayout([{}], months, 'All', 800, 360 / 160);
    expect(layout.labelled.filter(Boolean)).toHaveLength(12);
    expect(layout.labelled[23]).toBe(true);
    expect(layout.labelled[22]).toBe(false);
    expect(layout.scrolls).toBe(true);
    expect(layout.plotWidth).toBe(46 * 24);
  });

  it('does not scroll for 6M and keeps 0 inside an all-negative range', () => {
    const points = Object.fromEntries(months.map((m) => [m, -100]));
    const layout = lineLayout([points], months, '6M', 428, 428 / 160);
    expect(layout.shown).toEqual(months.slice(18));
    expect(layout).toMatchObject({ scrolls: false, plotWidth: 360, height: 160, plotHeight: 128 });
    expect(layout.bottom).toBeLessThan(-100);
    expect(layout.top).toBeGreaterThan(0);
    expect(layout.x(0)).toBe(14);
    expect(layout.x(5)).toBe(346);
    expect(nearestMonth(layout, 80)).toBe(1);
    expect(nearestMonth(layout, (layout.x(1) + layout.x(2)) / 2)).toBe(1);
    expect(tooltipLeft(340, 360)).toBe(230);
  });

  it('gives a flat line for a month list of zeros and a single point as a move', () => {
    const layout = lineLayout([{}], months.slice(0, 1), '1Y', 400, 2);
    expect([layout.bottom, layout.top]).toEqual([0, 1]);
    expect(layout.x(0)).toBe(layout.plotWidth / 2);
    expect(smoothPath([{ x: 1, y: 2 }])).toBe('M1,2');
    expect(smoothPath([])).toBe('');
  });

  it('keeps the curve monotone: a flat segment has flat tangents', () => {
    const path = smoothPath([{ x: 0, y: 10 }, { x: 3, y: 10 }, { x: 6, y: 0 }]);
    expect(path.startsWith('M0,10 C1,10 2,10 3,10')).toBe(true);
  });

  it('draws a donut item of the whole turn as two halves and skips items of 0 or less', () => {
    expect(donutArcs([0, 0], 160, null)).toEqual([]);
    const whole = donutArcs([-5, 10], 160, null);
    expect(whole.map((a) => a.index)).toEqual([1]);
    expect(whole[0].path.match(/A/g)).toHaveLength(2);
    expect(donutArcs([1, 1], 160, 0).map((a) => a.index)).toEqual([0, 1]);
  });
});

describe('goals', () => {
  const entries = [nw({ goal: 'car', amount: 30000 }), nw({ goal: ' CAR ', amount: 20000 }), nw({ goal: 'boat', amount: 7 })];
  it('take the month sum of their linked entries, else their stored current', () => {
    const goals = [goal({ current: 0 }), goal({ id: 2, name: 'Car ', current: 5 }), goal({ id: 3, name: 'House', current: 9 })];
    expect(goalsForMonth(goals, entries).map((g) => g.current)).toEqual([50000, 50000, 9]);
    expect([...linkedCounts(goals, entries).values()]).toEqual([2, 0, 0]);
    expect(goalProgress(goalsForMonth(goals, entries)[0])).toBe(0.5);
  });

  it.each([
    [goal({ target: 0, current: 5 }), 1, false],
    [goal({ target: 0, current: 0 }), 0, false],
    [goal({ target: 100, current: 150 }), 1, false],
    [goal({ target: 100, current: 40 }), 0.4, true],
  ])('progress and activity of %j', (g, progress, active) => {
    expect(goalProgress(g)).toBe(progress);
    expect(isActive(g)).toBe(active);
  });
});

describe('form checks', () => {
  it.each([
    ['2024-02-29', true],
    ['2025-02-29', false],
    ['2026-04-31', false],
    ['2026-13-01', false],
    ['2026-1-01', false],
    ['2026-12-31', true],
  ])('date %s valid: %s', (d, ok) => expect(validDate(d)).toBe(ok));

  it('ordinals', () => {
    expect([1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 4].map(ordinal)).toEqual(
      ['1st', '2nd', '3rd', '11th', '12th', '13th', '21st', '22nd', '23rd', '31st', '4th'],
    );
  });

  it('start from stored numbers as written, never rounded', () => {
    expect(accountStart({ id: 1, name: 'A', balance: 1234.56, interestRate: 7.1 })).toMatchObject({ balance: '1234.56', interestRate: '7.1' });
    expect(ruleStart({ id: 1, fromAccountId: 1, toAccountId: 2, amount: 999.99, dayOfMonth: 5 })).toMatchObject({ amount: '999.99', day: '5' });
    expect(goalStart(goal({ target: 250000.75 })).target).toBe('250000.75');
  });

  it('mark the account dates', () => {
    const base = accountStart(undefined);
    expect(checkAccount({ ...base, name: 'A', startDate: '2026-02-01', stopDate: '2026-01-31' })).toEqual({
      stopDate: 'YYYY-MM-DD, not before the start',
    });
    expect(checkAccount({ ...base, name: ' ', startDate: '2025-02-29', balance: '-1', interestRate: 'x' })).toEqual({
      name: 'Required',
      startDate: 'YYYY-MM-DD',
      balance: 'Enter a number of 0 or more',
      interestRate: 'Enter a number of 0 or more',
    });
    expect(checkAccount({ ...base, name: 'A', startDate: '2024-02-29', balance: '0' })).toEqual({});
  });

  it.each(['0', '32', '2.5', '', 'x'])('refuses the transfer day %j', (day) => {
    expect(checkRule({ from: 1, to: 2, amount: '10', day, note: '' })).toEqual({ day: '1-31' });
  });

  it('refuses a transfer to the same account and a missing amount', () => {
    expect(checkRule({ from: 1, to: 1, amount: '0', day: '31', note: '' })).toEqual({ to: 'Choose a different account', amount: 'Enter an amount above 0' });
    expect(checkRule({ from: 1, to: 2, amount: '', day: '31', note: '' })).toEqual({ amount: 'Required' });
    expect(checkRule({ from: 1, to: 2, amount: '12,50', day: '31', note: '' })).toEqual({});
    expect(ruleFrom({ from: 1, to: 2, amount: '1.234,50', day: '5', note: '' }, 9).amount).toBe(1234.5);
    expect(checkRule({ from: null, to: null, amount: '5', day: '1', note: '' })).toEqual({ from: 'Required', to: 'Required' });
  });

  // "Required" only under a blank field; a field that holds text is told
  // what is wrong with it.
  it.each([
    ['0', 'Enter an amount above 0'],
    ['-5', 'Enter an amount above 0'],
    ['0,00', 'Enter an amount above 0'],
    ['abc', 'Not an amount'],
    ['12,50 EUR', 'Not an amount'],
    ['1,234,56', 'Not an amount'],
    ['', 'Required'],
    ['   ', 'Required'],
  ])('refuses the amount %j with %j', (amount, mark) => {
    expect(checkEntry({ category: 'Food', description: 'x', amount, monthYear: '2026-10' })).toEqual({ amount: mark });
    expect(checkGoal('Car', amount)).toEqual({ target: mark });
  });

  it.each([
    ['12,50', 12.5],
    ['1.234,56', 1234.56],
    ['3.50', 3.5],
    ['12,-', 12],
  ])('takes the amount %j as %d', (amount, value) => {
    expect(checkEntry({ category: 'Food', description: 'x', amount, monthYear: '2026-10' })).toEqual({});
    expect(checkGoal('Car', amount)).toEqual({});
    expect(readDecimal(amount)).toBe(value);
  });

  it('takes the deadline year or month from the date when only one is chosen', () => {
    const now = new Date(2026, 9, 5);
    expect(deadlineWithMonth(undefined, '03', now)).toBe('2026-03');
    expect(deadlineWithYear(undefined, '2030', now)).toBe('2030-10');
    expect(deadlineWithYear('2027-04', '2030', now)).toBe('2030-04');
  });

  it('sets up a month copy', () => {
    const months = ['2026-10', '2026-09', '2026-08'];
    expect(copyMonthStart(months, 0)).toEqual({ from: '2026-10', to: '2026-09' });
    expect(copyMonthStart(months, 2)).toEqual({ from: '2026-08', to: '2026-09' });
    expect(copyMonthInfo('a', 'a', 3, 3).text).toBe('From and To must be different months.');
    expect(copyMonthInfo('a', 'b', 0, 3).text).toBe('No entries in the selected From month.');
    expect(copyMonthInfo('a', 'b', 3, 1)).toEqual({ text: 'To month already has 1 entry. New entries will be added alongside them.', tone: 'warning' });
    expect(copyMonthInfo('a', 'b', 3, 0)).toEqual({ text: '3 entries will be copied.', tone: 'positive' });
  });
});

describe('questions', () => {
  it('name what a delete takes with it', () => {
    expect(entryDeleteQuestion('expense', flow('Rent', 25000))).toBe('Delete this expense entry?\n\nd: ₹25K (Rent, October 2026)');
    expect(goalDeleteQuestion(goal({}), 3)).toBe(
      'Delete the goal "Car" (target ₹1 L)?\n\n3 net worth entries are linked to it: the entries stay, only the link is cleared.',
    );
    expect(goalDeleteQuestion(goal({}), 1)).toContain('1 net worth entry is linked');
    expect(accountDeleteQuestion({ id: 1, name: 'SBI' }, 2)).toBe('Delete the account "SBI"?\n\nIts 2 auto transfers will be deleted too.');
    expect(accountDeleteQuestion({ id: 1, name: 'SBI' }, 0)).toBe('Delete the account "SBI"?');
  });

  it('group rules by their source account, unknown sources last', () => {
    const accounts = [{ id: 1, name: 'A' }, { id: 2, name: 'B' }];
    const rule = (id: number, from: number) => ({ id, fromAccountId: from, toAccountId: 1, amount: 1, dayOfMonth: 1 });
    const groups = groupRules(accounts, [rule(1, 9), rule(2, 2), rule(3, 1), rule(4, 2), rule(5, 8)]);
    expect(groups.map((g) => [g.fromId, g.rules.map((r) => r.id)])).toEqual([[1, [3]], [2, [2, 4]], [9, [1]], [8, [5]]]);
  });
});

describe('saveEdit', () => {
  const loaded: DataSet = { folder: '/k', suffix: '_s', files: {} };
  const after: DataSet = { folder: '/k', suffix: '_s', files: { planned: { header: [], rows: [], hash: 'h2' } } };
  const edit = { data: empty, touched: ['planned' as const] };

  function deps(write: () => Promise<unknown>, restore = () => Promise.resolve('ok')) {
    const toasts: unknown[][] = [];
    const d = {
      commands: { kvrWrite: vi.fn(write), restoreKvrBackup: vi.fn(restore) },
      toast: (...args: unknown[]) => void toasts.push(args),
      loaded: () => loaded,
      received: vi.fn(),
      reload: vi.fn(() => Promise.resolve()),
    };
    return { d, toasts };
  }

  it('takes the data set written back and offers the backup it took', async () => {
    const { d, toasts } = deps(() => Promise.resolve({ files: after, backup: '/k/.b/1' }));
    expect(await saveEdit(d as never, edit)).toBe(true);
    expect(d.commands.kvrWrite).toHaveBeenCalledWith('_s', [{ base: 'planned', header: ['category', 'pct'], rows: [], expectedHash: null }]);
    expect(d.received).toHaveBeenCalledWith(after);
    const [text, kind, action, life] = toasts[0] as [string, string, { run: () => void }, number];
    expect([text, kind, life]).toEqual([SAVED_BACKED_UP, 'ok', 20000]);
    action.run();
    await vi.waitFor(() => expect(toasts).toHaveLength(2));
    expect(d.commands.restoreKvrBackup).toHaveBeenCalledWith('/k/.b/1');
    expect(d.reload).toHaveBeenCalled();
    expect(toasts[1]).toEqual([RESTORED, 'ok']);
  });

  it('says only "Saved" without a backup, and keeps everything on a refusal', async () => {
    const plain = deps(() => Promise.resolve({ files: after, backup: null }));
    expect(await saveEdit(plain.d as never, edit)).toBe(true);
    expect(plain.toasts[0]).toEqual([SAVED, 'ok', undefined, 2500]);

    const refused = deps(() => Promise.reject("Kavero's networth file changed since it was loaded"));
    expect(await saveEdit(refused.d as never, edit)).toBe(false);
    expect(refused.d.received).not.toHaveBeenCalled();
    expect(refused.toasts[0]).toEqual(["Kavero's networth file changed since it was loaded", 'error', undefined, 20000]);
  });

  it('a failed restore shows its text', async () => {
    const { d, toasts } = deps(() => Promise.resolve({ files: after, backup: '/b' }), () => Promise.reject('the backup has no files'));
    await saveEdit(d as never, edit);
    (toasts[0] as [string, string, { run: () => void }])[2].run();
    await vi.waitFor(() => expect(toasts).toHaveLength(2));
    expect(toasts[1]).toEqual(['the backup has no files', 'error']);
    expect(d.reload).not.toHaveBeenCalled();
  });

  it('does nothing without a loaded suffix', async () => {
    const { d } = deps(() => Promise.resolve({ files: after, backup: null }));
    d.loaded = () => ({ ...loaded, suffix: null });
    expect(await saveEdit(d as never, edit)).toBe(false);
    expect(d.commands.kvrWrite).not.toHaveBeenCalled();
  });
});
