// The page's three charts, drawn as SVG from chartGeometry.ts.
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { HiddenText } from '../../frame/controls';
import { compactAmount, shortMonth, tint } from './amountTexts';
import {
  AXIS_WIDTH,
  donutArcs,
  lineLayout,
  nearestMonth,
  RANGES,
  smoothPath,
  tooltipLeft,
  type RangeId,
} from './chartGeometry';
import type { BreakdownItem, Series } from './dashboard';

export function DonutChart(props: {
  data: BreakdownItem[];
  size?: number;
  centerTitle: string;
  centerValue: string;
  hovered: number | null;
  onHover: (i: number | null) => void;
}) {
  const size = props.size ?? 130;
  const arcs = donutArcs(
    props.data.map((d) => d.value),
    size,
    props.hovered,
  );
  if (arcs.length === 0)
    return (
      <div className="kvr-donut-empty muted" style={{ width: size, height: size }}>
        No data
      </div>
    );
  const ring = (0.45 - 0.28) * size;
  const hovered = props.hovered === null ? undefined : props.data[props.hovered];
  return (
    <div className="kvr-donut" style={{ width: size, height: size }}>
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} role="img" aria-label={props.centerTitle}>
        {arcs.map((a) => (
          <path
            key={a.index}
            d={a.path}
            fill="none"
            stroke={props.data[a.index].color}
            strokeWidth={a.index === props.hovered ? ring + 4 : ring}
            onMouseEnter={() => props.onHover(a.index)}
            onMouseLeave={() => props.onHover(null)}
          />
        ))}
      </svg>
      <div className="kvr-donut-centre">
        <div className="kvr-donut-title">{(hovered ? hovered.label : props.centerTitle).toUpperCase()}</div>
        <div className="kvr-donut-value mono">{hovered ? compactAmount(hovered.value) : props.centerValue}</div>
      </div>
    </div>
  );
}

export function BarList(props: {
  data: BreakdownItem[];
  hovered: number | null;
  onHover: (i: number | null) => void;
  onLabelTap?: (label: string) => void;
  planned?: (label: string) => ReactNode;
  plannedHead?: ReactNode;
}) {
  if (props.data.length === 0) return null;
  const total = props.data.reduce((a, d) => a + d.value, 0);
  const withPlanned = props.planned !== undefined;
  const tap = props.onLabelTap;
  return (
    <table className={tap ? 'kvr-bars tappable' : 'kvr-bars'}>
      <thead>
        <tr>
          <th>
            <HiddenText>Name</HiddenText>
          </th>
          <th className="num">Actual</th>
          <th className="num">
            <HiddenText>Share</HiddenText>
          </th>
          {withPlanned && <th className="num">Planned</th>}
          {withPlanned && <th className="kvr-planned-head">{props.plannedHead}</th>}
        </tr>
      </thead>
      <tbody>
        {props.data.map((d, i) => (
          <tr
            key={`${i}:${d.label}`}
            className={i === props.hovered ? 'hovered' : undefined}
            style={i === props.hovered ? { background: tint(d.color, 20) } : undefined}
            onMouseEnter={() => props.onHover(i)}
            onMouseLeave={() => props.onHover(null)}
            onClick={tap ? () => tap(d.label) : undefined}
          >
            <td className="kvr-bar-label">
              <span className="kvr-swatch-small" style={{ background: d.color }} />
              {tap ? (
                <button type="button" className="kvr-bar-link" onClick={(e) => { e.stopPropagation(); tap(d.label); }} onFocus={() => props.onHover(i)} onBlur={() => props.onHover(null)}>
                  {i === props.hovered ? <b>{d.label}</b> : d.label}
                </button>
              ) : (
                <span>{i === props.hovered ? <b>{d.label}</b> : d.label}</span>
              )}
            </td>
            <td className="num mono">{compactAmount(d.value)}</td>
            <td className="num mono muted">{`${(total === 0 ? 0 : (d.value / total) * 100).toFixed(1)}%`}</td>
            {withPlanned && <td className="num">{props.planned!(d.label)}</td>}
            {withPlanned && <td />}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function Legend({ series }: { series: Series[] }) {
  return (
    <div className="kvr-legend">
      {series.map((s) => (
        <span key={s.label}>
          <span className="kvr-swatch-small" style={{ background: s.color }} />
          {s.label}
        </span>
      ))}
    </div>
  );
}

function useWidth(): [React.RefObject<HTMLDivElement | null>, number] {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setWidth(el.clientWidth);
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

export function LineChart(props: { series: Series[]; months: string[]; aspectRatio?: number }) {
  const [range, setRange] = useState<RangeId>('1Y');
  const [hover, setHover] = useState<number | null>(null);
  const [box, width] = useWidth();
  const scroller = useRef<HTMLDivElement>(null);
  const gradient = useId();
  const layout = lineLayout(
    props.series.map((s) => s.points),
    props.months,
    range,
    width,
    props.aspectRatio ?? 360 / 160,
  );
  const { shown, plotWidth, plotHeight, height } = layout;

  // The newest month stays in view: scrolled to the right at once and again
  // at the next frame, after the browser has laid out the new width.
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    el.scrollLeft = el.scrollWidth;
    const frame = requestAnimationFrame(() => {
      el.scrollLeft = el.scrollWidth;
    });
    return () => cancelAnimationFrame(frame);
  }, [range, width, shown.length]);

  const bottomY = layout.y(layout.bottom);
  const drawn = shown.length > 0 && width > 0;
  return (
    <div className="kvr-line">
      <div className="kvr-ranges" role="group" aria-label="Range">
        {RANGES.map((r) => (
          <button key={r.id} type="button" className={r.id === range ? 'kvr-range active' : 'kvr-range'} aria-pressed={r.id === range} onClick={() => setRange(r.id)}>
            {r.id}
          </button>
        ))}
      </div>
      <div className="kvr-line-box" ref={box} style={{ height }}>
        {drawn && (
          <>
            <svg className="kvr-axis" width={AXIS_WIDTH} height={height} aria-hidden="true">
              {layout.ticks
                .filter((t) => t !== layout.bottom && t !== layout.top)
                .map((t) => (
                  <text key={t} x={AXIS_WIDTH - 6} y={layout.y(t)} textAnchor="end" dominantBaseline="middle">
                    {compactAmount(t)}
                  </text>
                ))}
            </svg>
            {/* A box that scrolls is reached and scrolled by the keys too. */}
            <div
              className="kvr-line-scroll"
              ref={scroller}
              style={{ overflowX: layout.scrolls ? 'auto' : 'hidden' }}
              {...(layout.scrolls
                ? { tabIndex: 0, role: 'group', 'aria-label': `${props.series.map((s) => s.label).join(', ')} by month` }
                : {})}
            >
              <div className="kvr-line-plot" style={{ width: plotWidth, height }}>
                <svg
                  width={plotWidth}
                  height={height}
                  role="img"
                  aria-label={props.series.map((s) => s.label).join(', ')}
                  onMouseMove={(e) => {
                    const x = e.clientX - e.currentTarget.getBoundingClientRect().left;
                    setHover(nearestMonth(layout, x));
                  }}
                  onMouseLeave={() => setHover(null)}
                >
                  <defs>
                    {props.series.map((s, i) => (
                      <linearGradient key={s.label} id={`${gradient}-${i}`} x1="0" y1="0" x2="0" y2="1">
                        <stop offset="0" stopColor={s.color} stopOpacity={55 / 255} />
                        <stop offset="1" stopColor={s.color} stopOpacity={0} />
                      </linearGradient>
                    ))}
                  </defs>
                  {layout.ticks.map((t) => (
                    <line key={t} className="kvr-grid" x1={0} x2={plotWidth} y1={layout.y(t)} y2={layout.y(t)} />
                  ))}
                  {props.series.map((s, i) => {
                    const points = shown.map((m, k) => ({ x: layout.x(k), y: layout.y(s.points[m] ?? 0) }));
                    const curve = smoothPath(points);
                    const last = points[points.length - 1];
                    const area = `${curve} L${last.x},${bottomY} L${points[0].x},${bottomY} Z`;
                    return (
                      <g key={s.label}>
                        <path d={area} fill={`url(#${gradient}-${i})`} stroke="none" />
                        <path d={curve} fill="none" stroke={s.color} strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" />
                      </g>
                    );
                  })}
                  {shown.map((m, k) =>
                    layout.labelled[k] ? (
                      <text key={m} className="kvr-month-label" x={layout.x(k)} y={height - 8} textAnchor="middle">
                        {shortMonth(m)}
                      </text>
                    ) : null,
                  )}
                  {hover !== null && hover < shown.length && (
                    <g className="kvr-hover">
                      <line x1={layout.x(hover)} x2={layout.x(hover)} y1={6} y2={6 + plotHeight} />
                      {props.series.map((s) => (
                        <circle key={s.label} cx={layout.x(hover)} cy={layout.y(s.points[shown[hover]] ?? 0)} r={4} stroke={s.color} strokeWidth={2} />
                      ))}
                    </g>
                  )}
                </svg>
                {hover !== null && hover < shown.length && (
                  <div className="kvr-tooltip" style={{ top: 4, left: tooltipLeft(layout.x(hover), plotWidth) }}>
                    <div className="kvr-tooltip-month">{shortMonth(shown[hover])}</div>
                    {props.series.map((s) => (
                      <div key={s.label} style={{ color: s.color }} className="mono">
                        {compactAmount(s.points[shown[hover]] ?? 0)}
                        {props.series.length > 1 ? ` ${s.label}` : ''}
                      </div>
                    ))}
                  </div>
                )}
              </div>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
