// Labels of the stored words the pages show, in the active language.
import { statusLabel } from '../../components/StatusBadge';
import { t as translate } from '../../i18n';
import { t } from './i18n';

// "at_risk" reads as its status badge does: "At Risk".
export const segmentLabel = (segment: string) => translate(statusLabel(segment));

const dining = { dine_in: 'Dine In', takeaway: 'Takeaway', delivery: 'Delivery' } as const;

export function diningLabel(option: string): string {
  return Object.prototype.hasOwnProperty.call(dining, option) ? t(dining[option as keyof typeof dining]) : option;
}
