// The notifications area's texts; they load with its page.
import { registerTexts } from '../../i18n';

export const en = [
  'Could not load notifications',
  'Mark all',
  'Mark as read',
  'Read',
  'Loading notifications',
] as const;

export const ar: Record<(typeof en)[number], string> = {
  'Could not load notifications': 'تعذّر تحميل الإشعارات',
  'Mark all': 'تعليم الكل كمقروء',
  'Mark as read': 'تعليم كمقروء',
  'Read': 'مقروء',
  'Loading notifications': 'جارٍ تحميل الإشعارات',
};

export const t = registerTexts(en, ar);
