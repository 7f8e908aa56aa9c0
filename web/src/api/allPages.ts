// Pickers that must offer every row, not just the server's first page: fetch page after page until a
// short one comes back.

// The largest page the server sends.
export const MAX_PER_PAGE = 200;
// A stop for a server that never sends a short page.
const MAX_PAGES = 500;

export async function allPages<T>(fetchPage: (page: number, perPage: number) => Promise<T[]>,
  perPage: number = MAX_PER_PAGE): Promise<T[]> {
  const out: T[] = [];
  for (let page = 1; page <= MAX_PAGES; page++) {
    const rows = await fetchPage(page, perPage);
    out.push(...rows);
    if (rows.length < perPage) break;
  }
  return out;
}
