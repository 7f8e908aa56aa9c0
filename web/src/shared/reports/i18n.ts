// The texts of the best-sellers columns.
import { registerTexts } from '../../i18n';

export const en = ['Item', 'Quantity', 'Revenue'] as const;

export const ar: Record<(typeof en)[number], string> = {
  'Item': 'الصنف',
  'Quantity': 'الكمية',
  'Revenue': 'الإيراد',
};

export const t = registerTexts(en, ar);
