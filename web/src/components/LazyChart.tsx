import { lazy, Suspense } from 'react';
import { Spinner } from '../ui/Spinner';
import type { ChartProps } from '../charts/Chart';

const Chart = lazy(() => import('../charts/Chart'));

export function LazyChart(props: ChartProps) {
  return (
    <Suspense fallback={<div className="chart-loading" style={{ blockSize: props.height ?? 260 }}><Spinner /></div>}>
      <Chart {...props} />
    </Suspense>
  );
}
