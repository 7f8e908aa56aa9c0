// The chart component; only the dashboards and reports load this module (and the chart library).
import { Bar, BarChart, CartesianGrid, Legend, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';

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

export default function Chart({ kind, data: rows, xKey, series, height = 260, xFormat }: ChartProps) {
  // Only the drawn members: the chart library puts a row's other members on its shapes as attributes,
  // and a member such as an employee's `role` would become an ARIA role.
  const keys = [xKey, ...series.map((s) => s.key)];
  const data = rows.map((row) => Object.fromEntries(keys.map((k) => [k, row[k]])));
  const rtl = typeof document !== 'undefined' && document.documentElement.dir === 'rtl';
  const second = series.some((s) => s.axis === 'right');
  const formats = new Map(series.flatMap((s) => (s.format ? [[s.key, s.format] as const] : [])));
  const axes = (
    <>
      <CartesianGrid strokeDasharray="3 3" stroke="rgb(229 231 235)" />
      <XAxis dataKey={xKey} reversed={rtl} tick={{ fontSize: 12 }} tickFormatter={xFormat} />
      <YAxis yAxisId="main" orientation={rtl ? 'right' : 'left'} tick={{ fontSize: 12 }} />
      {second && <YAxis yAxisId="second" orientation={rtl ? 'left' : 'right'} tick={{ fontSize: 12 }} allowDecimals={false} />}
      <Tooltip labelFormatter={xFormat}
        formatter={(value, _name, item) => formats.get(String(item.dataKey))?.(value) ?? String(value)} />
      <Legend />
    </>
  );
  return (
    <div dir="ltr" style={{ inlineSize: '100%', blockSize: height }}>
      <ResponsiveContainer>
        {kind === 'line' ? (
          <LineChart data={data}>
            {axes}
            {series.map((s, i) => (
              <Line key={s.key} yAxisId={s.axis === 'right' ? 'second' : 'main'} type="monotone" dataKey={s.key} name={s.label} stroke={s.color ?? palette[i % palette.length]} dot={false} />
            ))}
          </LineChart>
        ) : (
          <BarChart data={data}>
            {axes}
            {series.map((s, i) => <Bar key={s.key} yAxisId={s.axis === 'right' ? 'second' : 'main'} dataKey={s.key} name={s.label} fill={s.color ?? palette[i % palette.length]} />)}
          </BarChart>
        )}
      </ResponsiveContainer>
    </div>
  );
}
