import { describe, expect, it } from 'vitest';
import { loadAllPages } from './allPages';

// A server holding `total` rows that answers at most 200 a page, as the inventory overview does.
function server(total: number) {
  const asked: [number, number][] = [];
  const fetchPage = async (page: number, perPage: number) => {
    asked.push([page, perPage]);
    const size = Math.min(perPage, 200);
    const from = (page - 1) * size;
    return Array.from({ length: Math.max(0, Math.min(size, total - from)) }, (_, i) => from + i);
  };
  return { asked, fetchPage };
}

describe('reading a list whole', () => {
  it.each([
    [0, 1],
    [150, 1],
    [450, 3],
    [400, 3], // a full last page needs one more, empty answer to know it was the last
    [1000, 6],
  ])('%i rows take %i requests of 200, each row once', async (total, requests) => {
    const s = server(total);
    const rows = await loadAllPages(s.fetchPage);
    expect(rows).toEqual(Array.from({ length: total }, (_, i) => i));
    expect(s.asked).toEqual(Array.from({ length: requests }, (_, i) => [i + 1, 200]));
  });

  it('stops after the page limit when every answer is full', async () => {
    let calls = 0;
    const rows = await loadAllPages(async () => {
      calls++;
      return [1, 2];
    }, { perPage: 2, maxPages: 3 });
    expect(calls).toBe(3);
    expect(rows).toHaveLength(6);
  });

  it('fails as the page failed', async () => {
    await expect(loadAllPages(async (page) => {
      if (page === 2) throw new Error('refused');
      return new Array(200).fill(0);
    })).rejects.toThrow('refused');
  });
});
