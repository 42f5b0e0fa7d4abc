// The one table of back-end commands. Each method fixes its command's name and
// the exact keys of its arguments, so no page builds a call of its own; the
// table checks nothing, and optional values travel as null, never left out.
import type * as R from './records';
import { invoke } from './shell';

export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

type ListAnswer<S extends boolean> = S extends true ? R.RowListSummary : R.ExportRow[];

// The row lists' optional arguments are sent only when given, so that a
// plain call keeps its argument record as it always was.
function listArgs(months: R.MonthBounds | undefined, summary: boolean | undefined): Record<string, unknown> {
  const args: Record<string, unknown> = {};
  if (typeof months?.from === 'string') args.from = months.from;
  if (typeof months?.to === 'string') args.to = months.to;
  if (months?.search) args.search = months.search;
  if (months?.grouping) args.grouping = months.grouping;
  if (typeof months?.limit === 'number') args.limit = months.limit;
  if (summary === true) args.summary = true;
  return args;
}

export function makeCommands(call: Invoke) {
  const c =
    <T>(command: string) =>
    (args: Record<string, unknown> = {}) =>
      call(command, args) as Promise<T>;
  const orNull = <T>(value: T | null | undefined): T | null => (value === undefined ? null : value);
  const emptyAsNull = (value: string | null | undefined): string | null => (value ? value : null);

  return {
    listAccounts: () => c<R.EmailAccount[]>('list_accounts')(),
    saveAccount: (req: R.SaveAccountRequest) => c<R.EmailAccount>('save_account')({ req }),
    deleteAccount: (id: string) => c<null>('delete_account')({ id }),
    saveSender: (accountId: string, sender: R.WatchedSender, filePassword?: string | null) =>
      c<R.WatchedSender>('save_sender')({ accountId, sender, filePassword: emptyAsNull(filePassword) }),
    deleteSender: (accountId: string, senderId: string) => c<null>('delete_sender')({ accountId, senderId }),
    testConnection: (account: R.EmailAccount, password?: string | null) =>
      c<number>('test_connection')({ account, password: emptyAsNull(password) }),
    defaultSavePath: () => c<string>('default_save_path')(),
    microsoftSignInStart: (clientId: string) => c<R.DeviceCodeInfo>('microsoft_sign_in_start')({ clientId }),
    microsoftSignInPoll: (clientId: string, deviceCode: string) =>
      c<R.SignInPollResult>('microsoft_sign_in_poll')({ clientId, deviceCode }),
    fetchStatements: (req: R.FetchRequest) => c<R.FetchResult>('fetch_statements')({ req }),
    getSettings: () => c<R.Settings>('get_settings')(),
    saveSettings: (settings: R.Settings) => c<null>('save_settings')({ settings }),
    setAutoFetch: (enabled: boolean) => c<null>('set_auto_fetch')({ enabled }),
    listPlugins: () => c<R.PluginFileInfo[]>('list_plugins')(),
    readPlugin: (fileName: string) => c<string>('read_plugin')({ fileName }),
    libraryInstalled: () => c<Record<string, R.InstalledEntry>>('library_installed')(),
    librarySuggest: (address: string, institution: string) =>
      c<R.LibrarySuggestion[]>('library_suggest')({ address, institution }),
    libraryInstall: (path: string) => c<R.PluginInstallResult>('library_install')({ path }),
    libraryCheck: () => c<R.InstalledPluginStatus[]>('library_check')(),
    sharePrepare: (fileName: string, details?: R.LibraryInfo | null) =>
      c<R.ShareCheck>('share_prepare')({ fileName, details: orNull(details) }),
    shareSend: (fileName: string, details: R.LibraryInfo, saveDetails: boolean) =>
      c<R.ShareResult>('share_send')({ fileName, details, saveDetails }),
    savePlugin: (fileName: string | null, content: string, kind?: R.PluginKind) =>
      c<R.PluginFileInfo>('save_plugin')({ fileName, content, kind: kind === 'rule' ? 'rule' : 'parser' }),
    deletePlugin: (fileName: string) => c<string>('delete_plugin')({ fileName }),
    pluginFormat: () => c<string>('plugin_format')(),
    validatePlugin: (content: string, kind?: R.PluginKind, fileName?: string | null) =>
      c<string[]>('validate_plugin')({
        content,
        kind: kind === 'rule' ? 'rule' : 'parser',
        fileName: orNull(fileName),
      }),
    ruleFormat: () => c<string>('rule_format')(),
    rulePreview: (fileName: string, content: string) =>
      c<R.RulePreviewResult>('rule_preview')({ fileName, content }),
    applyRules: () => c<R.ApplyRulesSummary>('apply_rules')(),
    parseRulePlugin: (content: string) => c<R.RulePlugin>('parse_rule_plugin')({ content }),
    buildRulePrompt: (req: R.RulePromptRequest) => c<string>('build_rule_prompt')({ req }),
    yamlFromAiReply: (reply: string) => c<string>('yaml_from_ai_reply')({ reply }),
    resolvePassword: (source: R.PasswordSource, filePath?: string | null) =>
      c<string | null>('resolve_password')({ source, filePath: orNull(filePath) }),
    listStatementFiles: (path: string) => c<R.StatementFileEntry[]>('list_statement_files')({ path }),
    readFileBytes: (path: string) => c<Uint8Array>('read_file_bytes')({ path }),
    buildPrompt: (req: R.PromptRequest) => c<string>('build_prompt')({ req }),
    previewParse: (content: string, filePath: string, password: R.PasswordSource) =>
      c<R.FilePreview>('preview_parse')({ content, filePath, password }),
    runPlugin: (fileName: string, statementsPath: string, password: R.PasswordSource, replaceOther?: boolean) =>
      c<R.ParseRunResult>('run_plugin')({ fileName, statementsPath, password, replaceOther: replaceOther ?? false }),
    exportCsv: (outPath: string) => c<number>('export_csv')({ outPath }),
    // `months`: only the rows of those months (and of a search, the first
    // `limit` it finds); `summary`: the list's RowListSummary instead of its
    // rows.
    dataRows: <S extends boolean = false>(table: R.Table, months?: R.MonthBounds, summary?: S) =>
      c<ListAnswer<S>>('data_rows')({ table, ...listArgs(months, summary) }),
    ignoredRows: <S extends boolean = false>(months?: R.MonthBounds, summary?: S) =>
      c<ListAnswer<S>>('ignored_rows')(listArgs(months, summary)),
    setKvrFolder: (folder: string) => c<null>('set_kvr_folder')({ folder }),
    kvrExport: (write: boolean) => c<R.KvrExportResult>('kvr_export')({ write }),
    exportInfo: () => c<R.ExportHistory>('export_info')(),
    kvrFiles: () => c<R.DataSet>('kvr_files')(),
    kvrWrite: (suffix: string, writes: R.KvrWrite[]) => c<R.KvrWriteResult>('kvr_write')({ suffix, writes }),
    restoreKvrBackup: (backup: string) => c<string>('restore_kvr_backup')({ backup }),
    listEmailProviders: () => c<R.EmailProvider[]>('list_email_providers')(),
    appFolderInfo: () => c<R.AppFolderInfo>('app_folder_info')(),
    setAutoExport: (enabled: boolean) => c<null>('set_auto_export')({ enabled }),
    archiveStatementYear: (year: string) => c<number>('archive_statement_year')({ year }),
    statementOverview: () => c<R.StatementOverviewRow[]>('statement_overview')(),
    unclassifiedMonths: () => c<R.Month[]>('unclassified_months')(),
    saveTextFile: (path: string, text: string) => c<null>('save_text_file')({ path, text }),
    rereadStatements: (from: R.Month, to: R.Month) => c<R.AccountSummary[]>('reread_statements')({ from, to }),
    addStatements: (accountId: string, senderId: string, month: R.Month, paths: string[]) =>
      c<R.AddStatementsResult>('add_statements')({ accountId, senderId, month, paths }),
    // `paths`: statement files never read into the database, removed by path.
    removeStatements: (ids: number[], deleteFiles: boolean, paths?: string[]) =>
      c<R.RemoveStatementsResult>('remove_statements')(paths ? { ids, deleteFiles, paths } : { ids, deleteFiles }),
    listDbBackups: () => c<R.DbBackup[]>('list_db_backups')(),
    restoreDbBackup: (path: string) => c<string>('restore_db_backup')({ path }),
    storedStatements: () => c<R.StoredStatement[]>('stored_statements')(),
    manualItemsInfo: () => c<R.ManualItemsInfo>('manual_items_info')(),
    createManualItemsFile: () => c<string>('create_manual_items_file')(),
    // `months`: month folders read besides the range, where a sync's fetch
    // saved files outside its window.
    updateData: (from: R.Month | null, to: R.Month | null, months?: string[]) =>
      c<R.AccountSummary[]>('update_data')(
        months ? { from: orNull(from), to: orNull(to), months } : { from: orNull(from), to: orNull(to) },
      ),
    removeStatementMonths: (months: R.Month[], deleteFiles: boolean) =>
      c<R.RemoveStatementsResult>('remove_statement_months')({ months, deleteFiles }),
    exportBackup: (dest: string, includeStatements: boolean, passphrase?: string | null) =>
      c<R.BackupExportResult>('export_backup')({ dest, includeStatements, passphrase: orNull(passphrase) }),
    inspectBackup: (path: string) => c<R.Manifest>('inspect_backup')({ path }),
    importBackup: (path: string, passphrase?: string | null) =>
      c<R.BackupImportResult>('import_backup')({ path, passphrase: orNull(passphrase) }),
  };
}

export type Commands = ReturnType<typeof makeCommands>;

export const commands: Commands = makeCommands(invoke);
