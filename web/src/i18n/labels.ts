// Words for the codes that the till, the cashier and the waiter's pages show beside the back office:
// payment methods, and the walk-in customer (whose word the shell holds, for the search's results). A
// code without a word shows as it is. The texts load with the first page that shows one.
import { codeWords, t as shellText } from './index';

export const ar = {
  // payment methods
  'Cash': 'نقداً',
  'Card': 'بطاقة',
  'House account': 'حساب العميل',
  'Mobile': 'الجوال',
  'Mobile Wallet': 'محفظة الجوال',
  'Split': 'تقسيم',
  'Bank': 'بنك',
  'Bank transfer': 'تحويل بنكي',
  'Check': 'شيك',
} as const;

const words = codeWords(ar);
export const { en } = words;
const { t, word: lookup } = words;
type Word = keyof typeof ar;

const paymentMethods: Record<string, Word> = {
  cash: 'Cash', card: 'Card', house_account: 'House account', house: 'House account', mobile: 'Mobile',
  wallet: 'Mobile Wallet', split: 'Split', bank: 'Bank', bank_transfer: 'Bank transfer', check: 'Check',
};
export const paymentMethodLabel = (code: string | null | undefined) => lookup(paymentMethods, code);

// A method of the payment methods setting: by its word while it keeps the name it was seeded with
// ("Mobile Wallet" for "wallet"), else by the name it was given.
export function paymentMethodName(code: string, name: string): string {
  const word = Object.prototype.hasOwnProperty.call(paymentMethods, code) ? paymentMethods[code]! : undefined;
  return word && word.toLowerCase() === name.trim().toLowerCase() ? t(word) : name || code;
}

// The name the server gives the customer of a dine-in order opened without one reads in the screen's
// language; no name at all shows `none`.
export function customerLabel(name: string | null | undefined, none: string = shellText('Walk-in')): string {
  if (name === 'Walk-in') return shellText('Walk-in');
  return name || none;
}
