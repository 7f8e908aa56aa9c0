import { statusLabel } from '../format';
import { t } from '../i18n';

export type Tone = 'green' | 'red' | 'blue' | 'amber' | 'violet' | 'grey';

const tones: Record<Exclude<Tone, 'grey'>, string[]> = {
  green: ['available', 'ready', 'ready_for_pickup', 'ready_for_delivery', 'completed', 'paid', 'served', 'in_stock',
    'fully_received', 'matched', 'arrived', 'active', 'on_shift', 'online', 'enabled', 'approved', 'frequent', 'delivered'],
  red: ['occupied', 'out_of_service', 'refunded', 'failed', 'out_stock', 'expired', 'overdue', 'no_show', 'terminated',
    'error', 'rejected', 'rush', 'failed_customer_unavailable'],
  blue: ['reserved', 'new', 'open', 'in_kitchen', 'sent', 'pending_receipt', 'in_transit', 'posted', 'confirmed',
    'waiting', 'scheduled', 'assigned'],
  amber: ['bill_requested', 'held', 'preparing', 'partially_paid', 'unpaid', 'low_stock', 'expiring_soon',
    'partially_received', 'pending_approval', 'qty_variance', 'price_variance', 'tax_variance', 'pending', 'notified',
    'on_leave', 'high', 'at_risk', 'estimated', 'picked_up'],
  violet: ['out_for_delivery', 'comped', 'credit_adjusted', 'seated', 'offered', 'consumed', 'vip'],
};

// Shown grey, as is any word not listed at all.
const grey = ['cleaning', 'blocked', 'cancelled', 'voided', 'draft', 'unmatched', 'inquiry', 'skipped', 'offline',
  'closed', 'disabled', 'not_available', 'normal', 'inactive'];

export const knownStatuses: string[] = [...Object.values(tones).flat(), ...grey];

const toneOf = new Map<string, Tone>();
for (const [tone, words] of Object.entries(tones)) for (const w of words) toneOf.set(w, tone as Tone);

export function statusTone(status: string | null | undefined): Tone {
  return (status && toneOf.get(status)) || 'grey';
}

export { statusLabel };

export function StatusBadge({ status, label }: { status: string | null | undefined; label?: string }) {
  return <span className={`badge tone-${statusTone(status)}`}>{label ?? t(statusLabel(status))}</span>;
}
