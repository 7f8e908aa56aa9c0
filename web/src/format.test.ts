import { describe, expect, it } from 'vitest';
import { dateOnly, dateTime, duration, elapsed, initials, money, number, percent, relative, timeOnly, unitMoney } from './format';

const LRI = '\u2066';
const PDI = '\u2069';
const LRM = '\u200e';

describe('formatting', () => {
  it('money, numbers and percentages', () => {
    expect(money('1234.5', '$', 'en')).toBe('$1,234.50');
    expect(money(undefined, '€', 'en')).toBe('€0.00');
    expect(money('abc', 'NOK ', 'en')).toBe('NOK 0.00');
    expect(money(-3.456, '$', 'en')).toBe('$-3.46');
    // A unit cost keeps the places a sum rounds away, and shows cents at least.
    expect(unitMoney('0.012500', '$', 'en')).toBe('$0.0125');
    expect(unitMoney('2.2', '$', 'en')).toBe('$2.20');
    expect(unitMoney('0.0000004', '$', 'en')).toBe('$0.00');
    expect(unitMoney('0.004', 'د.إ', 'ar')).toBe(`${LRI}د.إ${LRM}\u00a00.004${PDI}`);
    expect(number(1234.567)).toBe('1,234.57');
    expect(number(2.5, 0)).toBe('3');
    expect(number(null)).toBe('0');
    expect(percent(33.333)).toBe('33.3%');
    expect(percent(undefined)).toBe('0%');
    // A negative figure on an Arabic screen keeps its minus in front.
    expect(number(-1.25, 4, 'ar')).toBe(`${LRI}-1.25${PDI}`);
    expect(number(1.25, 4, 'ar')).toBe('1.25');
    expect(percent(-12.5, 'ar')).toBe(`${LRI}-12.5%${PDI}`);
    expect(number(-1.25, 4, 'en')).toBe('-1.25');
  });

  // An Arabic symbol or an Arabic screen: one left-to-right island, the Arabic symbol apart from the
  // amount and the digits kept left-to-right after it, so "د.إ 6.00" reads the same beside any words.
  it.each([
    ['an Arabic symbol on an English screen', '6', 'د.إ', 'en', `${LRI}د.إ${LRM}\u00a06.00${PDI}`],
    ['an Arabic symbol on an Arabic screen', '1234.5', 'د.ك', 'ar', `${LRI}د.ك${LRM}\u00a01,234.50${PDI}`],
    ['a Latin symbol on an Arabic screen', '-3.456', '$', 'ar', `${LRI}$-3.46${PDI}`],
    ['a code with its own space on an Arabic screen', '2', 'NOK ', 'ar', `${LRI}NOK 2.00${PDI}`],
  ] as const)('money: %s', (_name, value, symbol, lang, shown) => {
    expect(money(value, symbol, lang)).toBe(shown);
  });

  // A quarter to seven in the evening of 3 February 2031, in the browser's own zone.
  const evening = new Date(2031, 1, 3, 18, 45);
  it.each([
    ['MM/DD/YYYY', 'en', '02/03/2031', '02/03/2031 6:45 PM'],
    ['DD/MM/YYYY', 'en', '03/02/2031', '03/02/2031 6:45 PM'],
    ['YYYY-MM-DD', 'en', '2031-02-03', '2031-02-03 6:45 PM'],
    ['DD Month YYYY', 'en', '3 February 2031', '3 February 2031 6:45 PM'],
    ['MM/DD/YYYY', 'ar', '02/03/2031', '02/03/2031 6:45 م'],
    ['DD/MM/YYYY', 'ar', '03/02/2031', '03/02/2031 6:45 م'],
    ['YYYY-MM-DD', 'ar', '2031-02-03', '2031-02-03 6:45 م'],
    ['DD Month YYYY', 'ar', '3 فبراير 2031', '3 فبراير 2031 6:45 م'],
    ['a format the client does not know', 'en', '02/03/2031', '02/03/2031 6:45 PM'],
  ] as const)('dates in %s (%s)', (format, lang, day, stamp) => {
    expect(dateOnly(evening, { format, lang })).toBe(day);
    expect(dateTime(evening, { format, lang })).toBe(stamp);
  });

  it('times and dates from the server', () => {
    const en = { format: 'DD Month YYYY', lang: 'en' } as const;
    // Calendar dates alone (expiry, transfer dates) are that day, including days whose number looks like a zone.
    expect(dateOnly('2024-05-01', en)).toBe('1 May 2024');
    expect(dateOnly('2031-02-03', en)).toBe('3 February 2031');
    // The database's timestamps, whose zone needs its minutes.
    expect(dateOnly('2025-03-09 12:02:03.123456+00', en)).toBe(dateOnly(new Date(Date.UTC(2025, 2, 9, 12, 2)), en));
    expect(timeOnly(new Date(2025, 0, 1, 0, 5), en)).toBe('12:05 AM');
    expect(timeOnly(new Date(2025, 0, 1, 12, 5), { lang: 'ar' })).toBe('12:05 م');
    expect(dateTime('not a time', en)).toBe('—');
    expect(dateOnly(undefined, en)).toBe('—');
    expect(timeOnly(null, en)).toBe('—');
  });

  it('timers and time since, in the screen\'s units', () => {
    expect(duration(601, 'en')).toBe('10m 1s');
    expect(duration(601, 'ar')).toBe('10د 1ث');
    expect(duration(3725, 'en')).toBe('1h 2m');
    expect(duration(3725, 'ar')).toBe('1س 2د');
    expect(duration(-5, 'en')).toBe('0m 0s');
    const now = Date.parse('2025-03-09T16:30:00Z');
    expect(elapsed('2025-03-09 14:02:03.123456+00', now, 'en')).toBe('2h 27m');
    expect(elapsed('2025-03-09 14:02:03.123456+00', now, 'ar')).toBe('2س 27د');
    expect(elapsed('2025-03-09T16:29:30Z', now, 'en')).toBe('0m');
    expect(elapsed('2025-03-09T17:00:00Z', now, 'en')).toBe('0m');
    expect(elapsed('2025-03-09T16:05:00Z', now, 'ar')).toBe('25د');
    expect(relative('2025-03-09T16:29:31Z', now, 'en')).toBe('just now');
    expect(relative('2025-03-09T16:00:00Z', now, 'en')).toBe('30 min ago');
    expect(relative('2025-03-09T10:00:00Z', now, 'en')).toBe('6h ago');
    expect(relative('2025-03-06T10:00:00Z', now, 'en')).toBe('3d ago');
    expect(relative('2025-03-09T16:29:31Z', now, 'ar')).toBe('الآن');
    expect(relative('2025-03-09T16:29:00Z', now, 'ar')).toBe('منذ دقيقة');
    expect(relative('2025-03-09T14:30:00Z', now, 'ar')).toBe('منذ ساعتين');
    expect(relative('2025-03-09T16:25:00Z', now, 'ar')).toBe('منذ 5 دقائق');
    expect(relative('2025-03-09T16:00:00Z', now, 'ar')).toBe('منذ 30 دقيقة');
    expect(relative('2025-03-06T10:00:00Z', now, 'ar')).toBe('منذ 3 أيام');
  });

  it('initials', () => {
    const cases: [unknown, string][] = [
      ['Owner / Admin', 'OA'],
      ['maria del carmen', 'MD'],
      ['  Sam ', 'S'],
      ['(Sam) Lee', 'SL'],
      ['Jean-Luc Picard', 'JP'],
      ['ليلى أمين', 'لأ'],
      ['— / —', '?'],
      ['', '?'],
      [undefined, '?'],
    ];
    for (const [name, want] of cases) expect(initials(name), String(name)).toBe(want);
  });
});
