// The texts of what the purchasing and supplier pages share: the invoice and payment columns and aging.
import { registerTexts } from '../../i18n';

export const en = [
  'Supplier',
  'Total',
  'No outstanding balances',
  'Current',
  '1-30 days',
  '31-60 days',
  '61-90 days',
  'Over 90 days',
  'Invoice no.',
  'Status',
  'Issue date',
  'Due date',
  'Remaining',
  'Paid at',
  'Method',
  'Reference',
  'Amount',
  'Unapplied',
] as const;

export const ar: Record<(typeof en)[number], string> = {
  'Supplier': 'المورّد',
  'Total': 'الإجمالي',
  'No outstanding balances': 'لا توجد أرصدة مستحقة',
  'Current': 'غير مستحق بعد',
  '1-30 days': '1-30 يومًا',
  '31-60 days': '31-60 يومًا',
  '61-90 days': '61-90 يومًا',
  'Over 90 days': 'أكثر من 90 يومًا',
  'Invoice no.': 'رقم الفاتورة',
  'Status': 'الحالة',
  'Issue date': 'تاريخ الإصدار',
  'Due date': 'تاريخ الاستحقاق',
  'Remaining': 'المتبقي',
  'Paid at': 'تاريخ الدفع',
  'Method': 'طريقة الدفع',
  'Reference': 'المرجع',
  'Amount': 'المبلغ',
  'Unapplied': 'غير المخصّص',
};

export const t = registerTexts(en, ar);
