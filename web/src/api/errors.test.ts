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
      'Invalid JSON body: unexpected end', 'بيانات الطلب غير صالحة: unexpected end'],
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
