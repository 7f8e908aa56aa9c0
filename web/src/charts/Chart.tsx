// The chart component: line and bar charts over one x member, drawn as SVG. Only the dashboards and
// reports load this module, after their figures.
import { useLayoutEffect, useRef, useState, type PointerEvent } from 'react';
import { axisTicks, shownLabels } from './scale';

export interface Series {
  key: string;
  label: string;
  color?: string;
  // A second scale on the far side, for a series of another size (orders beside sales).
  axis?: 'right';
  // How the tooltip shows a value (money for sums).
  format?: (value: unknown) => string;
}

export interface ChartProps {
  kind: 'line' | 'bar';
  data: Record<string, unknown>[];
  xKey: string;
  series: Series[];
  height?: number;
  // How the axis and the tooltip show an x value (a day in the restaurant's date format).
  xFormat?: (value: unknown) => string;
}

const palette = ['rgb(37 99 235)', 'rgb(16 185 129)', 'rgb(245 158 11)', 'rgb(139 92 246)', 'rgb(239 68 68)'];
const axisWidth = 52;
const top = 10;
const xAxisHeight = 26;
const legendHeight = 28;

const compact = new Intl.NumberFormat('en-US', { notation: 'compact', maximumFractionDigits: 1 });
const plain = new Intl.NumberFormat('en-US', { maximumFractionDigits: 2 });
const tickText = (v: number) => (Math.abs(v) >= 10_000 ? compact.format(v) : plain.format(v));

const valueOf = (row: Record<string, unknown>, key: string) => {
  const n = Number(row[key]);
  return Number.isFinite(n) ? n : 0;
};

export default function Chart({ kind, data, xKey, series, height = 260, xFormat }: ChartProps) {
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [active, setActive] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return undefined;
    setWidth(el.clientWidth);
    const watch = new ResizeObserver(() => setWidth(el.clientWidth));
    watch.observe(el);
    return () => watch.disconnect();
  }, []);

  const rtl = typeof document !== 'undefined' && document.documentElement.dir === 'rtl';
  const second = series.some((s) => s.axis === 'right');
  const n = data.length;
  const left = axisWidth;
  const right = second ? axisWidth : 12;
  const plotW = Math.max(width - left - right, 1);
  const plotH = Math.max(height - top - xAxisHeight - legendHeight, 1);
  const band = plotW / Math.max(n, 1);
  // In a right-to-left page the first x value stands on the right and the main scale with it.
  const at = (i: number) => left + (rtl ? n - 1 - i : i) * band + band / 2;
  const [mainX, secondX] = rtl ? [left + plotW, left] : [left, left + plotW];

  const scaleOf = (axis: 'main' | 'second') => {
    const values = series.filter((s) => (s.axis === 'right' ? 'second' : 'main') === axis)
      .flatMap((s) => data.map((row) => valueOf(row, s.key)));
    const ticks = axisTicks(Math.min(0, ...values), Math.max(0, ...values), axis === 'second');
    const lo = ticks[0]!;
    const hi = ticks[ticks.length - 1]!;
    const y = (v: number) => top + plotH - ((v - lo) / (hi - lo || 1)) * plotH;
    return { ticks, y };
  };
  const main = scaleOf('main');
  const other = second ? scaleOf('second') : null;
  const yOf = (s: Series) => (s.axis === 'right' && other ? other.y : main.y);

  const labels = data.map((row) => (xFormat ? xFormat(row[xKey]) : String(row[xKey] ?? '')));
  const shown = shownLabels(labels, band);
  const bars = series.length;
  const barW = Math.max(Math.min((band * 0.8) / bars, 48), 1);

  const pick = (e: PointerEvent<SVGRectElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    const slot = Math.floor(((e.clientX - r.left) / r.width) * n);
    const i = Math.min(Math.max(rtl ? n - 1 - slot : slot, 0), n - 1);
    setActive(n > 0 ? i : null);
  };

  const colour = (i: number) => series[i]!.color ?? palette[i % palette.length]!;
  const tip = active === null ? null : data[active];
  return (
    <div ref={box} className="chart" dir="ltr" style={{ inlineSize: '100%', blockSize: height, position: 'relative' }}>
      {width > 0 && (
        <svg className="chart-surface" width={width} height={height - legendHeight} role="img"
          aria-label={series.map((s) => s.label).join(', ')}>
          <g className="chart-grid" stroke="rgb(229 231 235)" strokeDasharray="3 3">
            {main.ticks.map((v) => <line key={v} x1={left} x2={left + plotW} y1={main.y(v)} y2={main.y(v)} />)}
          </g>
          <g className="chart-axis" fontSize={12} fill="rgb(102 102 102)">
            {main.ticks.map((v) => (
              <text key={v} x={rtl ? mainX + 6 : mainX - 6} y={main.y(v)} dy="0.32em" textAnchor={rtl ? 'start' : 'end'}>
                {tickText(v)}
              </text>
            ))}
            {other?.ticks.map((v) => (
              <text key={v} x={rtl ? secondX - 6 : secondX + 6} y={other.y(v)} dy="0.32em" textAnchor={rtl ? 'end' : 'start'}>
                {tickText(v)}
              </text>
            ))}
            {labels.map((label, i) => shown[i] && (
              <text key={i} x={at(i)} y={top + plotH + 18} textAnchor="middle">{label}</text>
            ))}
          </g>
          {active !== null && kind === 'line' && (
            <line className="chart-cursor" x1={at(active)} x2={at(active)} y1={top} y2={top + plotH} stroke="rgb(156 163 175)" />
          )}
          {active !== null && kind === 'bar' && (
            <rect className="chart-cursor" x={at(active) - band / 2} y={top} width={band} height={plotH} fill="rgb(229 231 235 / 0.5)" />
          )}
          {series.map((s, si) => {
            const y = yOf(s);
            if (kind === 'line') {
              const d = data.map((row, i) => `${i ? 'L' : 'M'}${at(i).toFixed(1)},${y(valueOf(row, s.key)).toFixed(1)}`).join('');
              return <path key={s.key} className="chart-line" d={d} fill="none" stroke={colour(si)} strokeWidth={2} />;
            }
            const zero = y(0);
            return (
              <g key={s.key} className="chart-bars" fill={colour(si)}>
                {data.map((row, i) => {
                  const v = y(valueOf(row, s.key));
                  const x = at(i) - (barW * bars) / 2 + barW * (rtl ? bars - 1 - si : si);
                  return <rect key={i} className="chart-bar" x={x} y={Math.min(v, zero)} width={barW} height={Math.abs(zero - v)} />;
                })}
              </g>
            );
          })}
          <rect x={left} y={top} width={plotW} height={plotH} fill="transparent" onPointerMove={pick} onPointerDown={pick}
            onPointerLeave={() => setActive(null)} />
        </svg>
      )}
      {tip && active !== null && (
        <div className="chart-tooltip" role="status"
          style={{ insetInlineStart: Math.min(Math.max(at(active) - 80, 0), Math.max(width - 160, 0)), insetBlockStart: top }}>
          <div className="chart-tooltip-label">{labels[active]}</div>
          {series.map((s, si) => (
            <div key={s.key} style={{ color: colour(si) }}>
              {s.label}: {s.format ? s.format(tip[s.key]) : String(tip[s.key] ?? '')}
            </div>
          ))}
        </div>
      )}
      <ul className="chart-legend" dir={rtl ? 'rtl' : 'ltr'}>
        {series.map((s, si) => (
          <li key={s.key}><span className="chart-swatch" style={{ background: colour(si) }} />{s.label}</li>
        ))}
      </ul>
    </div>
  );
}
