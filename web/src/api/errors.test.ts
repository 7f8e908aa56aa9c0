import { afterEach, describe, expect, it } from 'vitest';
import { applyLanguage } from '../i18n';
import { ApiError } from './client';
import { errorText } from './errors';

describe('error texts', () => {
  afterEach(() => applyLanguage('English', undefined));

  const cases: [string, unknown, string, string][] = [
    ['a known message', new ApiError(401, 'unauthorized', 'Invalid username or password'),
      'Invalid username or password', 'اسم المستخدم أو كلمة المرور غير صحيحة'],
    ['a known message under another code', new ApiError(403, 'forbidden', 'CSRF token mismatch'),
      'CSRF token mismatch', 'رمز الحماية غير مطابق'],
    ['an unknown message of a known code', new ApiError(422, 'validation', 'price must be positive'),
      'price must be positive', 'بعض البيانات غير صالحة'],
    ['a message with a detail', new ApiError(400, 'bad_request', 'Invalid JSON body: unexpected end'),
      'Invalid JSON body: unexpected end', 'بيانات الطلب غير صالحة: \u2068unexpected end\u2069'],
    ['a status detail in its label', new ApiError(409, 'invalid_state', 'Cannot move ticket from ready to new'),
      'Cannot move ticket from ready to new', 'لا يمكن نقل التذكرة من جاهز إلى جديد'],
    ['an amount detail as money', new ApiError(422, 'validation', 'Amount exceeds remaining due of 12.50'),
      'Amount exceeds remaining due of 12.50', 'المبلغ يتجاوز المستحق المتبقي وقدره \u2066$12.50\u2069'],
    ['two details in their places', new ApiError(422, 'validation', 'Select at least 2 for Sauces'),
      'Select at least 2 for Sauces', 'اختر \u20682\u2069 على الأقل في \u2068Sauces\u2069'],
    ['the exact text before a pattern that also fits', new ApiError(409, 'invalid_state', 'Order is not open'),
      'Order is not open', 'الطلب غير مفتوح'],
    ['a status the client has no word for', new ApiError(409, 'invalid_state', 'Order is not on_hold'),
      'Order is not on_hold', 'حالة الطلب ليست on_hold'],
    ['a plain server error', new ApiError(503, 'http_503', 'Service Unavailable'),
      'Service Unavailable', 'تعذّر على الخادم الرد'],
    ['the router\'s plain 404', new ApiError(404, 'http_404', 'Not Found'), 'Not Found', 'لم يُقبل الطلب'],
    ['an unknown code and message', new ApiError(418, 'teapot', 'I am a teapot'), 'I am a teapot', 'I am a teapot'],
    ['no server at all', new TypeError('Failed to fetch'), 'The server cannot be reached', 'تعذّر الوصول إلى الخادم'],
    ['a page-side check', new Error('Settings are not available'), 'Settings are not available', 'الإعدادات غير متاحة'],
    ['anything else', 42, 'Something went wrong', 'حدث خطأ ما'],
  ];
  it.each(cases)('%s', (_name, error, english, arabic) => {
    expect(errorText(error)).toBe(english);
    applyLanguage('العربية', undefined);
    expect(errorText(error)).toBe(arabic);
  });
});
