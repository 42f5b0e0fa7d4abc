import { Card, PlainTable } from '../../frame/controls';
import { PageLink } from './PageLink';

const RULES_EXAMPLE = `rules:
  - kind: expense
    type: non-essential
    category: Food
    subcategory: Delivery
    description: Food delivery
    match: { description: '(?i)swiggy|zomato', direction: out }
  - kind: income
    type: active
    category: Salary
    month: next
    match: { description: '(?i)salary', direction: in, dayMin: 25 }
  - kind: income
    type: active
    category: Salary
    match: { description: '(?i)salary', direction: in, amountMin: 10000 }
  - kind: asset
    category: Savings Account
    match: { description: '(?i)savings' }
`;

const TAGS_EXAMPLE = `tags:
  - isEmergencyFund: true
    match: { description: '1234$' }
  - goal: Retirement
    match: { category: 'PPF|Equity' }
  - account: Zerodha Demat
    match: { parser: zerodha-statement-parser.yaml }
`;

const Code = ({ children }: { children: string }) => <code>{children}</code>;

export function RulesTab() {
  return (
    <>
      <Card title="What a rule does">
        <p>
          Every stored row (a transaction or an account balance) is checked against the rules, and the{' '}
          <b>first rule that matches</b> decides what the row becomes. Rules live in rule plugins (YAML files) on{' '}
          <PageLink page="rules" />, written by hand or with Improve with AI.
        </p>
        <PlainTable head={['A rule can…', 'How']}>
          <tr>
            <td>Make a transaction income</td>
            <td>
              <Code>kind: income</Code> with <Code>type: active</Code> (salary, freelance) or <Code>passive</Code>{' '}
              (interest, dividends, rent)
            </td>
          </tr>
          <tr>
            <td>Make a transaction an expense</td>
            <td>
              <Code>kind: expense</Code> with <Code>type: essential</Code> (rent, groceries, EMIs) or{' '}
              <Code>non-essential</Code> (dining, shopping)
            </td>
          </tr>
          <tr>
            <td>Leave a row out</td>
            <td>
              <Code>kind: ignore</Code>: transfers between your own accounts, card bill payments, investment
              purchases. Ignored rows aren't exported.
            </td>
          </tr>
          <tr>
            <td>Turn a balance into net worth</td>
            <td>
              <Code>kind: asset</Code> (savings, FD, PPF, shares) or <Code>liability</Code> (card dues, loans). Only
              balance rows can be assets or liabilities.
            </td>
          </tr>
          <tr>
            <td>Name the category</td>
            <td>
              <Code>category</Code> (required except for ignore) and an optional <Code>subcategory</Code>, as wanted
              in Kavero
            </td>
          </tr>
          <tr>
            <td>Show a short description</td>
            <td>
              <Code>description: Blinkit</Code> replaces a long bank text such as "Blinkit UPI/…/PPPL2978…" on Data
              and in Kavero; the bank's text is kept for matching and search
            </td>
          </tr>
        </PlainTable>
      </Card>
      <Card title="Choosing which rows a rule matches">
        <PlainTable head={['Match on…', 'How']}>
          <tr>
            <td>Words in the description</td>
            <td>
              <Code>description: '(?i)swiggy|zomato'</Code>: a regular expression; <Code>(?i)</Code> ignores
              capitals, and a vertical bar means "or". Match the stable part (the merchant), not reference numbers.
            </td>
          </tr>
          <tr>
            <td>Money in or out</td>
            <td>
              <Code>direction: in</Code> / <Code>out</Code> (default any), e.g. to tell a refund from a purchase.
            </td>
          </tr>
          <tr>
            <td>Amount</td>
            <td>
              <Code>amountMin</Code> / <Code>amountMax</Code> (without sign), e.g. salary only above 10,000.
            </td>
          </tr>
          <tr>
            <td>Day of the month</td>
            <td>
              <Code>dayMin</Code> / <Code>dayMax</Code> (1–31), e.g. salary credited on the 25th or later.
            </td>
          </tr>
          <tr>
            <td>Another month</td>
            <td>
              <Code>month: next</Code> / <Code>previous</Code> on an income or expense rule counts its rows in that
              month, e.g. salary or rent received on the 30th for next month; Put it before the plain rule for the
              same text.
            </td>
          </tr>
          <tr>
            <td>Anything left</td>
            <td>
              <Code>{'match: {}'}</Code> matches every row: put it last as a catch-all.
            </td>
          </tr>
          <tr>
            <td>Only some banks</td>
            <td>
              <Code>{'appliesTo: { parsers: [icici-statement-parser.yaml] }'}</Code> at the top of a plugin limits it
              to statements read by those parsers.
            </td>
          </tr>
          <tr>
            <td>Order</td>
            <td>
              plugins run by <Code>priority</Code> (lower first), rules top to bottom; the first match wins. Put
              specific rules before general ones.
            </td>
          </tr>
        </PlainTable>
        <pre className="code-block">{RULES_EXAMPLE}</pre>
      </Card>
      <Card title="Tags: emergency fund, goals and accounts">
        <p>
          Tags run after the rules, on assets (and on liabilities for <Code>account</Code>). They never change a row's
          kind or category. Each field comes from the first matching tag that sets it, so one tag can set the goal and
          another the emergency fund.
        </p>
        <ul className="bullets">
          <li>
            <Code>isEmergencyFund: true</Code> (or <Code>false</Code> to override a broader tag): counts the account in
            the emergency fund total
          </li>
          <li>
            <Code>goal: Trip</Code>: links the account to a Kavero goal (by name), missing goals are added on export
          </li>
          <li>
            <Code>account: Zerodha Demat</Code>: groups holdings into one Kavero account, whose balance the export sets
          </li>
          <li>
            match on <Code>description</Code>, <Code>category</Code>, <Code>subcategory</Code> (the ones the rules
            gave) or <Code>parser</Code>
          </li>
        </ul>
        <pre className="code-block">{TAGS_EXAMPLE}</pre>
      </Card>
      <div className="grid-2">
        <Card title="Saving and applying">
          <ul className="bullets">
            <li>
              While you edit, the box "Before you save" shows how many rows would be re-classified, and in which
              months.
            </li>
            <li>
              Save &amp; apply saves the file and re-classifies every stored row; the database is backed up first
              (Restore in the message or in Settings).
            </li>
            <li>Re-apply to all history runs every rule plugin again, e.g. after editing a file outside the app.</li>
            <li>Rows no rule matches are listed under Unmatched rows; they aren't exported until a rule classifies them.</li>
            <li>On Data, Change category on a row asks the AI to update your rules for that kind of row.</li>
          </ul>
        </Card>
        <Card title="Not done by rules">
          <ul className="bullets">
            <li>
              Reading statements: that's the parsers' job (<PageLink page="parsers" />
              ).
            </li>
            <li>
              Manual items (chit fund, cash rent…) keep the kind and category written in <Code>manual-items.yaml</Code>{' '}
              (<PageLink page="sources" />
              ); tags still apply to them.
            </li>
            <li>Entries you made in Kavero itself: the export never changes them.</li>
          </ul>
        </Card>
      </div>
    </>
  );
}
