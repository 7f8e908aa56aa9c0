import { useQuery } from '@tanstack/react-query';
import { Card, ErrorPanel } from '../../components/Panels';
import { LazyChart } from '../../components/LazyChart';
import { money } from '../../format';
import type { PageProps } from '../../pages';
import { t as translate } from '../../i18n';
import { Spinner } from '../../ui/Spinner';
import { AgingTable, bucketLabel } from '../../shared/purchasing/AgingTable';
import { agingBuckets, agingTotals, purchaseKeys, purchasesApi } from './api';
import { t } from './i18n';
import '../../shared/purchasing/purchasing.css';

// Outstanding payables by days past due: a chart of every supplier together and a table per supplier.
export default function AgingPage({ page }: PageProps) {
  const query = useQuery({ queryKey: purchaseKeys.aging(), queryFn: () => purchasesApi.aging() });
  const rows = query.data ?? [];
  const totals = agingTotals(rows);
  const chart = agingBuckets.map((b) => ({ bucket: bucketLabel(b), amount: totals[b] }));
  return (
    <div className="page">
      <div className="page-header"><h1>{translate(page.title)}</h1></div>
      {query.isPending ? (
        <div className="table-state"><Spinner /></div>
      ) : query.isError ? (
        <ErrorPanel message={t('Could not load the aging')} onRetry={() => void query.refetch()} />
      ) : (
        <>
          {rows.length > 0 && (
            <Card title={t('All suppliers combined')}>
              <LazyChart kind="bar" data={chart} xKey="bucket" series={[{ key: 'amount', label: t('Outstanding'), format: money }]} />
            </Card>
          )}
          <Card title={t('By supplier')}>
            <AgingTable rows={rows} />
          </Card>
        </>
      )}
    </div>
  );
}
