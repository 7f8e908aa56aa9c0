// What the four report pages share: the frame with its date range and export, and the small tables
// and charts their lists are shown in.
import { useState, type ReactNode } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { DataTable, type Column } from '../../components/DataTable';
import { LazyChart } from '../../components/LazyChart';
import { Card } from '../../components/Panels';
import { ViewState } from '../../components/ViewState';
import { errorText } from '../../api/errors';
import { useEvents } from '../../events/useEvents';
import { t as translate } from '../../i18n';
import type { PageProps } from '../../pages';
import { useSubmit } from '../../components/submit';
import { toast } from '../../ui/toast';
import type { Series } from '../../charts/Chart';
import { defaultRange, REPORTS, reportKeys, reports, reportsApi, type Range, type ReportName } from './api';
import { t } from './i18n';
import '../../shared/reports/reports.css';

// The server groups what has no category under "Other".
export function categoryLabel<R extends { category: string }>(rows: R[] | null | undefined): R[] | undefined {
  return rows?.map((r) => (r.category === 'Other' ? { ...r, category: t('Other') } : r));
}

// A card with a chart of the rows, or the empty text when there are none (a report list is null then).
export function ChartCard<R extends object>({ title, rows, xKey, series, kind = 'bar', testId, xFormat }: {
  title: string;
  rows: R[] | null | undefined;
  xKey: keyof R & string;
  series: Series[];
  kind?: 'bar' | 'line';
  testId?: string;
  xFormat?: (value: unknown) => string;
}) {
  return (
    <Card title={title}>
      <div data-testid={testId}>
        {rows && rows.length > 0
          ? <LazyChart kind={kind} data={rows as Record<string, unknown>[]} xKey={xKey} series={series} xFormat={xFormat} />
          : <div className="table-state muted">{t('No data for this period')}</div>}
      </div>
    </Card>
  );
}

export function TableCard<R>({ title, rows, columns, rowKey, testId, actions }: {
  title: string;
  rows: R[] | null | undefined;
  columns: Column<R>[];
  rowKey: (row: R, index: number) => string;
  testId?: string;
  actions?: ReactNode;
}) {
  const keyed = (rows ?? []).map((row, index) => ({ row, index }));
  const cols: Column<{ row: R; index: number }>[] = columns.map((c) => ({ ...c, render: (k) => c.render(k.row) }));
  return (
    <Card title={title} actions={actions}>
      <div data-testid={testId}>
        <DataTable columns={cols} rows={keyed} rowKey={(k) => rowKey(k.row, k.index)} emptyText={t('No data for this period')} />
      </div>
    </Card>
  );
}

// A report page: the title, the date range (calendar dates in UTC, the report's default span back from
// today), Export CSV where the report has a file, and the report once loaded. A new date fetches it
// again, and so do the report's events.
export function ReportFrame<T>({ page, name, children }: {
  page: PageProps['page'];
  name: ReportName;
  children: (data: T, range: Range) => ReactNode;
}) {
  const spec = reports[name];
  const [range, setRange] = useState(() => defaultRange(spec.days));
  useEvents(spec.topics, [REPORTS]);
  const query = useQuery({
    queryKey: reportKeys.report(name, range),
    queryFn: () => reportsApi.get<T>(name, range),
    placeholderData: keepPreviousData,
  });
  const exporting = useSubmit(async () => {
    try {
      await reportsApi.exportCSV(name, range);
    } catch (e) {
      toast.error(errorText(e));
    }
  });
  return (
    <div className="page">
      <div className="page-header">
        <h1>{translate(page.title)}</h1>
        <div className="page-actions report-range">
          <label>
            <span>{t('From')}</span>
            <input type="date" name="from" dir="ltr" value={range.from} max={range.to || undefined}
              onChange={(e) => setRange((r) => ({ ...r, from: e.target.value }))} />
          </label>
          <label>
            <span>{t('To')}</span>
            <input type="date" name="to" dir="ltr" value={range.to} min={range.from || undefined}
              onChange={(e) => setRange((r) => ({ ...r, to: e.target.value }))} />
          </label>
          {spec.file && (
            <button type="button" className="btn" disabled={exporting.busy} onClick={() => void exporting.run()}>
              {t('Export CSV')}
            </button>
          )}
        </div>
      </div>
      <ViewState query={query} loadError={t('Could not load the report')}>
        {(data) => <div className="report-body" aria-busy={query.isFetching}>{children(data, range)}</div>}
      </ViewState>
    </div>
  );
}
