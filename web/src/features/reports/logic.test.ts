import { describe, expect, it } from 'vitest';
import { defaultRange, utcDate } from './api';
import { averageTicket } from './logic';

describe('report figures', () => {
  it('average a server\'s sales over the orders exactly, halves away from zero', () => {
    expect(averageTicket(0.6, 3)).toBe('0.2000');
    expect(averageTicket(170, 2)).toBe('85.0000');
    expect(averageTicket(10, 3)).toBe('3.3333');
    expect(averageTicket(0.0005, 2)).toBe('0.0003');
    expect(averageTicket(50, 0)).toBe('0');
  });

  it('count the default span back from today in UTC calendar dates', () => {
    // 23:30 at UTC-5 is already the next day in UTC.
    const now = new Date('2024-03-01T04:30:00Z');
    expect(utcDate(0, now)).toBe('2024-03-01');
    expect(defaultRange(365, now)).toEqual({ from: '2023-03-02', to: '2024-03-01' });
    expect(defaultRange(90, now)).toEqual({ from: '2023-12-02', to: '2024-03-01' });
  });
});
