import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { ListPage } from '../../components/ListPage';
import { useEvents } from '../../events/useEvents';
import type { ShellKey } from '../../i18n';
import type { PageProps } from '../../pages';
import { WASTE, stockApi, stockEvents, stockKeys } from './api';
import { wasteColumns } from './columns';
import { t } from './i18n';
import { stockSource, WasteDialog } from './StockDialogs';

export default function Waste({ page }: PageProps) {
  useEvents(stockEvents.waste.topics, stockEvents.waste.caches);
  const [open, setOpen] = useState(false);
  const query = useQuery({ queryKey: stockKeys.waste(WASTE), queryFn: stockApi.waste });
  // The ingredients and locations to pick from, read once the dialog first opens.
  const [wanted, setWanted] = useState(false);
  const overview = useQuery({ queryKey: stockKeys.overview(WASTE), queryFn: () => stockApi.overview(), enabled: wanted });
  return (
    <>
      <ListPage title={t(page.title as ShellKey)} query={query} loadError={t('Could not load waste')} columns={wasteColumns}
        rowKey={(w) => w.id} emptyText={t('No waste recorded')}
        actions={<button type="button" className="btn btn-primary" onClick={() => { setWanted(true); setOpen(true); }}>{t('New Waste')}</button>} />
      <WasteDialog open={open} withNote onClose={() => setOpen(false)} source={stockSource(overview)} />
    </>
  );
}
