// A small Kavero data folder for the Kavero page's end-to-end tests, and a
// reader that checks the files with python's csv module, as Kavero's own
// tools would read them.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const two = (n) => String(n).padStart(2, '0');
export const monthOf = (date) => `${date.getFullYear()}-${two(date.getMonth() + 1)}`;

// The current month and the one before it, in local time as the page counts.
export function fixtureMonths(now = new Date()) {
  return {
    current: monthOf(now),
    previous: monthOf(new Date(now.getFullYear(), now.getMonth() - 1, 1)),
    nextYear: `${now.getFullYear() + 1}-06`,
  };
}

const SUFFIX = '_e2e';
// A goal's notes may hold a link far longer than its card, without a place to break.
const GOAL_LINK_REF = 'Zk7Qm2Xv9Lp4Rt8Wn3Hc6Jd1Fb5Gs0Ya'.repeat(4);

export function writeKaveroFolder(folder, months = fixtureMonths()) {
  const { current: m, previous: p, nextYear } = months;
  const tables = {
    networth: [
      'id,type,category,description,amount,monthYear,isEmergencyFund,goal',
      `1,Asset,Bank,HDFC savings,250000,${m},1,`,
      `2,Asset,Stocks,Index fund,500000.0,${m},0,Car`,
      `3,Liability,Loan,Car loan,150000,${m},0,`,
      `4,Asset,Bank,HDFC savings,200000,${p},1,`,
      `5,Asset,Gold,"Coins, old",1500,${m},0,`,
    ],
    income: [
      'id,type,category,description,amount,monthYear',
      `10,Active Income,Salary,ACME salary,120000,${m}`,
      `11,Passive Income,Interest,FD interest,5000,${m}`,
    ],
    expense: [
      'id,type,category,description,amount,monthYear',
      `20,Essential,Rent,Flat rent,25000,${m}`,
      `21,Non Essential,Dining,Dinner out,3500,${m}`,
      `22,Essential,Rent,Flat rent,25000,${p}`,
    ],
    goals: [
      'id,name,target,current,deadline,description,colorValue',
      `30,Car,1000000,0,${nextYear},New car: https://cars.example/compare?ref=${GOAL_LINK_REF},${0xff000000 + 0x7e57c2}`,
    ],
    settings: ['key,value', 'currency,INR', 'efTargetMonths,6'],
    planned: ['category,pct', 'Bank,33.33', 'Stocks,33.33', 'Gold,33.34'],
    accounts: [
      'id,name,balance,note,startDate,stopDate,interestRate,comments,nominee',
      '40,SBI Savings,1234.56,Salary account,2020-01-15,,3.5,,Asha',
      '41,HDFC FD,50000,,,,7.1,,',
    ],
    transfer_rules: ['id,fromAccountId,toAccountId,amount,dayOfMonth,note', '50,40,41,10000,5,Monthly FD'],
  };
  mkdirSync(folder, { recursive: true });
  for (const [table, lines] of Object.entries(tables)) writeFileSync(tablePath(folder, table), `${lines.join('\n')}\n`);
  return tables;
}

export const tablePath = (folder, table) => join(folder, `${table}${SUFFIX}.csv`);

const READ = `
import csv, json, sys
with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    print(json.dumps([r for r in csv.reader(f)]))
`;

// Every row of the table, its header first.
export function readTable(folder, table) {
  return JSON.parse(execFileSync('python3', ['-c', READ, tablePath(folder, table)], { encoding: 'utf8' }));
}
