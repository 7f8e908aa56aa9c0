import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useEvents } from '../../events/useEvents';
import { t as translate } from '../../i18n';
import type { PageProps } from '../../pages';
import { POLL_MS, boardOrder, kitchenApi, kitchenEvents, kitchenKeys } from './api';
import { BoardState, TicketColumn, columnsStyle } from './Board';
import { t } from './i18n';

const columns = ['new', 'preparing', 'ready'] as const;

// One station's board: new, preparing and ready, the first station unless another is chosen.
export default function PrepStation({ page }: PageProps) {
  useEvents(kitchenEvents.topics, kitchenEvents.caches);
  const [chosen, setChosen] = useState('');
  const stations = useQuery({ queryKey: kitchenKeys.stations(), queryFn: kitchenApi.stations, refetchInterval: POLL_MS });
  const station = chosen || stations.data?.[0]?.id || '';
  const tickets = useQuery({
    queryKey: kitchenKeys.tickets(station),
    queryFn: () => kitchenApi.tickets(station),
    enabled: station !== '',
    refetchInterval: POLL_MS,
  });
  const rows = boardOrder(tickets.data ?? []);

  return (
    <div className="page">
      <div className="page-header">
        <h1>{translate(page.title)}</h1>
        {stations.data && stations.data.length > 0 && (
          <label className="field" style={{ minInlineSize: 200 }}>
            <span className="field-label">{t('Station')}</span>
            <select value={station} onChange={(e) => setChosen(e.target.value)} data-testid="station-select">
              {stations.data.map((s) => <option key={s.id} value={s.id}>{s.name}</option>)}
            </select>
          </label>
        )}
      </div>
      <BoardState queries={[stations, tickets]} pending={stations.isPending || (station !== '' && tickets.isPending)}
        empty={station === ''}>
        {() => (
          <div data-state="board" style={columnsStyle}>
            {columns.map((s) => <TicketColumn key={s} status={s} tickets={rows.filter((k) => k.status === s)} />)}
          </div>
        )}
      </BoardState>
    </div>
  );
}
