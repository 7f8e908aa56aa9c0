import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { ListPage } from '../../components/ListPage';
import { useEvents } from '../../events/useEvents';
import type { ShellKey } from '../../i18n';
import type { PageProps } from '../../pages';
import { ADJUSTMENTS, stockApi, stockEvents, stockKeys } from './api';
import { adjustmentsOf, movementColumns } from './columns';
import { t } from './i18n';

// The journal has no kind filter: the adjustments are picked from its newest 200 movements.
const params = { per_page: 200 };

export default function Adjustments({ page }: PageProps) {
  useEvents(stockEvents.adjustments.topics, stockEvents.adjustments.caches);
  const [withCounts, setWithCounts] = useState(true);
  const query = useQuery({
    queryKey: stockKeys.movements(ADJUSTMENTS, params),
    queryFn: () => stockApi.movements(params),
    select: (d) => ({ ...d, data: adjustmentsOf(d.data, withCounts) }),
  });
  return (
    <ListPage title={t(page.title as ShellKey)} query={query} loadError={t('Could not load adjustments')}
      columns={movementColumns({ ingredient: true, link: true })} rowKey={(m) => String(m.id)} emptyText={t('No adjustments')}
      toolbar={
        <label className="check">
          <input type="checkbox" role="switch" className="switch" checked={withCounts} onChange={(e) => setWithCounts(e.target.checked)} />
          {t('Include count adjustments')}
        </label>
      } />
  );
}
