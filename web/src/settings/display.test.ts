import { describe, expect, it } from 'vitest';
import { displayFrom, displayFromPublic } from './display';

describe('display settings', () => {
  it.each([
    ['no settings member', {}, null],
    ['empty store', { settings: {}, profile: null }, { language: 'English', currencyCode: 'USD', currencySymbol: '$', dateFormat: 'MM/DD/YYYY' }],
    ['general settings', { settings: { general_settings: { currency: 'KWD', language: 'العربية', date_format: 'DD/MM/YYYY' } } },
      { language: 'العربية', currencyCode: 'KWD', currencySymbol: 'د.ك', dateFormat: 'DD/MM/YYYY' }],
    ['value member', { settings: { value: { currency: 'EUR' } } }, { language: 'English', currencyCode: 'EUR', currencySymbol: '€', dateFormat: 'MM/DD/YYYY' }],
    ['currency setting', { settings: { currency: { code: 'CHF', symbol: 'Fr.' } } }, { language: 'English', currencyCode: 'CHF', currencySymbol: 'Fr.', dateFormat: 'MM/DD/YYYY' }],
    ['table wins over the stored symbol', { settings: { currency: { code: 'SAR', symbol: 'SR' } } }, { language: 'English', currencyCode: 'SAR', currencySymbol: 'ر.س', dateFormat: 'MM/DD/YYYY' }],
    ['unknown code without symbol', { settings: { general_settings: { currency: 'NOK' } } }, { language: 'English', currencyCode: 'NOK', currencySymbol: 'NOK ', dateFormat: 'MM/DD/YYYY' }],
    ['wrong types count as absent', { settings: { general_settings: { currency: 7, language: ['ar'] } } }, { language: 'English', currencyCode: 'USD', currencySymbol: '$', dateFormat: 'MM/DD/YYYY' }],
  ])('%s', (_name, answer, want) => {
    expect(displayFrom(answer)).toEqual(want);
  });

  it.each([
    ['not an object', 'English', null],
    ['empty answer', {}, { language: 'English', currencyCode: 'USD', currencySymbol: '$', dateFormat: 'MM/DD/YYYY' }],
    ['whole answer', { language: 'العربية', currency_code: 'KWD', currency_symbol: 'د.ك', date_format: 'DD/MM/YYYY' },
      { language: 'العربية', currencyCode: 'KWD', currencySymbol: 'د.ك', dateFormat: 'DD/MM/YYYY' }],
    ['symbol missing', { currency_code: 'EUR' }, { language: 'English', currencyCode: 'EUR', currencySymbol: '€', dateFormat: 'MM/DD/YYYY' }],
    ['unknown code, no symbol', { currency_code: 'NOK' }, { language: 'English', currencyCode: 'NOK', currencySymbol: 'NOK ', dateFormat: 'MM/DD/YYYY' }],
    ['wrong types', { language: 7, currency_code: ['x'], date_format: '' }, { language: 'English', currencyCode: 'USD', currencySymbol: '$', dateFormat: 'MM/DD/YYYY' }],
  ])('public answer: %s', (_name, answer, want) => {
    expect(displayFromPublic(answer)).toEqual(want);
  });
});
