import { describe, expect, it } from 'vitest';
import { dateOnly, dateTime, elapsed, initials, money, number, percent, relative, timeOnly } from './format';

describe('formatting', () => {
  it('money, numbers and percentages', () => {
    expect(money('1234.5', '$')).toBe('$1,234.50');
    expect(money('12.5000', 'د.ك')).toBe('د.ك12.50');
    expect(money(undefined, '€')).toBe('€0.00');
    expect(money('abc', 'NOK ')).toBe('NOK 0.00');
    expect(money(-3.456, '$')).toBe('$-3.46');
    expect(number(1234.567)).toBe('1,234.57');
    expect(number(2.5, 0)).toBe('3');
    expect(number(null)).toBe('0');
    expect(percent(33.333)).toBe('33.3%');
    expect(percent(undefined)).toBe('0%');
  });

  it('times', () => {
    const ts = '2025-03-09 14:02:03.123456+00';
    expect(dateOnly(ts)).toBe('Mar 9, 2025');
    // Calendar dates alone (expiry, transfer dates), including days whose number looks like a zone.
    expect(dateOnly('2024-05-01')).toBe('May 1, 2024');
    expect(dateOnly('2031-02-03')).toBe('Feb 3, 2031');
    expect(dateOnly('2025-03-09 14:02:03-05')).toBe('Mar 9, 2025');
    expect(dateTime('not a time')).toBe('—');
    expect(timeOnly(null)).toBe('—');
    const now = Date.parse('2025-03-09T16:30:00Z');
    expect(elapsed(ts, now)).toBe('2h 27m');
    expect(elapsed('2025-03-09T16:29:30Z', now)).toBe('0m');
    expect(elapsed('2025-03-09T17:00:00Z', now)).toBe('0m');
    expect(elapsed('2025-03-09T16:05:00Z', now)).toBe('25m');
    expect(relative('2025-03-09T16:29:31Z', now)).toBe('just now');
    expect(relative('2025-03-09T16:00:00Z', now)).toBe('30 min ago');
    expect(relative('2025-03-09T10:00:00Z', now)).toBe('6h ago');
    expect(relative('2025-03-06T10:00:00Z', now)).toBe('3d ago');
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
