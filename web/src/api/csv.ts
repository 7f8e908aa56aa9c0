import { ApiError, buildQuery, type Params } from './client';

export function csvURL(path: string, params?: Params): string {
  const query = buildQuery(params);
  return `/api/v1${path}${query ? `?${query}&` : '?'}format=csv`;
}

// Saves a CSV export as a download; the server's byte-order mark is put back for spreadsheets.
export async function downloadCSV(fileName: string, path: string, params?: Params): Promise<void> {
  const res = await fetch(csvURL(path, params), { credentials: 'same-origin' });
  if (res.status < 200 || res.status > 299) throw new ApiError(res.status, 'export_failed', 'Export failed');
  saveCSV(fileName, await res.text());
}

// Saves CSV text as a browser download, with a byte-order mark for spreadsheets.
export function saveCSV(fileName: string, text: string): void {
  const blob = new Blob(['\ufeff' + text], { type: 'text/csv;charset=utf-8' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
