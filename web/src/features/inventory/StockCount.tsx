import type { FormEvent } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { errorText } from '../../api/errors';
import { Card, ErrorPanel } from '../../components/Panels';
import { useSubmit } from '../../components/submit';
import { useEvents } from '../../events/useEvents';
import type { ShellKey } from '../../i18n';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { toast } from '../../ui/toast';
import { STOCK_COUNT, stockApi, stockEvents, stockKeys } from './api';
import { t } from './i18n';
import { CountFields, stockSource, submitCount, useCount } from './StockDialogs';

// A location's count sheet: expected, counted and variance per item; only counted items are sent.
export default function StockCount({ page }: PageProps) {
  useEvents(stockEvents.stockCount.topics, stockEvents.stockCount.caches);
  const qc = useQueryClient();
  const query = useQuery({ queryKey: stockKeys.overview(STOCK_COUNT), queryFn: () => stockApi.overview() });
  const source = stockSource(query);
  const count = useCount();
  const submit = useSubmit(async () => {
    await submitCount(qc, count);
    count.reset();
  });
  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    submit.run().catch((err: unknown) => toast.error(errorText(err)));
  };
  let body;
  if (source.state === 'loading') body = <div className="table-state"><Spinner /></div>;
  else if (source.state === 'error') body = <ErrorPanel message={t('Could not load ingredients and locations')} onRetry={source.retry} />;
  else {
    body = (
      <form onSubmit={onSubmit} noValidate>
        <Card>
          <CountFields source={source} count={count} />
          <button type="submit" className="btn btn-primary" disabled={submit.busy || !count.location} aria-busy={submit.busy}>
            {submit.busy ? t('Working...') : t('Submit Count')}
          </button>
        </Card>
      </form>
    );
  }
  return (
    <div className="page">
      <div className="page-header"><h1>{t(page.title as ShellKey)}</h1></div>
      {body}
    </div>
  );
}
