// Lists read whole by paging: the server gives at most 200 rows a request, so a picker or a sheet
// asks page after page until one comes back short.

export const MAX_PER_PAGE = 200;

// Stops at the first page shorter than perPage, or after maxPages as a guard against a server that
// keeps answering full pages of the same rows.
export async function loadAllPages<T>(fetchPage: (page: number, perPage: number) => Promise<T[]>,
  opts: { perPage?: number; maxPages?: number } = {}): Promise<T[]> {
  const perPage = opts.perPage ?? MAX_PER_PAGE;
  const maxPages = opts.maxPages ?? 500;
  const all: T[] = [];
  for (let page = 1; page <= maxPages; page++) {
    const rows = await fetchPage(page, perPage);
    all.push(...rows);
    if (rows.length < perPage) break;
  }
  return all;
}
