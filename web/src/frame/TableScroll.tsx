import { useLayoutEffect, useRef, type ReactNode } from 'react';

// A table that may be wider than its card scrolls sideways inside this box.
// The window's own scroll bars show only under the pointer, so the box draws
// a bar of its own and shades each edge that hides columns: the user sees
// that there is more without pointing at it. The bar stays at the bottom of
// the window while the table runs on below it, so a long table is scrolled
// sideways without going to its last row first; it is a scroller of its own,
// as wide as the table, kept at the table's scroll position both ways. The
// shading follows the scroll position through data attributes, without
// drawing the table again.
// `keepsEnd` says the table keeps its last columns in view itself (cells
// marked "sticky-end", and "sticky-end-2" for the one before the last),
// which then carry the right edge's shade. The one before the last stands
// left of the last, whose width its content decides: the box measures it
// whenever the table's size changes.
export function TableScroll(props: { keepsEnd?: boolean; children: ReactNode }) {
  const frame = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const barWidth = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const outer = frame.current;
    const inner = box.current;
    const scroller = bar.current;
    const spacer = barWidth.current;
    if (!outer || !inner || !scroller || !spacer) return;
    const mark = (name: string, on: boolean) => {
      if (on) outer.setAttribute(name, '');
      else outer.removeAttribute(name);
    };
    const update = () => {
      const hidden = inner.scrollWidth - inner.clientWidth;
      mark('data-scrolls', hidden > 1);
      mark('data-more-left', inner.scrollLeft > 1);
      mark('data-more-right', hidden - inner.scrollLeft > 1);
      if (scroller.scrollLeft !== inner.scrollLeft) scroller.scrollLeft = inner.scrollLeft;
    };
    const follow = () => {
      if (inner.scrollLeft !== scroller.scrollLeft) inner.scrollLeft = scroller.scrollLeft;
    };
    const measure = () => {
      const last = inner.querySelector('th.sticky-end');
      if (last) outer.style.setProperty('--sticky-end-width', `${last.getBoundingClientRect().width}px`);
      spacer.style.width = `${inner.scrollWidth}px`;
      update();
    };
    measure();
    inner.addEventListener('scroll', update, { passive: true });
    scroller.addEventListener('scroll', follow, { passive: true });
    const observer = new ResizeObserver(measure);
    observer.observe(inner);
    for (const child of inner.children) observer.observe(child);
    return () => {
      inner.removeEventListener('scroll', update);
      scroller.removeEventListener('scroll', follow);
      observer.disconnect();
    };
  }, []);
  return (
    <div ref={frame} className={props.keepsEnd ? 'table-frame keeps-end' : 'table-frame'}>
      <div ref={box} className="table-scroll">
        {props.children}
      </div>
      <div ref={bar} className="table-bar" aria-hidden="true">
        <div ref={barWidth} />
      </div>
    </div>
  );
}
