import { describe, expect, it } from 'vitest';
import { axisTicks, shownLabels } from './scale';

describe('axisTicks', () => {
  it.each([
    // lo, hi, integers, ticks
    [0, 100, false, [0, 25, 50, 75, 100]],
    [0, 97, false, [0, 25, 50, 75, 100]],
    [0, 1234.5, false, [0, 500, 1000, 1500]],
    [0, 0.6, false, [0, 0.2, 0.4, 0.6]],
    [0, 0.3, false, [0, 0.1, 0.2, 0.3]],
    [-40, 60, false, [-50, -25, 0, 25, 50, 75]],
    // Counts never get fractional steps.
    [0, 3, true, [0, 1, 2, 3]],
    [0, 1, true, [0, 1]],
    // Nothing to show still gets a scale.
    [0, 0, false, [0, 0.25, 0.5, 0.75, 1]],
  ])('%d..%d (whole: %s)', (lo, hi, integers, want) => {
    expect(axisTicks(lo, hi, integers)).toEqual(want);
  });

  it('covers the values it was given', () => {
    for (const [lo, hi] of [[0, 7], [0, 123456], [-3, 17], [0, 0.07], [0, 999999]] as const) {
      const t = axisTicks(lo, hi);
      expect(t[0]).toBeLessThanOrEqual(lo);
      expect(t[t.length - 1]).toBeGreaterThanOrEqual(hi);
      expect(t.length).toBeGreaterThanOrEqual(2);
      expect(t.length).toBeLessThanOrEqual(7);
    }
  });
});

describe('shownLabels', () => {
  it('keeps every label where there is room, and every few where there is not', () => {
    const days = Array.from({ length: 30 }, (_, i) => `05/${String(i + 1).padStart(2, '0')}/2011`);
    expect(shownLabels(days, 100).every(Boolean)).toBe(true);
    const few = shownLabels(days, 12);
    expect(few[0]).toBe(true);
    const kept = few.map((k, i) => (k ? i : -1)).filter((i) => i >= 0);
    // 10 characters at 7 px and a gap of 8: a label needs 78 px, so one in seven bands of 12 px.
    expect(kept).toEqual([0, 7, 14, 21, 28]);
  });
});
