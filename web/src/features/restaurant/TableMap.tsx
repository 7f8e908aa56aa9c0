import { useState, type ReactNode } from 'react';
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import { ConfirmDialog } from '../../components/Dialogs';
import { EmptyPanel, ErrorPanel } from '../../components/Panels';
import { StatusBadge, statusLabel } from '../../components/StatusBadge';
import { useEvents } from '../../events/useEvents';
import { dateTime, money } from '../../format';
import { t as tr } from '../../i18n';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { toast } from '../../ui/toast';
import { FloorCanvas, shapeLabel, type CanvasItem } from './Canvas';
import { floorApi, floorKeys, LAYOUT, TABLES, tableMapEvents, type Table } from './api';
import { posLink, summarize } from './floor';
import { t } from './i18n';

const POLL_MS = 15_000;
const statusChips = ['available', 'reserved', 'occupied', 'bill_requested', 'cleaning'] as const;

// The live floor: each section's tables in their status colours, the selected table's order and the
// moves staff make from here.
export default function TableMap({ page }: PageProps) {
  useEvents(tableMapEvents.topics, tableMapEvents.caches);
  const navigate = useNavigate();
  const qc = useQueryClient();
  const [floorId, setFloorId] = useState('');
  const [sectionId, setSectionId] = useState('');
  const [status, setStatus] = useState('');
  const [selectedId, setSelectedId] = useState('');
  const [closing, setClosing] = useState<Table | null>(null);

  const tables = useQuery({ queryKey: floorKeys.tables(), queryFn: floorApi.tables, refetchInterval: POLL_MS });
  const layout = useQuery({
    queryKey: floorKeys.layout(sectionId), queryFn: () => floorApi.layout(sectionId || undefined),
    refetchInterval: POLL_MS, placeholderData: keepPreviousData,
  });

  const floors = layout.data?.floors ?? [];
  const floor = floors.find((f) => f.id === floorId) ?? floors[0];
  // The first floor's first section unless another is chosen; a floor without sections shows nothing.
  const section = sectionId || (floor === floors[0] ? layout.data?.section_id ?? '' : floor?.sections[0]?.id ?? '');
  const all = tables.data ?? [];
  const inSection = all.filter((x) => x.section_id === section);
  const shown = status ? inSection.filter((x) => x.status === status) : inSection;
  const fixtures = layout.data?.section_id === section ? layout.data?.fixtures ?? [] : [];
  const selected = all.find((x) => x.id === selectedId);
  const counts = summarize(all);

  const items: CanvasItem[] = [
    ...fixtures.map((f) => ({ ...f, kind: 'fixture' as const, name: f.label ?? '', shape: f.kind })),
    ...shown.map((x) => ({ ...x, kind: 'table' as const })),
  ];

  const chooseFloor = (id: string) => {
    setFloorId(id);
    setSectionId(floors.find((f) => f.id === id)?.sections[0]?.id ?? '');
    setSelectedId('');
  };
  const refresh = () => qc.invalidateQueries({ queryKey: [TABLES] }).then(() => qc.invalidateQueries({ queryKey: [LAYOUT] }));
  const addItems = (x: Table) => {
    if (!x.current_order) {
      toast.info(t('No open order yet — open an order for this table first.'));
      return;
    }
    navigate(posLink(x));
  };

  let body;
  if (tables.isPending || layout.isPending) {
    body = <div className="table-state" data-state="loading"><Spinner /></div>;
  } else if (tables.isError || layout.isError) {
    body = (
      <div data-state="error">
        <ErrorPanel message={t('Could not load tables')} onRetry={() => void tables.refetch().then(() => layout.refetch())} />
      </div>
    );
  } else if (floors.length === 0) {
    body = <div data-state="empty"><EmptyPanel message={t('No floors or sections yet')} /></div>;
  } else {
    body = (
      <div className="map-layout" data-state="rows">
        <FloorCanvas items={items} selected={selectedId} onSelect={setSelectedId} label={t('Floor map')} />
        <aside className="card map-panel" aria-live="polite">
          {selected ? <TablePanel table={selected} onOpen={() => navigate(posLink(selected))}
            onAddItems={() => addItems(selected)} onClose={() => setClosing(selected)} /> :
            <p className="muted">{t('Select a table to see its details')}</p>}
        </aside>
      </div>
    );
  }

  return (
    <div className="page">
      <div className="page-header">
        <h1>{tr(page.title)}</h1>
        <div className="page-actions">
          <button type="button" className="btn" onClick={() => navigate('/restaurant/floor-plan')}>{t('Edit Floor Plan')}</button>
        </div>
      </div>
      <div className="map-summary" data-testid="map-summary">
        {([['available', t('Available')], ['occupied', t('Occupied')], ['reserved', t('Reserved')],
          ['cleaning', t('Cleaning')], ['unavailable', t('Unavailable')], ['total', t('Total')]] as const).map(([k, label]) => (
          <div key={k} className="card map-count" data-count={k}>
            <span className="kpi-label">{label}</span>
            <span className="kpi-value">{counts[k]}</span>
          </div>
        ))}
      </div>
      {floors.length > 0 && (
        <div className="map-filters">
          <div className="chips" role="tablist" aria-label={t('Floors')}>
            {floors.map((f) => (
              <button key={f.id} type="button" role="tab" aria-selected={f.id === floor?.id} dir="auto"
                className={`chip${f.id === floor?.id ? ' active' : ''}`} onClick={() => chooseFloor(f.id)}>{f.name}</button>
            ))}
          </div>
          <div className="chips" aria-label={t('Sections')}>
            {(floor?.sections ?? []).map((s) => (
              <button key={s.id} type="button" aria-pressed={s.id === section} dir="auto"
                className={`chip${s.id === section ? ' active' : ''}`}
                onClick={() => { setSectionId(s.id); setSelectedId(''); }}>{s.name}</button>
            ))}
          </div>
          <div className="chips" aria-label={t('Status')}>
            <button type="button" aria-pressed={status === ''} className={`chip${status === '' ? ' active' : ''}`}
              onClick={() => setStatus('')}>{t('All')}</button>
            {statusChips.map((s) => (
              <button key={s} type="button" aria-pressed={status === s} className={`chip${status === s ? ' active' : ''}`}
                onClick={() => setStatus(status === s ? '' : s)}>{tr(statusLabel(s))}</button>
            ))}
          </div>
        </div>
      )}
      {body}
      <ConfirmDialog open={closing !== null} title={t('Close Table')} danger confirmLabel={t('Close Table')}
        message={<p>{t('Send this table to cleaning?')}</p>} onClose={() => setClosing(null)}
        onConfirm={async () => {
          const x = closing!;
          try {
            await floorApi.setStatus(x.id, 'cleaning');
          } finally {
            await refresh();
          }
          toast.success(t('Table sent to cleaning'));
        }} />
    </div>
  );
}

function TablePanel({ table: x, onOpen, onAddItems, onClose }:
  { table: Table; onOpen: () => void; onAddItems: () => void; onClose: () => void }) {
  const order = x.current_order;
  const rows: [string, ReactNode][] = [
    [t('Section'), <span dir="auto">{x.section_name ?? '—'}</span>],
    [t('Floor'), <span dir="auto">{x.floor_name ?? '—'}</span>],
    [t('Capacity'), `${x.capacity} ${t('seats')}`],
    [t('Shape'), tr(shapeLabel(x.shape))],
    [t('Status'), <StatusBadge status={x.status} />],
    [t('Rotation'), `${x.rotation}°`],
  ];
  return (
    <div className="map-panel-body" data-testid="table-panel">
      <h2 dir="auto">{x.name}</h2>
      <dl className="facts">
        {rows.map(([k, v]) => <div key={k}><dt>{k}</dt><dd>{v}</dd></div>)}
      </dl>
      <h3>{t('Current order')}</h3>
      {order ? (
        <dl className="facts" data-testid="current-order">
          <div><dt>{t('Order')}</dt><dd>#{order.order_no}</dd></div>
          <div><dt>{t('Total')}</dt><dd>{money(order.total)}</dd></div>
          <div><dt>{t('Guests')}</dt><dd>{order.guest_count ?? '—'}</dd></div>
          <div><dt>{t('Opened')}</dt><dd>{dateTime(order.opened_at)}</dd></div>
          <div><dt>{t('Server')}</dt><dd dir="auto">{order.server_name ?? '—'}</dd></div>
        </dl>
      ) : <p className="muted">{t('No open order')}</p>}
      <div className="panel-actions">
        <button type="button" className="btn btn-primary" onClick={onOpen}>{t('Open Order')}</button>
        <button type="button" className="btn" onClick={onAddItems}>{t('Add Items')}</button>
        <button type="button" className="btn" onClick={() => toast.info(t('Table merge unavailable'))}>{t('Merge')}</button>
        <button type="button" className="btn" onClick={() => toast.info(t('Table move unavailable'))}>{t('Move')}</button>
        <button type="button" className="btn" onClick={() => toast.info(t('Bill requested'))}>{t('Request Bill')}</button>
        <button type="button" className="btn btn-danger" onClick={onClose}>{t('Close Table')}</button>
      </div>
    </div>
  );
}
