import { useMemo, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { statusLabel } from '../../components/StatusBadge';
import { useEvents } from '../../events/useEvents';
import { t as translate } from '../../i18n';
import type { PageProps } from '../../pages';
import { diningLabel } from '../../shared/orders/labels';
import { POLL_MS, boardOrder, kitchenApi, kitchenEvents, kitchenKeys, onBoard } from './api';
import { BoardState, TicketCard, TicketColumn, beep, columnsStyle, useAudioUnlock, useFreshTickets } from './Board';
import { t } from './i18n';

const statuses = ['new', 'preparing', 'ready', 'completed'] as const;
const chip = (on: boolean) => `btn btn-small${on ? ' btn-primary' : ''}`;

// The kitchen display: every station's tickets (or one station's), as status boards or one list.
export default function KdsPage({ page }: PageProps) {
  useEvents(kitchenEvents.topics, kitchenEvents.caches);
  useAudioUnlock();
  const [station, setStation] = useState('');
  const [view, setView] = useState<'boards' | 'all'>('boards');
  const [status, setStatus] = useState('');
  const [dining, setDining] = useState('');
  const [priority, setPriority] = useState('');
  const [sound, setSound] = useState(true);
  const stations = useQuery({ queryKey: kitchenKeys.stations(), queryFn: kitchenApi.stations, refetchInterval: POLL_MS });
  const tickets = useQuery({
    queryKey: kitchenKeys.tickets(station),
    queryFn: () => kitchenApi.tickets(station),
    refetchInterval: POLL_MS,
  });
  useFreshTickets(tickets.data, () => {
    if (sound) beep();
  });

  const shown = useMemo(() => {
    const rows = onBoard(tickets.data ?? []).filter(
      (k) => (!dining || k.dining_option === dining) && (!priority || k.priority === priority),
    );
    return boardOrder(rows);
  }, [tickets.data, dining, priority]);
  const count = (s: string) => shown.filter((k) => k.status === s).length;
  const listed = status ? shown.filter((k) => k.status === status) : shown;

  return (
    <div className="page">
      <div className="page-header">
        <h1>{translate(page.title)}</h1>
        <label className="small check" style={{ display: 'inline-flex', gap: 6, alignItems: 'center', marginBlockEnd: 0 }}>
          <input type="checkbox" className="touch-check" checked={sound} onChange={(e) => setSound(e.target.checked)} data-testid="sound" />
          {t('Sound alerts')}
        </label>
      </div>
      <BoardState queries={[stations, tickets]} pending={stations.isPending || tickets.isPending}
        empty={(stations.data ?? []).length === 0}>
        {() => (
          <div data-state="board" style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
            <div className="list-toolbar" style={{ display: 'flex', flexWrap: 'wrap', gap: 8 }} data-testid="stations">
              <button type="button" className={chip(station === '')} aria-pressed={station === ''} onClick={() => setStation('')}>
                {t('All stations')}
              </button>
              {(stations.data ?? []).map((s) => (
                <button key={s.id} type="button" className={chip(station === s.id)} aria-pressed={station === s.id}
                  onClick={() => setStation(s.id)} data-testid="station-chip">
                  <bdi dir="auto">{s.name}</bdi> <span data-testid="open-count">({s.new + s.preparing + s.ready})</span>
                </button>
              ))}
            </div>
            <div className="list-toolbar">
              <button type="button" className={chip(view === 'boards')} aria-pressed={view === 'boards'} onClick={() => setView('boards')}>
                {t('Boards')}
              </button>
              <button type="button" className={chip(view === 'all')} aria-pressed={view === 'all'} onClick={() => setView('all')}>
                {t('All')}
              </button>
              <span style={{ inlineSize: 16 }} />
              <button type="button" className={chip(status === '')} aria-pressed={status === ''} onClick={() => setStatus('')}>
                {t('All')} ({shown.length})
              </button>
              {statuses.map((s) => (
                <button key={s} type="button" className={chip(status === s)} aria-pressed={status === s}
                  onClick={() => setStatus(s)} data-testid={`status-chip-${s}`}>
                  {translate(statusLabel(s))} ({count(s)})
                </button>
              ))}
              <select aria-label={t('All dining options')} value={dining} onChange={(e) => setDining(e.target.value)} data-testid="dining-filter">
                <option value="">{t('All dining options')}</option>
                {['dine_in', 'takeaway', 'delivery'].map((d) => <option key={d} value={d}>{diningLabel(d)}</option>)}
              </select>
              <select aria-label={t('All priorities')} value={priority} onChange={(e) => setPriority(e.target.value)} data-testid="priority-filter">
                <option value="">{t('All priorities')}</option>
                {['rush', 'high', 'normal'].map((p) => <option key={p} value={p}>{translate(statusLabel(p))}</option>)}
              </select>
            </div>
            {view === 'boards' ? (
              <div style={columnsStyle}>
                {(status ? [status] : statuses).map((s) => (
                  <TicketColumn key={s} status={s} tickets={shown.filter((k) => k.status === s)} />
                ))}
              </div>
            ) : listed.length === 0 ? (
              <p className="muted">{t('No tickets')}</p>
            ) : (
              <div style={columnsStyle} data-testid="all-tickets">
                {listed.map((k) => <TicketCard key={k.id} ticket={k} />)}
              </div>
            )}
          </div>
        )}
      </BoardState>
    </div>
  );
}
