// The records that cross the command boundary, with the back end's own
// camelCase field names. Fields the back end may leave out are optional;
// fields it always sends, possibly as null, are typed `T | null`.

export type Month = string; // "YYYY-MM"
export type Day = string; // "YYYY-MM-DD"

// ---- configuration and accounts ----

export type SignIn = 'password' | 'microsoft';

export interface Settings {
  pluginsDir: string;
  databasePath: string;
  autoFetchOnStartup: boolean;
  kvrFolder: string;
  autoExportAfterSync: boolean;
}

export interface WatchedSender {
  id: string;
  address: string;
  institution: string;
  subjectContains: string;
  hasFilePassword: boolean;
  parserPlugin: string | null;
}

export interface EmailAccount {
  id: string;
  providerId: string;
  label: string;
  email: string;
  imapHost: string;
  imapPort: number;
  username: string;
  mailbox: string;
  savePath: string;
  enabled: boolean;
  senders: WatchedSender[];
  signIn: SignIn;
  microsoftClientId?: string;
  // The name its statement files carry when it is not the label: the label
  // they were saved with before the account was renamed.
  fileLabel?: string;
}

export interface EmailProvider {
  id: string;
  name: string;
  domains: string[];
  imapHost: string;
  imapPort: number;
  username: string;
  passwordKind: string;
  helpUrl: string | null;
  passwordUrl: string | null;
  steps: string[];
  notes: string | null;
  signIn: SignIn;
}

export interface SaveAccountRequest {
  account: EmailAccount;
  password: string | null;
}

// ---- shared record formats ----

export type PasswordSource =
  | { kind: 'none' }
  | { kind: 'auto' }
  | { kind: 'sender'; accountId: string; senderId: string }
  | { kind: 'typed'; password: string };

export type SignInPollResult = { status: 'pending' } | { status: 'done'; refreshToken: string; email: string };

export type FileType = 'pdf' | 'csv' | 'excel';
export type PluginKind = 'parser' | 'rule';
export type Kind = 'income' | 'expense' | 'asset' | 'liability' | 'ignore';
export type Table = 'networth' | 'income' | 'expense';

export interface ImportSummary {
  parsed: number;
  alreadyParsed: number;
  noParser: number;
  rows: number;
  categorised: number;
  networth: number;
  errors: string[];
  // One text a stored statement with rows not read, naming its file.
  notRead: string[];
}

export interface AccountSummary {
  account: string;
  summary: ImportSummary;
}

export interface AddStatementsResult {
  files: ReceivedFile[];
  parserLinked: boolean;
  summary: ImportSummary;
}

export interface ParseRunResult {
  database: string;
  files: FileParseResult[];
  ruleFiles: string[];
  ruleProblems: string[];
  backup: string | null;
}

export interface ApplyRulesSummary {
  total: number;
  categorised: number;
  income: number;
  expense: number;
  ignored: number;
  networth: number;
  ruleFiles: string[];
  ruleProblems: string[];
  backup: string;
}

// ---- statement store ----

// "replaced": a file not read because a later version of its statement is.
export type StatementStatus = 'read' | 'arrived' | 'failed' | 'missing' | 'expected' | 'replaced';

export interface StatementOverviewRow {
  accountId: string;
  account: string;
  senderId: string;
  institution: string;
  sender: string;
  month: Month;
  status: StatementStatus;
  fileName?: string;
  path?: string;
  rows: number;
  statementId?: number;
  dataMonth?: Month;
  note?: string;
  parser?: string;
  // What went wrong in a statement that was read (its rows not read).
  problems: string[];
}

// Only counted by the interface; its fields are the back end's business.
export type StoredStatement = Record<string, unknown>;

export interface RemoveStatementsResult {
  statements: StoredStatement[];
  rows: number;
  filesDeleted: number;
  filesKeptOutside: number; // not deleted: outside every statements folder
  backup: string;
}

export interface DbBackup {
  path: string;
  when: string;
  reason: string;
  size: number;
}

export interface StatementFileEntry {
  path: string;
  relative: string;
  fileType: FileType;
  size: number;
}

export interface FileParseResult {
  path: string;
  relative: string;
  transactions: number;
  categorised: number;
  networth: boolean;
  unmatched: number;
  error: string | null;
  skipped: string | null;
  storedBy: string | null;
}

// ---- statement reading and parser plugins ----

export interface ParsedRow {
  seq: number;
  rowType: 'transaction' | 'balance';
  date: string;
  description: string;
  debit: number | null;
  credit: number | null;
  amount: number | null;
  balance: number | null;
  page: number | null;
}

export interface UnmatchedText {
  page: number | null;
  reason: string;
  text: string;
}

export interface ParseOutput {
  fields: [string, string][];
  rows: ParsedRow[];
  unmatched: UnmatchedText[];
  warnings: string[];
  skipped: number;
}

export interface FilePreview {
  fileType: FileType;
  pages: string[];
  rows: string[][];
  readError: string | null;
  pluginErrors: string[];
  output: ParseOutput | null;
}

export type PreviewUnmatched = UnmatchedText;

export interface PreviewResults {
  file: string;
  transactions: number;
  moneyIn: number;
  moneyOut: number;
  fieldsFound: string[];
  warnings: string[];
  unmatched: PreviewUnmatched[];
  skipped: number;
  matchesCurrent: boolean;
}

// ---- rules and classification ----

export interface RuleMatch {
  description?: string;
  direction: 'any' | 'in' | 'out';
  amountMin?: number;
  amountMax?: number;
  dayMin?: number;
  dayMax?: number;
}

export interface Rule {
  kind: Kind;
  type?: string;
  category: string;
  subcategory?: string;
  description?: string;
  month?: 'next' | 'previous';
  match: RuleMatch;
}

export interface TagMatch {
  description?: string;
  category?: string;
  subcategory?: string;
  parser?: string;
}

export interface Tag {
  isEmergencyFund?: boolean;
  goal?: string;
  account?: string;
  match: TagMatch;
}

export interface RulePlugin {
  rules: Rule[];
  tags: Tag[];
  appliesTo: { parsers: string[] };
}

export interface TransactionRow {
  date: string;
  rowType: string;
  description: string;
  amount: number;
  statement: string;
  kind?: Kind;
}

export interface ChangedRow {
  date: string;
  description: string;
  amount: number;
  before: string;
  after: string;
}

export interface RulePreviewResult {
  databaseMissing: boolean;
  errors: string[];
  otherProblems: string[];
  ruleFiles: string[];
  total: number;
  categorised: number;
  rows: TransactionRow[];
  ruleCounts: Record<string, number>;
  tagCounts: Record<string, number>;
  changed: number;
  changedMonths: Month[];
  changedRows: ChangedRow[];
}

// ---- mail collection ----

export interface FetchRequest {
  accountId: string;
  from: Day;
  to: Day;
  senderIds: string[];
}

export interface ReceivedFile {
  received: string | null;
  senderId: string;
  sender: string;
  institution: string;
  subject: string;
  fileName: string;
  path: string | null;
  save: 'saved' | 'alreadySaved' | 'failed';
  message: string | null;
}

export interface FetchResult {
  mailbox: string;
  emailsFound: number;
  emailsWithoutFiles: number;
  // found by the server's search, dropped as not from the watched sender
  notFromSender: number;
  files: ReceivedFile[];
  missing: unknown[];
}

export interface FetchProgress {
  message: string;
  done: number;
  total: number;
  // files newly saved by this fetch so far
  saved: number;
  // the server has kept the fetch waiting for its answer a while
  waiting?: boolean;
}

export interface DeviceCodeInfo {
  userCode: string;
  verificationUri: string;
  deviceCode: string;
  interval: number;
  expiresIn: number;
}

// ---- export to Kavero ----

export interface ExportRowSource {
  statementId: number;
  fileName: string;
  rule: string | null;
  text: string;
  bank: string | null;
  month: Month;
  account: string | null;
  date: Day;
}

export interface ExportRow {
  id: number;
  sourceId: string;
  type: string;
  category: string;
  description: string;
  amount: number;
  monthYear: Month;
  isEmergencyFund: boolean;
  goal: string | null;
  account: string | null;
  source: ExportRowSource | null;
}

// What `data_rows` and `ignored_rows` answer when asked for a list's summary
// rather than its rows: its months (newest first, as the store orders texts)
// with their numbers of rows, and the statements its rows come from.
export interface ListMonth {
  month: Month;
  rows: number;
}

export type ListSource = Pick<ExportRowSource, 'statementId' | 'fileName' | 'bank' | 'account'>;

export interface RowListSummary {
  months: ListMonth[];
  sources: ListSource[];
  rowsWithoutSource: boolean;
}

// The months a row list is asked for, both included; a bound left out
// leaves that side open.
export interface MonthBounds {
  from?: Month;
  to?: Month;
  // Only the rows the Data page's search finds: the term as it lower-cased
  // it, and its amounts' grouping; with a limit, only the first that many.
  search?: string;
  grouping?: 'in' | 'intl';
  limit?: number;
}

export type ChangeKind = 'new' | 'updated' | 'unchanged' | 'removed';

export interface ExportChange {
  monthYear: Month;
  type: string;
  category: string;
  description: string;
  amount: number;
  change: ChangeKind;
}

export interface TableExportResult {
  table: Table;
  path: string;
  exists: boolean;
  manualKept: number;
  added: number;
  updated: number;
  unchanged: number;
  removed: number;
  changes: ExportChange[];
  skippedDuplicates: string[];
  // The row made in KVR that stands for each skipped duplicate, in order.
  skippedMatches: string[];
}

export interface GoalsExportResult {
  path: string;
  exists: boolean;
  kept: number;
  added: string[];
}

export interface AccountBalance {
  name: string;
  balance: number;
  monthYear: Month;
  previous: number | null;
}

export interface AccountsExportResult {
  path: string;
  exists: boolean;
  kept: number;
  added: AccountBalance[];
  updated: AccountBalance[];
}

export interface KvrExportResult {
  folder: string;
  suffix: string;
  newDataSet: boolean;
  otherSuffixes: string[];
  files: TableExportResult[];
  goals: GoalsExportResult;
  accounts: AccountsExportResult;
  backup: string | null;
  // set when the files were written but the export history could not be
  historyError?: string | null;
}

export interface ExportRecord {
  when: string;
  folder: string;
  months: Month[];
  changes: number;
  backup: string | null;
}

export interface ExportHistory {
  history: ExportRecord[];
  backups: string[];
}

export type KvrTableName =
  | 'networth'
  | 'income'
  | 'expense'
  | 'goals'
  | 'ef'
  | 'settings'
  | 'planned'
  | 'accounts'
  | 'transfer_rules';

export interface TableFile {
  header: string[];
  rows: string[][];
  hash: string;
}

export interface DataSet {
  folder: string;
  suffix: string | null;
  files: Partial<Record<KvrTableName, TableFile>>;
  // set once, when opening the folder undid a cut-off write and kept a table Kavero saved since
  notice?: string | null;
}

export interface KvrWrite {
  base: KvrTableName;
  header: string[];
  rows: string[][];
  expectedHash: string | null;
}

export interface KvrWriteResult {
  files: DataSet;
  backup: string | null;
}

// ---- manual items ----

export interface ManualItemSummary {
  name: string;
  kind: string;
  type: string | null;
  category: string;
  start: Month;
  end: Month | null;
  amount: number;
  increment: number;
  changes: number;
  current: [Month, number] | null;
}

export interface ManualItemsInfo {
  path: string;
  exists: boolean;
  items: ManualItemSummary[];
  errors: string[];
}

// ---- backups and archives ----

export interface ArchivedYear {
  year: string;
  files: number;
  bytes: number;
  archived: boolean;
}

export interface AppFolderInfo {
  folder: string;
  oldStatements: string;
  statementsBytes: number;
  statementsFiles: number;
  databaseBytes: number;
  years: ArchivedYear[];
  oldestMonth: Month | null;
}

export interface BackupExportResult {
  path: string;
  files: number;
  bytes: number;
  passwords: number;
  notIncluded: string[];
}

export interface BackupImportResult {
  files: number;
  passwords: number;
  backup: string;
  // Why the passwords were not all saved in the keyring; empty when they were.
  passwordsNotSaved?: string;
}

export interface Manifest {
  app: string;
  formatVersion: number;
  created: string;
  sourceFolder: string;
  includesStatements: boolean;
  includesPasswords: boolean;
}

// ---- plugin library, sharing and prompts ----

export interface PluginFileInfo {
  fileName: string;
  path: string;
  kind: PluginKind;
  name: string | null;
  description: string | null;
  errors: string[];
}

export interface Author {
  name: string;
  link: string;
}

export interface LibraryInfo {
  country?: string;
  institution?: string;
  statementType?: string;
  emailDomains?: string[];
  author?: Author | null;
  maintainer?: string;
  updated?: string;
}

export interface InstalledEntry {
  path: string;
  version: number;
  sha256: string;
}

export interface InstalledPluginStatus {
  fileName: string;
  path: string;
  name: string;
  kind: string;
  installedVersion: number;
  libraryVersion: number | null;
  edited: boolean;
}

export interface PluginInstallResult {
  fileName: string;
  version: number;
  changed: boolean;
  keptYours: string | null;
}

export interface LibrarySuggestion {
  path: string;
  kind: string;
  name: string;
  description: string;
  version: number;
  country: string;
  institution: string;
  statementType: string;
  fileTypes: FileType[];
  emailDomains: string[];
  author: Author | null;
  maintainer: string;
  updated: string;
  sha256: string;
  size: number;
  installedAs: string | null;
}

export interface SharedEntry {
  path: string;
  version: number;
  url: string;
  number: number;
  date: Day;
}

export interface ShareCheck {
  kind: PluginKind;
  pluginName: string;
  version: number;
  library: LibraryInfo;
  suggestedEmailDomains: string[];
  path: string;
  yaml: string;
  problems: string[];
  lastShared: SharedEntry | null;
}

export interface ShareResult {
  url: string;
  number: number;
}

export interface PromptRequest {
  fileName: string | null;
  newName: string;
  statementsPath: string;
  password: PasswordSource;
  includeSample: boolean;
  sampleFile: string | null;
  request: string;
  currentYaml: string;
  previewResults: PreviewResults | null;
}

export interface RulePromptRequest {
  fileName?: string;
  newName: string;
  request: string;
  currentYaml: string;
  includeTransactions: boolean;
}
