// The account's own texts (the password change); they load with its dialog.
import { registerTexts } from '../../i18n';

export const en = [
  'Current password',
  'New password',
  'Repeat the new password',
  'The new passwords do not match',
  'Password changed. Sign in with your new password.',
] as const;

export const ar: Record<(typeof en)[number], string> = {
  'Current password': 'كلمة المرور الحالية',
  'New password': 'كلمة المرور الجديدة',
  'Repeat the new password': 'أعد كتابة كلمة المرور الجديدة',
  'The new passwords do not match': 'كلمتا المرور الجديدتان غير متطابقتين',
  'Password changed. Sign in with your new password.': 'تم تغيير كلمة المرور. سجّل الدخول بكلمة المرور الجديدة.',
};

export const t = registerTexts(en, ar);
