import { describe, expect, it } from 'vitest';
import { allPages } from './allPages';

describe('allPages', () => {
  it('asks page after page until a short one, keeping every row in order', async () => {
    const rows = Array.from({ length: 450 }, (_, i) => i);
    const asked: number[] = [];
    const got = await allPages(async (page, perPage) => {
      asked.push(page);
      return rows.slice((page - 1) * perPage, page * perPage);
    });
    expect(got).toEqual(rows);
    expect(asked).toEqual([1, 2, 3]);
  });

  it('asks once more after an exactly full last page, and stops at the empty one', async () => {
    const asked: number[] = [];
    const got = await allPages(async (page) => {
      asked.push(page);
      return page === 1 ? ['a', 'b'] : [];
    }, 2);
    expect(got).toEqual(['a', 'b']);
    expect(asked).toEqual([1, 2]);
  });

  it('passes a failure on', async () => {
    await expect(allPages(async (page) => {
      if (page === 2) throw new Error('down');
      return [1, 2];
    }, 2)).rejects.toThrow('down');
  });
});
