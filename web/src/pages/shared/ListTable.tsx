import type { ReactNode } from 'react';
import { TableScroll } from '../../frame/TableScroll';
import './listing.css';

// A heading of a listing table: its text, and whether the column holds numbers.
export type Column = string | { text: string; num: true };

// The frame's plain table in a horizontal scroller, with number columns
// right-aligned in the heading as in the cells. `stickyEnd` columns at the
// end (one or two; their cells marked "sticky-end", and "sticky-end-2" for
// the one before the last) stay in view while the rest scrolls.
export function ListTable(props: { head: Column[]; className?: string; stickyEnd?: 1 | 2; children: ReactNode }) {
  const fromEnd = (index: number) => props.head.length - 1 - index;
  const sticky = (index: number) =>
    fromEnd(index) < (props.stickyEnd ?? 0) ? (fromEnd(index) === 0 ? 'sticky-end' : 'sticky-end-2') : '';
  const headClass = (column: Column, index: number) =>
    [typeof column === 'string' ? '' : 'num', sticky(index)].filter(Boolean).join(' ') || undefined;
  return (
    <TableScroll keepsEnd={!!props.stickyEnd}>
      <table className={props.className ? `plain-table ${props.className}` : 'plain-table'}>
        <thead>
          <tr>
            {props.head.map((column, index) => (
              <th key={index} className={headClass(column, index)}>
                {typeof column === 'string' ? column : column.text}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>{props.children}</tbody>
      </table>
    </TableScroll>
  );
}
