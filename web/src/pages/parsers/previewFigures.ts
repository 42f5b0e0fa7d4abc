// What the parsed-rows tab and the AI prompt say about one preview.
import { formatNumber } from '../../frame/formats';
import type { ParseOutput, ParsedRow, PreviewResults } from '../../frame/records';

const sum = (rows: ParsedRow[], pick: (r: ParsedRow) => number | null) =>
  rows.reduce((total, r) => total + (pick(r) ?? 0), 0);

export function previewFigures(output: ParseOutput) {
  const transactions = output.rows.filter((r) => r.rowType === 'transaction').length;
  return {
    transactions,
    balanceRows: output.rows.length - transactions,
    moneyIn: sum(output.rows, (r) => r.credit),
    moneyOut: sum(output.rows, (r) => r.debit),
    unmatched: output.unmatched.length,
  };
}

// In the Number format the other pages show amounts in; a row without the
// amount shows nothing.
export const formatAmount = (value: number | null): string => (value === null ? '' : formatNumber(value));

const plainTwo = (value: number | null) => (value === null ? null : value.toFixed(2));

export function searchRows(rows: ParsedRow[], search: string): ParsedRow[] {
  const query = search.trim().toLowerCase();
  if (!query) return rows;
  const numeric = query.replace(/[,\s₹]/g, '');
  const number = /^(\d+\.?\d*|\.\d+)$/.test(numeric) ? numeric : null;
  return rows.filter(
    (r) =>
      r.description.toLowerCase().includes(query) ||
      r.date.toLowerCase().includes(query) ||
      (number !== null &&
        [r.debit, r.credit, r.balance].some((v) => plainTwo(v)?.includes(number) ?? false)),
  );
}

export function previewResults(
  output: ParseOutput,
  file: string,
  ranYaml: string,
  currentYaml: string,
): PreviewResults {
  return {
    file,
    transactions: output.rows.length,
    moneyIn: sum(output.rows, (r) => r.credit),
    moneyOut: sum(output.rows, (r) => r.debit),
    fieldsFound: output.fields.map(([name]) => name),
    warnings: output.warnings,
    unmatched: output.unmatched,
    skipped: output.skipped,
    matchesCurrent: ranYaml === currentYaml,
  };
}
