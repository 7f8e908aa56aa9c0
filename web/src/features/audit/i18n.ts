// The audit log page's texts; they load with it.
import { registerTexts } from '../../i18n';

export const ar = {
  'System': 'النظام',
  'Time': 'الوقت',
  'Actor': 'المنفّذ',
  'Action': 'الإجراء',
  'Entity': 'الكيان',
  'Entity ID': 'معرّف الكيان',
  'Client address': 'عنوان العميل',
  'Export CSV': 'تصدير CSV',
  'Actor ID': 'معرّف المنفّذ',
  'All actions': 'كل الإجراءات',
  'Entity type': 'نوع الكيان',
  'All entities': 'كل الكيانات',
  'From': 'من',
  'To': 'إلى',
  'Apply': 'تطبيق',
  'Could not load the audit log': 'تعذّر تحميل سجل التدقيق',
  'No audit entries': 'لا توجد سجلات تدقيق',
} as const;

export const en = Object.keys(ar) as (keyof typeof ar)[];

export const t = registerTexts(en, ar);
