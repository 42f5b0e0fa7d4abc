/*
 * Holds two Markdown manuals for people who write plugins and hands each out as one string with
 * CRLF line ends. The parser manual explains how a statement becomes fields, transactions and
 * balance rows; the rule manual explains how those stored rows are classified, and so builds on
 * the first one's terms. Each accessor passes its constant through the shared converter and keeps
 * the result for later calls. The two can be asked for in either order, as neither touches the
 * other's text. Nothing here reads YAML or checks a plugin, so the manuals follow a change of the
 * format only when their text is edited.
 */
#include "library/format_guides.h"

namespace kz {
namespace {

// The guides are written here with line feeds and given out with CRLF.
std::string with_crlf(std::string_view text) {
    // A new string is needed because the text grows: "a\nb\n" has 4 characters and becomes
    // "a\r\nb\r\n" with 6, and a view cannot be written through. The result owns its characters
    // and does not depend on how long the viewed text lives.
    std::string out;
    // The added sixteenth is room for one carriage return in every 16 characters. A text of 1600
    // characters with 40 line feeds reserves 1700 and needs 1640, so it fits without growing; with
    // 200 line feeds it needs 1800 and the string grows by itself. The division drops the
    // fraction, so a text under 16 characters reserves no extra. The estimate affects only memory
    // and copying, and the result is the same whatever it is.
    out.reserve(text.size() + text.size() / 16);
    // Going byte by byte is enough for UTF-8 as well: the byte of a line feed does not occur
    // inside a longer character, so such characters pass through whole. An empty text skips the
    // loop and gives an empty string.
    for (char c : text) {
        // The carriage return has to be added before the statement below appends the line feed, or
        // the pairs would come out reversed. The character before is not looked at: a text that
        // already has "\r\n" would come out as "\r\r\n". The input must therefore hold bare line
        // feeds, and the function must run once over a text and not over its own result. A last
        // line without a line feed gets no CRLF either.
        if (c == '\n') out += '\r';
        // Runs for the line feed too, so no character of the input is dropped and the result is
        // longer by exactly the number of line feeds. The blank line between two Markdown
        // paragraphs, two line feeds in a row, becomes two full CRLF pairs and stays a blank line.
        out += c;
    }
    // The string may leave with spare room from the reserve above, and the statics that receive it
    // keep that room for as long as they live.
    return out;
}

// A raw literal that ends only at the closing parenthesis followed by GUIDE and a quote, so
// patterns keep their backslashes, quotes and parentheses as typed. Leading spaces are text as
// well: indenting it like code would change the YAML examples. The examples have to agree with
// their own rules. The record "05/03/2024 Fresh Mart 250.00 Dr 1,750.00" begins with a date, as
// start asks, and the sample pattern gives the description "Fresh Mart", debit 250.00 and balance
// 1,750.00, while credit takes no part and counts as empty.
constexpr std::string_view kParserGuide = R"GUIDE(# KVR parser plugin format (version 1)

A parser plugin is a YAML file in the app's plugins folder. Its file name must contain `parser` and end in `.yaml`, for example `harbour-bank-savings-parser.yaml`. Files with `rule` in the name (and without `parser`) are categorisation rules, described in RULE_FORMAT.md.

A parser plugin only reads data; it never classifies. Whether a row is income or an expense, its type and category, and what counts towards net worth all come from rule plugins, which work on what the parser stored.

The app reads a statement file (PDF, CSV or Excel) with the plugin and stores:

- fields: values found once per statement, such as the account number, the period, the closing balance or the statement date; rule plugins can use them;
- transactions: one row each, with date, description, debit, credit, signed amount and balance.

## How the app reads a statement

- PDF: the app unlocks password-protected PDFs itself and extracts the text page by page. Each line is tested in this order: a line matching any `pdf.ignore` pattern is dropped; a line matching `pdf.start` begins a new transaction record; a line matching any `pdf.end` pattern ends the current record and is dropped (use it for page totals and footers); any other line is added to the current record. Lines before the first start belong to no record. A record's text is its lines joined with single spaces (runs of spaces, tabs and line breaks become one space), and `pdf.pattern` is matched against that text. Records that do not match are listed as unmatched in the preview.
- CSV and Excel: the header row is the first row, within the first 50, that contains every text of `table.headerContains`. `table.columns` are mapped to header cells by name, ignoring case, and every row below the header is read. Rows whose date cannot be read (totals, for example) are skipped and listed as unmatched.
- Fields are matched against the whole statement text: the PDF pages joined by line breaks, or the table rows with their cells separated by tabs.

## Keys

```yaml
name: 'Harbour Bank Savings'     # required; shown in the app
description: 'Monthly statement of a savings account'   # optional
version: 1                        # optional (default 1); bump it on every change
fileTypes: [pdf, csv]             # required; any of pdf, csv, excel
dateFormats:                      # optional; strftime-style patterns, tried in order.
  - '%d/%m/%Y'                    # When the list is empty, common formats are tried:
                                  # 2024-03-31, 31/03/2024, 31-03-2024, 31.03.2024,
                                  # 31 Mar 2024, 31-Mar-2024, 31 March 2024, Mar 31 2024,
                                  # March 31 2024, 31/03/24, 31-03-24, 31 Mar 24, 31-Mar-24.
                                  # A date whose characters the PDF spaces out
                                  # (3 1 / 0 3 / 2 0 2 4) is retried with all spaces removed.
fields:                           # optional; field name -> pattern. The value is capture
                                  # group 1, or the whole match when the pattern has no group.
  accountNumber: 'Account number:\s*(\d+)'
  period: 'Statement period:\s*(.+)'
  closingBalance: 'Closing balance\s+([\d,]+\.\d{2})'
  statementDate: 'Statement date:\s*(\d{2}/\d{2}/\d{4})'
openingBalance: 'Opening balance\s+([\d,]+\.\d{2})'   # optional; group 1 is the balance
                                  # before the first transaction; used by sign: balance
pdf:                              # required when fileTypes has pdf
  start: '^\d{2}/\d{2}/\d{4}'     # a line that begins a transaction record
  end:                            # optional list; a matching line ends the record and is dropped
    - '^Page total'
  ignore:                         # optional list; matching lines are dropped first
    - '^Date\s+Description'
  pattern: '^(?P<date>\d{2}/\d{2}/\d{4}) (?P<description>.*?) (?:(?P<debit>[\d,]+\.\d{2}) Dr|(?P<credit>[\d,]+\.\d{2}) Cr) (?P<balance>[\d,]+\.\d{2})$'
                                  # named groups: see below
table:                            # required when fileTypes has csv or excel
  sheet: 'Transactions'           # optional, Excel: the sheet's name (default the first sheet)
  headerContains: ['Date', 'Details']   # optional; default the date and description column names
  columns:                        # required; header names of the columns
    date: 'Date'                  # required
    description: 'Details'        # required
    debit: 'Withdrawals'          # money out; use debit and credit,
    credit: 'Deposits'            # money in;  or amount (with an optional type)
    # amount: 'Amount'
    balance: 'Balance'            # optional
    # type: 'Cr/Dr'               # a column saying credit or debit
sign: auto                        # optional; how money in is told from money out:
                                  #   debitCredit: separate debit and credit values
                                  #   signed: the amount is already negative for money out
                                  #   crDr: a type value; money in when it matches a credit marker
                                  #   balance: compared with the running balance
                                  #   auto (default): debitCredit when debit or credit columns or
                                  #   groups exist, else crDr when a type exists, else balance
                                  #   when a balance exists, else signed
creditMarkers: ['cr', 'credit']   # optional, for crDr; compared ignoring case (default cr and credit)
skip:                             # optional; patterns on the description, matching
  - '^Balance brought forward'    # transactions are dropped
balances:                         # optional
  pattern: '^(?P<description>Savings account \d+) (?P<balance>[\d,]+\.\d{2})$'
                                  # matched against every line; groups description and
                                  # balance are required, date is optional
  dateField: statementDate        # optional; a field whose value dates the balance rows
                                  # whose own date group is missing or unreadable; without
                                  # it, such rows take the last transaction's date
  # start: '^[A-Z]{2}\d'          # PDF only: the line that begins a balance record
  # end: ['^Total']               # needs start
  # ignore: ['^Holding\s+Units']  # needs start
                                  # see "Balances that wrap onto several lines" below
```

### Named groups in `pdf.pattern`

`date` and `description` are required, and at least one of `amount`, `debit` or `credit`. `balance` and `type` are optional. A group that takes no part in a match counts as empty.

### Regex rules

- Named groups are written `(?P<name>...)`. There is no look-around and there are no back-references.
- Start a pattern with `(?i)` for case-insensitive matching.
- In YAML, write patterns in single quotes so that backslashes stay as they are; a quote inside is written as two quotes: `'Payee''s name'`.
- Amounts may hold thousands separators (1,19,906.77 as well as 119,906.77 and 1.234.567), currency symbols and spaces, which the app removes. When an amount holds both a point and a comma, the last of them is the decimal mark (1.150,00 and 1,150.00 both read as 1150.00). A lone point is the decimal mark (1.150 reads as 1.15). A lone comma separates thousands when three digits follow it and the digits before it do not start with 0 (1,234 reads as 1234); otherwise it is the decimal mark (12,80, 0,125 and 1,2345 read as 12.80, 0.125 and 1.2345). Several points or several commas separate thousands in groups of three (commas also in the Indian groups of two); an amount whose marks do not group that way, such as 1,234,56, is not read. ",-" or ",--" after the digits writes a whole amount (12,- and 1.150,- read as 12 and 1150), not a minus. An amount in parentheses, such as (250.00), or with a minus sign counts as negative.

### Balance rows

With a `balances` section, every line matching `balances.pattern` is stored as a balance row after the transactions. A balance row has a description and a balance but no money in or out, so it never changes the totals. Use it for account summaries: savings, current account, fixed deposits, a credit card's outstanding amount. The parser does not say what the balance is: rule plugins classify balance rows as asset or liability.

### Balances that wrap onto several lines

Without `balances.start`, the pattern sees one line at a time. With it, lines are grouped exactly like `pdf` records: blank lines and lines matching `balances.ignore` are dropped; a line matching `balances.start` begins a record; a line matching `balances.end` ends the record and is dropped; any other line is added to the current record; lines before the first start belong to no record. Each record's lines are joined with single spaces and `balances.pattern` is matched against the joined text; a record that does not match is listed as unmatched.

A complete plugin for a holdings statement whose names wrap:

```yaml
name: 'Example Holdings Statement'
fileTypes: [pdf]
dateFormats: ['%d-%b-%Y']
fields:
  statementDate: 'Holdings as on (\d{2}-[A-Za-z]{3}-\d{4})'
pdf:
  start: '^\d{2}-[A-Za-z]{3}-\d{4} '
  pattern: '^(?P<date>\d{2}-[A-Za-z]{3}-\d{4}) (?P<description>.*?) (?P<amount>-?[\d,]+\.\d{2})$'
balances:
  start: '^[A-Z]{2} ?[A-Z0-9]{3}'
  end: ['^Total', '^Page \d+ of \d+']
  ignore: ['^Code\s+Name\s+Units']
  pattern: '^(?P<description>[A-Z]{2} ?[A-Z0-9]{3}.*?) [\d,]+\.\d{3} [\d,]+\.\d{2} (?P<balance>[\d,]+\.\d{2})(?: .*)?$'
  dateField: statementDate
```

Tips for `balances.start`:

- Match something only a balance's first line has, such as a security code or an account number, and make it strict enough that a wrapped name line cannot match.
- Do not require a whole code: the PDF text can hold a stray space inside it.
- Names can contain numbers, so anchor the pattern on the fixed count of number columns at the end.
- A piece of a wrapped name can come after the numbers, so allow an optional tail after the balance.
- Use `end` for the table total and page footers, which otherwise join the last balance before them.

### Library metadata (only for plugins shared in the community library)

A plugin shared in the public library (`kavero-plugins`) also has a `library` block; it is optional otherwise and ignored when statements are read. Never put personal data in a plugin (account or card numbers, names, e-mail addresses, phone numbers, ID numbers): the library's checks reject it.

```yaml
library:
  country: 'Examplia'             # English name; the plugin's folder in the library
  institution: 'Harbour Bank'     # its folder inside the country's
  statementType: 'savings'        # the file name in it
  emailDomains: ['@statements.example']   # optional; the senders' domains, each with a leading @
  author:
    name: 'A. Writer'
    link: ''                      # optional
  maintainer: 'a-writer'          # user name, on the library's code-hosting service, of whoever looks after the plugin
  updated: '2026-10-04'           # date of the last change; bump version too
```

## Tips for writing a plugin

1. Open the statement on the app's Parser page and look at its Text tab: it is exactly the text the plugin sees.
2. Choose `start` so that it matches only a transaction's first line, usually a date at the line's start.
3. Use `end` for page totals and footers.
4. Make `pattern` match the whole record from `^` to `$`, with `.*?` for the description and the amounts anchored at the end.
5. Check the preview (transaction count, totals, the unmatched list) and compare the totals with the statement's own.
)GUIDE";

// Some rules stand in both manuals and must be changed in both: the regex limits, single quotes in
// YAML, the library block, and that a file name with both "parser" and "rule" means a parser
// plugin. The order of the sample rules matters, as the first match decides. A salary dated 28
// March passes dayMin 25 and counts in April; one dated 3 March fails it, falls to the plain
// salary rule and counts in March. With the two swapped, the plain rule would take both rows.
constexpr std::string_view kRuleGuide = R"GUIDE(# KVR rule plugin format (version 1)

A rule plugin is a YAML file in the app's plugins folder. Its file name must contain `rule` and end in `.yaml`, for example `personal-rule.yaml` (a name that also contains `parser` is read as a parser plugin). Parser plugins only read data; rule plugins make every classification, on two kinds of stored rows:

- transaction rows (money in or out) get kind `income`, `expense` or `ignore` (transfers between one's own accounts, card bill payments, investments: you decide per rule);
- balance rows (an account's balance) get kind `asset` (owned), `liability` (owed) or `ignore`.

A rule also gives:

- `type`: for income `active` or `passive`, for expenses `essential` or `non-essential`; not used for other kinds;
- `category`, required except for `ignore`, and an optional `subcategory`;
- `description` (optional): the short text Kavero shows instead of the statement's long description; not for `ignore`. The statement's own text stays in the app for matching and searching;
- `tags` (optional, a separate list beside `rules`) hold personal choices for net-worth rows: `isEmergencyFund` and `goal` (the name of the Kavero goal, case not significant) for assets, and `account` (the Kavero account) for assets and liabilities. Rules cannot set these.

Income and expense rows go to the app's income and expenses tables, asset and liability rows to its net-worth table; each gets a type, category, description, a positive amount and a month (YYYY-MM).

| kind | type | typical examples |
|---|---|---|
| income | active | salary, fees for work |
| income | passive | interest, dividends, rent received |
| expense | essential | groceries, rent, utilities, insurance |
| expense | non-essential | dining out, entertainment, travel |
| asset | (none) | savings account, fixed deposit, investments |
| liability | (none) | credit card outstanding, loan |
| ignore | (none) | transfers between own accounts, card bill payments |

## How the app applies rules

- Rules run on each stored row, using its description, its amount (transaction rows: signed, positive for money in; balance rows: the balance), its date and the parser plugin that read its statement.
- A row counts in its date's month unless its income or expense rule moves it (see `month` below).
- `income` and `expense` rules match only transaction rows, `asset` and `liability` rules only balance rows, `ignore` rules both.
- All valid rule plugins are used together, sorted by `priority` (lower first), then by file name; inside a plugin, rules are tried top to bottom.
- The first rule that matches decides kind, type and category, so put specific rules before general ones.
- Then, for rows that became an asset or a liability, the tags of all plugins (in the same order) set the emergency-fund flag and the goal (assets only) and the account. Tags never classify.
- A transaction that no rule matches stays uncategorised.
- Rules are applied automatically after statements are read, and again whenever Apply rules is used.

## Keys

```yaml
name: 'Personal rules'            # required; shown in the app
description: 'My categories'      # optional
version: 1                        # optional (default 1); bump it on every change
priority: 100                     # optional (default 100); lower values apply first
appliesTo:                        # optional
  parsers: ['harbour-bank-savings-parser.yaml']   # parser plugin file names; default all statements
rules:                            # rules and/or tags are needed; tried top to bottom, first match decides
  - kind: expense                 # required: income, expense, asset, liability or ignore
    type: essential               # required for income and expense
    category: 'Food'              # required except for ignore
    subcategory: 'Groceries'      # optional
    description: 'Groceries'      # optional; the short text shown instead of the statement's
    match:                        # optional; no match means every row of the rule's kinds
      description: '(?i)fresh mart|green grocer'   # optional; pattern searched in the description
      direction: out              # optional (default any): in, out or any
  - kind: income
    type: active
    category: 'Salary'
    month: next                   # optional, income and expense only: next or previous month
    match:
      description: '(?i)salary'
      dayMin: 25                  # optional; earliest day of the month (dayMax: latest), 1 to 31
  - kind: income
    type: active
    category: 'Salary'
    match:
      description: '(?i)salary'
  - kind: income
    type: passive
    category: 'Interest'
    match:
      description: '(?i)interest'
      amountMin: 1                # optional; smallest amount without sign (amountMax: largest)
  - kind: ignore                  # transfers between own accounts
    category: 'Transfer'          # optional for ignore
    match:
      description: '(?i)own account transfer'
  - kind: asset
    category: 'Savings'
    match:
      description: '(?i)^savings account'
  - kind: asset
    category: 'Fixed deposit'
    match:
      description: '(?i)fixed deposit'
  - kind: liability
    category: 'Credit card'
    match:
      description: '(?i)card outstanding'
  - kind: expense                 # catch-all, placed last
    type: non-essential
    category: 'Other'
    match: {}
tags:                             # optional; personal choices for asset and liability rows
  - isEmergencyFund: true         # optional; true or false, assets only
    goal: 'Emergency fund'        # optional; the Kavero goal's name, assets only
    match:                        # optional; no match means every asset and liability
      category: '^Fixed deposit$' # optional; pattern on the category the rules gave
  - goal: 'House'
    match:
      description: '(?i)savings account 2'   # optional; pattern searched in the description
  - account: 'Harbour Bank'       # optional; the Kavero account, assets and liabilities
    match:
      description: '(?i)savings account|card outstanding'
```

### `match` keys (all optional; every key given must match)

| key | meaning |
|---|---|
| `description` | a pattern searched anywhere in the row's description |
| `direction` | `in`, `out` or `any` (the default) |
| `amountMin`, `amountMax` | the amount without its sign, inclusive |
| `dayMin`, `dayMax` | the day of the month of the row's date, 1 to 31, inclusive |

### Counting a row in another month (`month`)

`month: next` or `month: previous` on an income or expense rule counts its rows in the next or the previous month (31 December with `next` counts in January of the next year). Use it with `dayMin` or `dayMax` in a rule placed before the plain rule for the same text:

```yaml
  - kind: income                  # salary or rent received at a month's end, for the next month
    type: active
    category: 'Salary'
    month: next
    match: {description: '(?i)salary', dayMin: 25}
  - kind: expense                 # a bill paid in a month's first days, for the month before
    type: essential
    category: 'Utilities'
    month: previous
    match: {description: '(?i)electricity', dayMax: 5}
```

`month` is not allowed on asset, liability or ignore rules.

### Balance rows and net worth

A parser plugin with a `balances` section stores balance rows. An `asset` or `liability` rule turns one into a net-worth row, and applying the rules again updates it, including `isEmergencyFund` and `goal`, which come from tags (the Data page only shows them). Match the account by its description or by a number at its end.

### Tags (emergency fund, goals and accounts)

These are personal choices and go in `tags`, usually in a rule plugin of their own that may hold only `name`, `priority` and `tags`.

- Tags apply only to rows the rules made an asset or a liability, and a liability takes only `account`. Other rows are never tagged, and tags never change a row's kind or category.
- A tag sets `isEmergencyFund`, `goal`, `account` or several of them, and needs at least one.
- Tags of all plugins are tried in the rules' order. Each field is set by the first matching tag that sets it, so one tag can give the goal and another the flag, and an earlier `isEmergencyFund: false` overrides a broader `true` further down.
- An asset that no tag sets is not the emergency fund and has no goal; a row with no `account` belongs to no account.
- `account` groups holdings into one Kavero account. The export adds missing accounts to Kavero and sets each account's balance to its latest month's assets minus its liabilities; it never changes an account's other details.

Tag `match` keys (all optional; every key given must match; `match: {}` matches every asset):

| key | meaning |
|---|---|
| `description` | a pattern searched anywhere in the row's description |
| `category` | a pattern on the category the rules gave the row |
| `subcategory` | a pattern on the subcategory the rules gave the row; a missing subcategory counts as empty |
| `parser` | the file name of the parser plugin that read the row's statement |

Write tags only when the user asks for them.

### Regex rules

- The app's engine has no look-around and no back-references.
- `(?i)` at the start makes a pattern case-insensitive, `\b` marks a word boundary, `|` separates alternatives.
- In YAML, write patterns in single quotes; a quote inside is written as two quotes.
- Descriptions often hold reference numbers and payment ids, so match their stable part.

### Library metadata (only for rule plugins shared in the community library)

A general rule plugin shared in the public library (`kavero-plugins`) has a `library` block; it is optional otherwise and does not change how rules apply. Only general category rules are shared; personal ones (tags, goals, accounts, one's own merchants) never are.

```yaml
library:
  country: 'Global'               # English name, or Global; the file's folder in the library
                                  # is the country's rules folder or the global one
  author:
    name: 'A. Writer'
  maintainer: 'a-writer'
  updated: '2026-10-04'
```

## Tips for writing rules

1. Look at the uncategorised transactions in the rule plugin's preview, with its only-uncategorised filter.
2. Group similar merchants into one rule with `|`.
3. Use `direction` to tell refunds from purchases.
4. Keep category names written the same way every time, capitals included.
5. Every income or expense rule needs a `type`; asset, liability and ignore rules must not have one.

## Manual items (not classified by rules)

Rows from `manual-items.yaml` (amounts that do not arrive by e-mail, with a start amount and a monthly increment) keep the kind, type and category of that file and are not re-classified by rules. Tags do apply to them, matching their name as the description or their category, whatever the plugin's `appliesTo`.
)GUIDE";

}  // namespace

// The string belongs to the function, so a caller may keep the reference, or a view of it, until
// static objects are destroyed at the program's end, and needs a copy only to change the text.
// There is no error result. The first call allocates, and if that throws, the static counts as not
// yet initialised and the next call tries again.
const std::string& parser_format_guide() {
    // Set up when control first comes here and not at program start, so a run that never asks for
    // the manual does not pay for the conversion. The constant it reads is constexpr and ready
    // before any code runs, so even the initialiser of a global elsewhere may call this. Threads
    // that arrive together wait for a single initialisation, and as the string is const, they can
    // all read it afterwards without a lock.
    static const std::string text = with_crlf(kParserGuide);
    // Each call gives the same object, and no later call writes to it, so views taken earlier stay
    // valid. The line ends are final at this point: whoever stores the text has to write it byte
    // for byte, because an output step that adds carriage returns of its own would double them.
    return text;
}

// The sample rules and tags fit the rows that the parser manual's samples give, and an edit to one
// should keep that. The line "Savings account 2 5,000.00" matches the sample balances pattern
// there and gives the description "Savings account 2". Here the rule for "^savings account" makes
// that row an asset in the category Savings. The first tag asks for "Fixed deposit" and passes it
// by, the second sets the goal House, and the third sets the account Harbour Bank.
const std::string& rule_format_guide() {
    // A variable of its own despite the shared name, so asking for this manual leaves the other
    // one unconverted. Both must go through with_crlf, or the two manuals would differ in their
    // line ends. After the first call the text is in memory twice, as the constant with line feeds
    // and as this copy with CRLF.
    static const std::string text = with_crlf(kRuleGuide);
    // Returning a reference to a local is valid only because the local is static; without that
    // word the caller would hold a string already destroyed. Returning by value instead would copy
    // the whole manual at each call.
    return text;
}

}  // namespace kz
