import { describe, expect, it } from 'vitest';
import { pageButtons, pageCount, rowRange } from './paging';

describe('paging', () => {
  it.each([
    [1, 1, [1]],
    [1, 3, [1, 2, 3]],
    [1, 10, [1, 2, '…', 10]],
    [5, 10, [1, '…', 4, 5, 6, '…', 10]],
    [3, 10, [1, 2, 3, 4, '…', 10]],
    [10, 10, [1, '…', 9, 10]],
  ])('page %i of %i', (current, count, want) => {
    expect(pageButtons(current, count)).toEqual(want);
  });

  it('counts pages and rows', () => {
    expect(pageCount(0, 25)).toBe(1);
    expect(pageCount(51, 25)).toBe(3);
    expect(rowRange(3, 25, 51)).toEqual([51, 51]);
    expect(rowRange(1, 25, 0)).toEqual([0, 0]);
  });
});
