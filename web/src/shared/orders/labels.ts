// The words the order pages show for the server's codes; a code without a word shows as it is.
import { t } from './i18n';

export { paymentMethodLabel as methodLabel } from '../../i18n/labels';

function lookup(words: Record<string, string>, code: string | null | undefined): string {
  if (!code) return '—';
  return Object.prototype.hasOwnProperty.call(words, code) ? words[code]! : code;
}

export function diningLabel(code: string | null | undefined): string {
  return lookup({ dine_in: t('Dine In'), takeaway: t('Takeaway'), delivery: t('Delivery') }, code);
}

export function sourceLabel(code: string | null | undefined): string {
  return lookup(
    { walk_in: t('Walk-in'), phone: t('Phone order'), staff: t('Staff'), reservation: t('Reservation') },
    code,
  );
}

// The history's vocabulary.
export function eventLabel(code: string | null | undefined): string {
  return lookup(
    {
      created: t('Order opened'),
      items_added: t('Items added'),
      item_updated: t('Item changed'),
      item_removed: t('Item removed'),
      fired: t('Sent to kitchen'),
      held: t('Order held'),
      unheld: t('Order resumed'),
      cancelled: t('Order cancelled'),
      reopened: t('Order reopened'),
      item_voided: t('Item voided'),
      discount_applied: t('Discount applied'),
      item_comped: t('Item comped'),
    },
    code,
  );
}
