import { describe, expect, it } from 'vitest';
import { trapTarget } from './dialog';
import { menuTarget } from './menu';
import { clampPage, rowsOf } from './ListPage';

describe('keyboard focus', () => {
  it.each([
    // current, count, backwards, want
    [0, 3, false, 1],
    [2, 3, false, 0],
    [0, 3, true, 2],
    [1, 3, true, 0],
    [-1, 3, false, 0],
    [-1, 3, true, 2],
    [0, 1, false, 0],
    [-1, 0, false, -1],
  ])('Tab in a dialog from %i of %i (Shift %s) → %i', (current, count, backwards, want) => {
    expect(trapTarget(current, count, backwards)).toBe(want);
  });

  it.each([
    ['ArrowDown', 0, 4, 1],
    ['ArrowDown', 3, 4, 0],
    ['ArrowUp', 0, 4, 3],
    ['ArrowUp', 2, 4, 1],
    ['ArrowDown', -1, 4, 0],
    ['ArrowUp', -1, 4, 3],
    ['Home', 2, 4, 0],
    ['End', 0, 4, 3],
    ['a', 1, 4, null],
    ['ArrowDown', -1, 0, null],
  ])('%s in a menu from %i of %i → %s', (key, current, count, want) => {
    expect(menuTarget(key, current, count)).toBe(want);
  });
});

describe('list page', () => {
  it('keeps the page within the list after rows went away', () => {
    expect(clampPage(3, 51, 25)).toBe(3);
    expect(clampPage(3, 50, 25)).toBe(2);
    expect(clampPage(4, 0, 25)).toBe(1);
    expect(clampPage(0, 10, 25)).toBe(1);
  });

  it('reads the rows of a list payload or a plain list', () => {
    expect(rowsOf({ data: [1, 2], total: 2, page: 1, per_page: 25 })).toEqual([1, 2]);
    expect(rowsOf([3])).toEqual([3]);
    expect(rowsOf(undefined)).toEqual([]);
  });
});
