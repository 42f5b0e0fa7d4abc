// Preview and run results for the Export page's unit tests.
import type { ChangeKind, ExportChange, KvrExportResult, Table, TableExportResult } from '../../frame/records';

export const change = (change: ChangeKind, monthYear = '2026-10', description: string = change): ExportChange => ({
  monthYear,
  type: 'Essential',
  category: 'Food',
  description,
  amount: 10,
  change,
});

export const file = (
  table: Table,
  changes: ExportChange[],
  skippedDuplicates: string[] = [],
  skippedMatches: string[] = [],
): TableExportResult => ({
  table,
  path: `/kavero/${table}_a.csv`,
  exists: true,
  manualKept: 0,
  added: 0,
  updated: 0,
  unchanged: 0,
  removed: 0,
  changes,
  skippedDuplicates,
  skippedMatches,
});

export const result = (files: TableExportResult[], over: Partial<KvrExportResult> = {}): KvrExportResult => ({
  folder: '/kavero',
  suffix: '_a',
  newDataSet: false,
  otherSuffixes: [],
  files,
  goals: { path: '/kavero/goals_a.csv', exists: true, kept: 0, added: [] },
  accounts: { path: '/kavero/accounts_a.csv', exists: true, kept: 0, added: [], updated: [] },
  backup: null,
  ...over,
});

