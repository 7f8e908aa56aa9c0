import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Link } from 'react-router-dom';
import { statusLabel, statusTone } from '../../components/StatusBadge';
import { useEvents } from '../../events/useEvents';
import { t as tr } from '../../i18n';
import type { PageProps } from '../../pages';
import { ViewState } from '../../components/ViewState';
import { filterTables, sectionsOf, waiterApi, waiterEvents, waiterKeys } from './api';
import { WaiterFrame } from './WaiterFrame';
import { t } from './i18n';

// Every table as a card; search and section chips filter in the browser.
export default function WaiterTables({ page }: PageProps) {
  useEvents(waiterEvents.tables.topics, waiterEvents.tables.caches);
  const [q, setQ] = useState('');
  const [section, setSection] = useState('');
  const query = useQuery({ queryKey: waiterKeys.tables(), queryFn: waiterApi.tables });
  const tables = query.data ?? [];
  const shown = filterTables(tables, q, section);
  return (
    <WaiterFrame title={page.title} back={null} nav>
      <input type="search" className="w-search" placeholder={t('Search tables')} aria-label={t('Search tables')}
        value={q} onChange={(e) => setQ(e.target.value)} />
      <div className="w-chips" role="group" aria-label={t('Sections')}>
        {['', ...sectionsOf(tables)].map((s) => (
          <button key={s || '*'} type="button" className={`w-chip${section === s ? ' on' : ''}`} aria-pressed={section === s}
            onClick={() => setSection(s)}>
            {s ? <span dir="auto">{s}</span> : t('All')}
          </button>
        ))}
      </div>
      {!query.isSuccess ? (
        <ViewState query={query} loadError={t('Could not load tables')} loadingText={t('Loading tables')} />
      ) : shown.length === 0 ? (
        <div className="table-state muted" data-state="empty">{t('No tables found')}</div>
      ) : (
        <ul className="table-cards" data-state="rows">
          {shown.map((tb) => (
            <li key={tb.id}>
              <Link to={`/waiter/table/${encodeURIComponent(tb.id)}`} className="table-card" data-testid="table-card">
                <span className="table-card-head">
                  <strong dir="auto">{tb.name}</strong>
                  <span className={`dot tone-${statusTone(tb.status)}`} aria-hidden="true" />
                  <span className="small">{tr(statusLabel(tb.status))}</span>
                </span>
                <span className="muted small">
                  {tb.capacity} {tb.capacity === 1 ? t('seat') : t('seats')}{tb.section_name ? <> · <span dir="auto">{tb.section_name}</span></> : null}
                </span>
                {tb.current_order && (
                  <span className="small" data-testid="card-order">
                    <span dir="ltr">#{tb.current_order.order_no}</span>
                    {tb.current_order.guest_count ? <> · {tb.current_order.guest_count} {tb.current_order.guest_count === 1 ? t('guest') : t('guests')}</> : null}
                  </span>
                )}
              </Link>
            </li>
          ))}
        </ul>
      )}
    </WaiterFrame>
  );
}
