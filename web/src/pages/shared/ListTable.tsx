import type { ReactNode } from 'react';
import './listing.css';

// A heading of a listing table: its text, and whether the column holds numbers.
export type Column = string | { text: string; num: true };

// The frame's plain table in a horizontal scroller, with number columns
// right-aligned in the heading as in the cells.
export function ListTable(props: { head: Column[]; className?: string; children: ReactNode }) {
  return (
    <div className="table-scroll">
      <table className={props.className ? `plain-table ${props.className}` : 'plain-table'}>
        <thead>
          <tr>
            {props.head.map((column, index) =>
              typeof column === 'string' ? (
                <th key={index}>{column}</th>
              ) : (
                <th key={index} className="num">
                  {column.text}
                </th>
              ),
            )}
          </tr>
        </thead>
        <tbody>{props.children}</tbody>
      </table>
    </div>
  );
}
