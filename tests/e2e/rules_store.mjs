// A store of many rows for the Rules page: CSV statements of merchant
// payments, read by a CSV parser plugin through the real back end.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const CSV_PARSER = `name: Merchant CSV
fileTypes: [csv]
dateFormats: ['%Y-%m-%d']
table:
  columns:
    date: 'Date'
    description: 'Description'
    amount: 'Amount'
sign: signed
`;

// Merchants 000 to 399, in a few shapes of statement text; a small
// generator of its own keeps every run's rows the same.
function* descriptions(seed) {
  let state = seed >>> 0;
  const below = (n) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % n;
  };
  for (;;) {
    const merchant = String(below(400)).padStart(3, '0');
    const shape = below(4);
    const amount = ((below(2) ? 1 : -1) * (1 + below(2000)) * 0.75).toFixed(2);
    const text =
      shape === 0
        ? `UPI/${100000 + below(900000)}/MERCHANT${merchant}/PAYMENT`
        : shape === 1
          ? `POS ${below(99999)} MERCHANT${merchant} CITY CENTRE`
          : shape === 2
            ? `MERCHANT${merchant} BILL REF ${1000 + below(900000)}`
            : `NEFT TRANSFER ${below(99999999)} MERCHANT${merchant}`;
    yield { text, amount, day: 1 + below(28) };
  }
}

// `files` statements of `rows` rows each, one month apart from January 2020.
export function writeCsvStatements(folder, files, rows, seed = 7) {
  mkdirSync(folder, { recursive: true });
  const source = descriptions(seed);
  for (let f = 0; f < files; f++) {
    const year = 2020 + Math.floor(f / 12);
    const month = String((f % 12) + 1).padStart(2, '0');
    const lines = ['Date,Description,Amount'];
    for (let r = 0; r < rows; r++) {
      const { text, amount, day } = source.next().value;
      lines.push(`${year}-${month}-${String(day).padStart(2, '0')},${text},${amount}`);
    }
    writeFileSync(join(folder, `statement-${String(f).padStart(3, '0')}.csv`), lines.join('\n') + '\n');
  }
}

// Reads every statement of the folder into the store with the parser.
export async function storeStatements(app, folder, parser) {
  const run = await app.call('run_plugin', {
    fileName: parser,
    statementsPath: folder,
    password: { kind: 'none' },
    replaceOther: false,
  });
  if (run.tag !== 'r') throw new Error(`run_plugin failed: ${JSON.stringify(run.value)}`);
  const failed = run.value.files.filter((f) => f.error);
  if (failed.length > 0) throw new Error(`statements not read: ${JSON.stringify(failed)}`);
  return run.value;
}
