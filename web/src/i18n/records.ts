// Words for the codes that the back office's records carry: stock movements with their references and
// reasons, waste reasons and stages, audit actions (and the permission codes approval requests name) and
// entity types. A code without a word shows as it is. The texts load with the first page that shows one.
import { codeWords, type ShellKey } from './index';

export const ar = {
  // stock movements
  'Receipt': 'استلام',
  'Issue': 'صرف',
  'Return': 'إرجاع',
  'Adjustment': 'تسوية',
  'Count Adjustment': 'تسوية جرد',
  'Transfer Out': 'تحويل صادر',
  'Transfer In': 'تحويل وارد',
  'Order item': 'صنف طلب',
  'Stock receipt': 'استلام مخزون',
  'Stock adjustment': 'تسوية مخزون',
  'Stock count': 'جرد مخزون',
  'Stock transfer': 'تحويل مخزون',
  'Waste log': 'سجل الهدر',
  'Consumption': 'استهلاك',
  'Consumed beyond stock': 'استهلاك يتجاوز المخزون',
  'Received stock': 'مخزون مستلم',
  'Count variance': 'فرق الجرد',
  'Transfer sent': 'أُرسل التحويل',
  'Transfer received': 'استُلم التحويل',
  'Transfer cancelled': 'أُلغي التحويل',
  'Order cancelled': 'أُلغي الطلب',
  'Item voided': 'أُلغي الصنف',
  // waste reasons and stages
  'Spoilage': 'تلف',
  'Prep Loss': 'فاقد التحضير',
  'Overproduction': 'إنتاج زائد',
  'Burnt / Damaged': 'محروق / تالف',
  'Customer Return': 'مرتجع العميل',
  'Count Variance': 'فرق الجرد',
  'Other': 'أخرى',
  'In the kitchen': 'في المطبخ',
  // audit actions and approval requests
  'Order created': 'إنشاء طلب',
  'Order sent to kitchen': 'إرسال طلب إلى المطبخ',
  'Order held': 'تعليق طلب',
  'Order resumed': 'استئناف طلب',
  'Order reopened': 'إعادة فتح طلب',
  'Order voided': 'إبطال طلب',
  'Item voided from order': 'إلغاء صنف من طلب',
  'Item comped': 'صنف على حساب المطعم',
  'Discount applied': 'تطبيق خصم',
  'Price overridden': 'تعديل سعر',
  'Payment taken': 'تحصيل دفعة',
  'Payment refunded': 'استرداد دفعة',
  'Kitchen ticket moved': 'تغيير حالة تذكرة مطبخ',
  'Table status changed': 'تغيير حالة طاولة',
  'Reservation created': 'إنشاء حجز',
  'Reservation status changed': 'تغيير حالة حجز',
  'Reservation seated': 'إجلاس حجز',
  'Driver assigned': 'تعيين سائق',
  'Delivery status changed': 'تغيير حالة توصيل',
  'Stock received': 'استلام مخزون',
  'Stock adjusted': 'تسوية مخزون',
  'Waste logged': 'تسجيل هدر',
  'Stock counted': 'جرد مخزون',
  'Negative stock allowed': 'السماح بمخزون سالب',
  'Transfer created': 'إنشاء تحويل',
  'Purchase order created': 'إنشاء أمر شراء',
  'Purchase order received': 'استلام أمر شراء',
  'Supplier invoice posted': 'ترحيل فاتورة مورد',
  'Supplier invoice amended': 'تعديل فاتورة مورد',
  'Purchase return recorded': 'تسجيل مرتجع مشتريات',
  'Purchase return approved': 'الموافقة على مرتجع مشتريات',
  'Supplier payment recorded': 'تسجيل دفعة مورد',
  'Supplier payment approved': 'الموافقة على دفعة مورد',
  'Payment allocation changed': 'تعديل تخصيص دفعة',
  'Account written off': 'شطب حساب',
  'Supplier saved': 'حفظ مورد',
  'Settings saved': 'حفظ الإعدادات',
  'Branch profile saved': 'حفظ ملف الفرع',
  // entity types
  'Order': 'طلب',
  'Order line': 'صنف طلب',
  'Kitchen ticket': 'تذكرة مطبخ',
  'Table': 'طاولة',
  'Reservation': 'حجز',
  'Delivery assignment': 'مهمة توصيل',
  'Ingredient': 'مكوّن',
  'Purchase order': 'أمر شراء',
  'Supplier invoice': 'فاتورة مورد',
  'Purchase return': 'مرتجع مشتريات',
  'Supplier payment': 'دفعة مورد',
  'Supplier': 'مورد',
  'Product': 'منتج',
  'Branch': 'الفرع',
} as const;

const words = codeWords(ar);
export const { en } = words;
const lookup = words.word;
// A word of this table or one the shell already has ("Waste", "Settings").
type Word = keyof typeof ar | ShellKey;

const movementKinds: Record<string, Word> = {
  receipt: 'Receipt', issue: 'Issue', return: 'Return', waste: 'Waste', adjustment: 'Adjustment',
  count_adjustment: 'Count Adjustment', transfer_out: 'Transfer Out', transfer_in: 'Transfer In',
};
export const movementKindLabel = (code: string | null | undefined) => lookup(movementKinds, code);

const references: Record<string, Word> = {
  order_item: 'Order item', inventory_receive: 'Stock receipt', inventory_adjust: 'Stock adjustment',
  stock_count: 'Stock count', stock_transfer: 'Stock transfer', waste_log: 'Waste log',
};
export const referenceLabel = (code: string | null | undefined) => lookup(references, code);

const wasteReasons: Record<string, Word> = {
  spoilage: 'Spoilage', prep_loss: 'Prep Loss', overproduction: 'Overproduction', burnt_damaged: 'Burnt / Damaged',
  customer_return: 'Customer Return', count_variance: 'Count Variance', other: 'Other',
};
export const wasteReasonLabel = (code: string | null | undefined) => lookup(wasteReasons, code);

// The notes the server writes on the movements it books; a reason typed by staff shows as typed.
const movementReasons: Record<string, Word> = {
  ...wasteReasons,
  consumption: 'Consumption', negative_override: 'Consumed beyond stock', 'received stock': 'Received stock',
  'count variance': 'Count variance', 'transfer sent': 'Transfer sent', 'transfer received': 'Transfer received',
  'transfer cancelled': 'Transfer cancelled', order_cancelled: 'Order cancelled', item_voided: 'Item voided',
};
export const movementReasonLabel = (code: string | null | undefined) => lookup(movementReasons, code);

const wasteStages: Record<string, Word> = { kitchen: 'In the kitchen' };
export const wasteStageLabel = (code: string | null | undefined) => lookup(wasteStages, code);

// The audit trail's actions, and the permission codes that approval requests name.
const actions: Record<string, Word> = {
  'order.created': 'Order created', 'order.fired': 'Order sent to kitchen', 'order.held': 'Order held',
  'order.unheld': 'Order resumed', 'order.cancelled': 'Order cancelled', 'order.cancel': 'Order cancelled',
  'order.reopen': 'Order reopened', 'order.void': 'Order voided', 'order.item_voided': 'Item voided from order',
  'comp.apply': 'Item comped', 'discount.apply': 'Discount applied', 'price.override': 'Price overridden',
  'payment.capture': 'Payment taken', 'payment.refund': 'Payment refunded', 'payments.refund': 'Payment refunded',
  'kds.ticket_status': 'Kitchen ticket moved', 'table.status_changed': 'Table status changed',
  'reservation.create': 'Reservation created', 'reservation.status': 'Reservation status changed',
  'reservation.seat': 'Reservation seated', 'delivery.assign': 'Driver assigned',
  'delivery.status': 'Delivery status changed', 'inventory.receive': 'Stock received',
  'inventory.adjust': 'Stock adjusted', 'inventory.waste': 'Waste logged', 'inventory.count': 'Stock counted',
  'inventory.negative_override': 'Negative stock allowed', 'inventory.transfer.create': 'Transfer created',
  'inventory.transfer.send': 'Transfer sent', 'inventory.transfer.receive': 'Transfer received',
  'inventory.transfer.cancel': 'Transfer cancelled', 'purchase_order.create': 'Purchase order created',
  'purchase.receive': 'Purchase order received', 'invoice.post': 'Supplier invoice posted',
  'invoice.amend': 'Supplier invoice amended', 'purchase_return.create': 'Purchase return recorded',
  'purchase_return.approve': 'Purchase return approved', 'supplier_payment.create': 'Supplier payment recorded',
  'supplier_payment.approve': 'Supplier payment approved', 'allocation.edit': 'Payment allocation changed',
  'account.writeoff': 'Account written off', 'supplier.save': 'Supplier saved', 'settings.save': 'Settings saved',
  'settings.branch_profile': 'Branch profile saved',
};
export const actionLabel = (code: string | null | undefined) => lookup(actions, code);

const entities: Record<string, Word> = {
  order: 'Order', order_item: 'Order line', kitchen_ticket: 'Kitchen ticket', table: 'Table',
  reservation: 'Reservation', delivery_assignment: 'Delivery assignment', ingredient: 'Ingredient',
  inventory: 'Inventory', stock_count: 'Stock count', stock_transfer: 'Stock transfer',
  purchase_order: 'Purchase order', supplier_invoice: 'Supplier invoice', purchase_return: 'Purchase return',
  supplier_payment: 'Supplier payment', supplier: 'Supplier', settings: 'Settings', branch: 'Branch',
  product: 'Product',
};
export const entityLabel = (code: string | null | undefined) => lookup(entities, code);
