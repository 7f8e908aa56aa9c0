// What the kitchen display and the prep station share: the ticket card with its next step, the
// ticket columns, the station query and the new-ticket tone.
import { useEffect, useRef, type CSSProperties, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { errorText } from '../../api/errors';
import { ErrorPanel } from '../../components/Panels';
import { StatusBadge, statusLabel } from '../../components/StatusBadge';
import { useSubmit } from '../../components/submit';
import { t as translate } from '../../i18n';
import { duration, number } from '../../format';
import { customerLabel } from '../../i18n/labels';
import { Spinner } from '../../ui/Spinner';
import { toast } from '../../ui/toast';
import { diningLabel } from '../../shared/orders/labels';
import { freshNewIds, kitchenApi, kitchenKeys, modifierLines, nextStep, type Ticket } from './api';
import { t } from './i18n';

export const columnsStyle: CSSProperties = {
  display: 'grid',
  gap: 16,
  gridTemplateColumns: 'repeat(auto-fit, minmax(min(260px, 100%), 1fr))',
  alignItems: 'start',
};

interface Loadable {
  isPending: boolean;
  isError: boolean;
  refetch: () => Promise<unknown>;
}

// The spinner, the load failure with Retry, the empty state of a fresh install, or the board.
export function BoardState({ queries, pending, empty, children }:
  { queries: Loadable[]; pending: boolean; empty: boolean; children: () => ReactNode }) {
  if (pending) return <div className="table-state" data-state="loading"><Spinner /></div>;
  if (queries.some((q) => q.isError)) {
    return (
      <div data-state="error">
        <ErrorPanel message={t('Could not load tickets')} onRetry={() => { for (const q of queries) void q.refetch(); }} />
      </div>
    );
  }
  if (empty) return <p className="muted" data-state="empty">{t('No kitchen stations yet')}</p>;
  return <>{children()}</>;
}

export function TicketCard({ ticket: k }: { ticket: Ticket }) {
  const qc = useQueryClient();
  const step = nextStep[k.status];
  const move = useSubmit(async () => {
    if (!step) return;
    try {
      await kitchenApi.move(k.id, step.to);
      toast.success(`${k.order_no} → ${translate(statusLabel(step.to))}`);
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      await qc.invalidateQueries({ queryKey: kitchenKeys.all });
    }
  });
  return (
    <article className="card" data-testid="ticket" data-ticket={k.id} data-status={k.status}
      style={{ padding: 12, display: 'flex', flexDirection: 'column', gap: 8 }}>
      <header style={{ display: 'flex', justifyContent: 'space-between', gap: 8 }}>
        <strong dir="ltr">#{k.order_no}</strong>
        <span className="muted small">{duration(k.elapsed_sec)}</span>
      </header>
      <div className="small">
        <bdi dir="auto">{customerLabel(k.customer_name)}</bdi>
        {' · '}
        {k.table_name ? <bdi dir="auto">{k.table_name}</bdi> : diningLabel(k.dining_option)}
        {k.guest_count ? <> · {k.guest_count} {k.guest_count === 1 ? t('Guest') : t('Guests')}</> : null}
      </div>
      <div style={{ display: 'flex', gap: 6, flexWrap: 'wrap' }}>
        <StatusBadge status={k.status} />
        {k.priority !== 'normal' && <StatusBadge status={k.priority} />}
        {k.station_name && <span className="muted small" dir="auto">{k.station_name}</span>}
      </div>
      {k.allergy && <div className="small" style={{ color: 'var(--red, #b91c1c)' }} dir="auto">{t('Allergy')}: {k.allergy}</div>}
      <ul style={{ margin: 0, paddingInlineStart: 18 }}>
        {k.items.map((i) => (
          <li key={i.id} data-testid="ticket-item">
            <span dir="ltr">{number(i.quantity)}×</span> <bdi dir="auto">{i.name}</bdi>
            {modifierLines(i.modifiers).map((m) => (
              <div key={m} className="muted small" data-testid="modifier" dir="auto">{m}</div>
            ))}
            {i.notes && <div className="muted small" dir="auto">{i.notes}</div>}
          </li>
        ))}
      </ul>
      {step && (
        <button type="button" className="btn btn-primary btn-small" disabled={move.busy} onClick={() => void move.run()}>
          {t(step.label)}
        </button>
      )}
    </article>
  );
}

export function TicketColumn({ status, tickets }: { status: string; tickets: Ticket[] }) {
  return (
    <section data-testid={`column-${status}`} style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      <h2 style={{ margin: 0, fontSize: 16 }}>
        {translate(statusLabel(status))} <span className="muted">({tickets.length})</span>
      </h2>
      {tickets.length === 0 ? <p className="muted small" style={{ margin: 0 }}>{t('No tickets')}</p>
        : tickets.map((k) => <TicketCard key={k.id} ticket={k} />)}
    </section>
  );
}

// One shared AudioContext, created and resumed by a user's gesture (browsers refuse sound before one).
let audio: AudioContext | null = null;
function unlockAudio() {
  try {
    audio ??= new AudioContext();
    void audio.resume();
  } catch {
    audio = null;
  }
}

export function beep() {
  if (!audio || audio.state !== 'running') return;
  const osc = audio.createOscillator();
  const gain = audio.createGain();
  osc.frequency.value = 880;
  const now = audio.currentTime;
  gain.gain.setValueAtTime(0.2, now);
  gain.gain.exponentialRampToValueAtTime(0.001, now + 0.4);
  osc.connect(gain).connect(audio.destination);
  osc.start(now);
  osc.stop(now + 0.4);
}

export function useAudioUnlock() {
  useEffect(() => {
    window.addEventListener('pointerdown', unlockAudio);
    window.addEventListener('keydown', unlockAudio);
    return () => {
      window.removeEventListener('pointerdown', unlockAudio);
      window.removeEventListener('keydown', unlockAudio);
    };
  }, []);
}

// Calls `onFresh` once per fetch that brings new tickets not seen in the previous one.
export function useFreshTickets(tickets: Ticket[] | undefined, onFresh: (ids: string[]) => void) {
  const seen = useRef<Set<string> | null>(null);
  const latest = useRef(onFresh);
  latest.current = onFresh;
  useEffect(() => {
    if (!tickets) return;
    const previous = seen.current;
    seen.current = new Set(tickets.map((k) => k.id));
    const fresh = freshNewIds(previous, tickets);
    if (fresh.length > 0) latest.current(fresh);
  }, [tickets]);
}
