import { useState, type ReactNode } from 'react';
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { errorText } from '../../api/errors';
import { DataTable, type Column } from '../../components/DataTable';
import { FormDialog } from '../../components/Dialogs';
import { ListView } from '../../components/ListPage';
import { Field } from '../../components/Panels';
import { StatusBadge, statusLabel } from '../../components/StatusBadge';
import { useSubmit } from '../../components/submit';
import { useEvents } from '../../events/useEvents';
import { timeOnly } from '../../format';
import { t as tr } from '../../i18n';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { toast } from '../../ui/toast';
import { RESERVATIONS, WAITLIST, reservationEvents, reservationKeys, reservationsApi, type Reservation,
  type WaitlistEntry } from './api';
import { actionsFor, boardStatuses, byStatus, defaultStart, sources, startInstant, todayUTC } from './bookings';
import { t } from './i18n';
import './restaurant.css';

// One day of bookings as a board of status columns or a list, the booking form, seating, and the
// waitlist of walk-in parties.
export default function Reservations({ page }: PageProps) {
  useEvents(reservationEvents.topics, reservationEvents.caches);
  const qc = useQueryClient();
  const [day, setDay] = useState(todayUTC());
  const [view, setView] = useState<'board' | 'list'>('board');
  const [status, setStatus] = useState('');
  const [booking, setBooking] = useState(false);
  const [seating, setSeating] = useState<Reservation | null>(null);

  const query = useQuery({ queryKey: reservationKeys.day(day), queryFn: () => reservationsApi.day(day),
    placeholderData: keepPreviousData });
  const refresh = () => qc.invalidateQueries({ queryKey: [RESERVATIONS] });
  const move = useSubmit(async (r: Reservation, target: string) => {
    try {
      const next = await reservationsApi.setStatus(r.id, target);
      toast.success(`${r.guest_name} → ${tr(statusLabel(next.status))}`);
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      await refresh();
    }
  });
  const filtered = (rows: Reservation[]) => (status ? rows.filter((r) => r.status === status) : rows);

  const actions = (r: Reservation) => (
    <div className="row-actions">
      {actionsFor(r.status).map((a) => (
        <button key={a.label} type="button" className={`btn btn-small${a.label === 'Seat' ? ' btn-primary' : ''}`}
          disabled={move.busy}
          onClick={() => (a.status === 'seat' ? setSeating(r) : void move.run(r, a.status))}>{t(a.label)}</button>
      ))}
    </div>
  );
  const columns: Column<Reservation>[] = [
    { key: 'time', header: t('Time'), render: (r) => timeOnly(r.start_at) },
    { key: 'guest', header: t('Guest'), render: (r) => <span dir="auto">{r.guest_name}</span> },
    { key: 'party', header: t('Party'), render: (r) => r.party_size, align: 'end' },
    { key: 'table', header: t('Table'), render: (r) => <span dir="auto">{r.table_name ?? '—'}</span> },
    { key: 'phone', header: t('Phone'), render: (r) => <span dir="ltr">{r.phone || '—'}</span> },
    { key: 'status', header: t('Status'), render: (r) => <StatusBadge status={r.status} /> },
    { key: 'actions', header: t('Actions'), render: actions },
  ];

  return (
    <div className="page">
      <div className="page-header">
        <h1>{tr(page.title)}</h1>
        <div className="page-actions">
          <button type="button" className="btn btn-primary" onClick={() => setBooking(true)}>{t('New Reservation')}</button>
        </div>
      </div>
      <div className="list-toolbar">
        <label className="inline-field">
          <span>{t('Day')}</span>
          <input type="date" value={day} name="day" onChange={(e) => e.target.value && setDay(e.target.value)} />
        </label>
        <button type="button" className="btn" onClick={() => setDay(todayUTC())}>{t('Today')}</button>
        <div className="chips" role="group" aria-label={t('View')}>
          <button type="button" className={`chip${view === 'board' ? ' active' : ''}`} aria-pressed={view === 'board'}
            onClick={() => setView('board')}>{t('Board')}</button>
          <button type="button" className={`chip${view === 'list' ? ' active' : ''}`} aria-pressed={view === 'list'}
            onClick={() => setView('list')}>{t('List')}</button>
        </div>
        <label className="inline-field">
          <span>{t('Status')}</span>
          <select value={status} name="status" onChange={(e) => setStatus(e.target.value)}>
            <option value="">{t('All')}</option>
            {[...boardStatuses, 'completed', 'inquiry'].map((s) => <option key={s} value={s}>{tr(statusLabel(s))}</option>)}
          </select>
        </label>
      </div>
      <ListView<Reservation> query={query} loadError={t('Could not load reservations')} emptyText={t('No reservations on this day')}>
        {(rows) => (view === 'list' ?
          <DataTable columns={columns} rows={filtered(rows)} rowKey={(r) => r.id} emptyText={t('No reservations in this status')} /> :
          <Board rows={filtered(rows)} actions={actions} />)}
      </ListView>
      <Waitlist />
      <BookingForm open={booking} onClose={() => setBooking(false)} onDone={refresh} />
      <SeatDialog booking={seating} onClose={() => setSeating(null)} onDone={refresh} />
    </div>
  );
}

function Board({ rows, actions }: { rows: Reservation[]; actions: (r: Reservation) => ReactNode }) {
  const columns = byStatus(rows);
  return (
    <div className="board">
      {boardStatuses.map((s) => (
        <section key={s} className="board-column" data-status={s}>
          <h2>{tr(statusLabel(s))} <span className="muted">{columns.get(s)!.length}</span></h2>
          {columns.get(s)!.map((r) => (
            <article key={r.id} className="card booking" data-id={r.id}>
              <div className="booking-head">
                <strong dir="auto">{r.guest_name}</strong>
                <span>{timeOnly(r.start_at)}</span>
              </div>
              <div className="muted small">
                {r.party_size} {t('guests')}{r.table_name ? <> · <span dir="auto">{r.table_name}</span></> : null}
                {r.phone ? <> · <span dir="ltr">{r.phone}</span></> : null}
              </div>
              {r.special_requests && <div className="small" dir="auto">{r.special_requests}</div>}
              {actions(r)}
            </article>
          ))}
        </section>
      ))}
    </div>
  );
}

interface BookingFields {
  guest_name: string;
  phone: string;
  party_size: string;
  start: string;
  section_pref: string;
  special_requests: string;
  source: string;
}

function BookingForm({ open, onClose, onDone }: { open: boolean; onClose: () => void; onDone: () => Promise<unknown> }) {
  const blank = (): BookingFields => ({ guest_name: '', phone: '', party_size: '2', start: defaultStart(), section_pref: '',
    special_requests: '', source: 'phone' });
  const [f, setF] = useState<BookingFields>(blank);
  const set = (k: keyof BookingFields) => (e: { target: { value: string } }) => setF({ ...f, [k]: e.target.value });
  return (
    <FormDialog open={open} title={t('New Reservation')} submitLabel={t('Book')}
      onClose={() => { onClose(); setF(blank()); }}
      onSubmit={async () => {
        const party = Number(f.party_size);
        if (!f.guest_name.trim()) throw new Error(t('Guest name is required'));
        if (!Number.isInteger(party) || party < 1) throw new Error(t('Party size must be at least 1'));
        const made = await reservationsApi.create({
          guest_name: f.guest_name.trim(), phone: f.phone, party_size: party, start_at: startInstant(f.start),
          section_pref: f.section_pref, special_requests: f.special_requests, source: f.source,
        });
        toast.success(`${t('Reservation booked for')} ${made.guest_name}`);
        await onDone();
      }}>
      <Field label={t('Guest name')}><input name="guest_name" value={f.guest_name} onChange={set('guest_name')} dir="auto" required /></Field>
      <Field label={t('Phone')}><input name="phone" type="tel" value={f.phone} onChange={set('phone')} dir="ltr" /></Field>
      <Field label={t('Party size')}><input name="party_size" type="number" min={1} value={f.party_size} onChange={set('party_size')} /></Field>
      <Field label={t('Start')}><input name="start" type="datetime-local" value={f.start} onChange={set('start')} /></Field>
      <Field label={t('Section preference')}><input name="section_pref" value={f.section_pref} onChange={set('section_pref')} dir="auto" /></Field>
      <Field label={t('Special requests')}><textarea name="special_requests" value={f.special_requests} onChange={set('special_requests')} dir="auto" /></Field>
      <Field label={t('Source')}>
        <select name="source" value={f.source} onChange={set('source')}>
          {sources.map((s) => <option key={s.value} value={s.value}>{t(s.label)}</option>)}
        </select>
      </Field>
    </FormDialog>
  );
}

function SeatDialog({ booking, onClose, onDone }: { booking: Reservation | null; onClose: () => void; onDone: () => Promise<unknown> }) {
  const [tableId, setTableId] = useState('');
  const suggestions = useQuery({
    queryKey: reservationKeys.suggest(booking?.party_size ?? 0), queryFn: () => reservationsApi.suggest(booking!.party_size),
    enabled: booking !== null, staleTime: 0,
  });
  const close = () => { setTableId(''); onClose(); };
  return (
    <FormDialog open={booking !== null} title={`${t('Seat')} ${booking?.guest_name ?? ''}`} submitLabel={t('Seat guest')}
      incomplete={!tableId} onClose={close}
      onSubmit={async () => {
        const b = booking!;
        // The party's size opens the order, so that it does not start with no guests.
        await reservationsApi.seat(b.id, tableId, b.party_size);
        toast.success(t('Guest seated — order opened'));
        setTableId('');
        await onDone();
      }}>
      {suggestions.isPending ? <Spinner /> : suggestions.isError ? (
        <p className="form-error">{errorText(suggestions.error)}</p>
      ) : (suggestions.data ?? []).length === 0 ? <p className="muted">{t('No free table seats this party')}</p> : (
        <fieldset className="suggestions">
          <legend className="field-label">{t('Suggested tables')}</legend>
          {suggestions.data!.map((s) => (
            <label key={s.id} className="suggestion">
              <input type="radio" name="table" value={s.id} checked={tableId === s.id} onChange={() => setTableId(s.id)} />
              <span dir="auto">{s.name}</span>
              <span className="muted">{s.capacity} {t('seats')} · <span dir="auto">{s.section}</span></span>
            </label>
          ))}
        </fieldset>
      )}
    </FormDialog>
  );
}

function Waitlist() {
  const qc = useQueryClient();
  const query = useQuery({ queryKey: reservationKeys.waitlist, queryFn: reservationsApi.waitlist });
  const [adding, setAdding] = useState(false);
  const act = useSubmit(async (e: WaitlistEntry, status: 'offered' | 'notified' | 'skipped') => {
    try {
      await reservationsApi.setWaitlistStatus(e.id, status);
      toast.success(`${e.guest_name} → ${tr(statusLabel(status))}`);
    } catch (err) {
      toast.error(errorText(err));
    } finally {
      await qc.invalidateQueries({ queryKey: [WAITLIST] });
    }
  });
  return (
    <section className="waitlist" aria-labelledby="waitlist-title">
      <div className="card-head">
        <h2 id="waitlist-title">{t('Waitlist')}</h2>
        <button type="button" className="btn" onClick={() => setAdding(true)}>{t('Add to waitlist')}</button>
      </div>
      <ListView<WaitlistEntry> query={query} loadError={t('Could not load the waitlist')} emptyText={t('Nobody is waiting')}>
        {(rows) => (
          <ul className="waitlist-list">
            {rows.map((e) => (
              <li key={e.id} className="card waitlist-entry" data-id={e.id}>
                <div>
                  <strong dir="auto">{e.guest_name}</strong> <StatusBadge status={e.status} />
                  <div className="muted small">
                    {e.party_size} {t('guests')}
                    {e.quoted_wait_min !== null && <> · {e.quoted_wait_min} {t('min quoted')}</>}
                    {e.phone && <> · <span dir="ltr">{e.phone}</span></>}
                  </div>
                </div>
                <div className="row-actions">
                  <button type="button" className="btn btn-small" disabled={act.busy} onClick={() => void act.run(e, 'offered')}>{t('Offer')}</button>
                  <button type="button" className="btn btn-small" disabled={act.busy} onClick={() => void act.run(e, 'notified')}>{t('Notify')}</button>
                  <button type="button" className="btn btn-small" disabled={act.busy} onClick={() => void act.run(e, 'skipped')}>{t('Skip')}</button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </ListView>
      <WaitlistForm open={adding} onClose={() => setAdding(false)}
        onDone={() => qc.invalidateQueries({ queryKey: [WAITLIST] })} />
    </section>
  );
}

function WaitlistForm({ open, onClose, onDone }: { open: boolean; onClose: () => void; onDone: () => Promise<unknown> }) {
  const blank = { guest_name: '', phone: '', party_size: '2', quoted_wait_min: '' };
  const [f, setF] = useState(blank);
  const set = (k: keyof typeof blank) => (e: { target: { value: string } }) => setF({ ...f, [k]: e.target.value });
  return (
    <FormDialog open={open} title={t('Add to waitlist')} submitLabel={t('Add')}
      onClose={() => { onClose(); setF(blank); }}
      onSubmit={async () => {
        const party = Number(f.party_size);
        const wait = f.quoted_wait_min.trim() === '' ? null : Number(f.quoted_wait_min);
        if (!f.guest_name.trim()) throw new Error(t('Guest name is required'));
        if (!Number.isInteger(party) || party < 1) throw new Error(t('Party size must be at least 1'));
        if (wait !== null && (!Number.isInteger(wait) || wait < 0)) throw new Error(t('Quoted wait must be whole minutes'));
        await reservationsApi.addWaitlist({ guest_name: f.guest_name.trim(), phone: f.phone, party_size: party, quoted_wait_min: wait });
        toast.success(`${f.guest_name.trim()} ${t('added to the waitlist')}`);
        setF(blank);
        await onDone();
      }}>
      <Field label={t('Guest name')}><input name="guest_name" value={f.guest_name} onChange={set('guest_name')} dir="auto" required /></Field>
      <Field label={t('Phone')}><input name="phone" type="tel" value={f.phone} onChange={set('phone')} dir="ltr" /></Field>
      <Field label={t('Party size')}><input name="party_size" type="number" min={1} value={f.party_size} onChange={set('party_size')} /></Field>
      <Field label={t('Quoted wait (minutes)')}><input name="quoted_wait_min" type="number" min={0} value={f.quoted_wait_min} onChange={set('quoted_wait_min')} /></Field>
    </FormDialog>
  );
}
