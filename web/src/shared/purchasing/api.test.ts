import { describe, expect, it } from 'vitest';
import { agingTotals, type AgingRow } from './api';

describe('aging totals', () => {
  it('adds every supplier exactly', () => {
    const row = (current: number, late: number): AgingRow => ({
      supplier_id: 'x', supplier_name: null, current, days_1_30: late, days_31_60: 0, days_61_90: 0, days_90_plus: 0,
      total: current + late,
    });
    expect(agingTotals([row(0.1, 0.7), row(0.2, 0.1)])).toEqual({
      current: 0.3, days_1_30: 0.8, days_31_60: 0, days_61_90: 0, days_90_plus: 0, total: 1.1,
    });
    expect(agingTotals([]).total).toBe(0);
  });
});
