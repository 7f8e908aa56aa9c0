import { display } from './settings/display';

// Amounts, numbers and dates read the same in both languages (US English).
const LOCALE = 'en-US';

function toNumber(v: unknown): number | null {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

export function money(v: unknown, symbol: string = display.get().currencySymbol): string {
  const n = toNumber(v) ?? 0;
  return symbol + n.toLocaleString(LOCALE, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

export function number(v: unknown, digits = 2): string {
  const n = toNumber(v);
  if (n === null) return '0';
  return n.toLocaleString(LOCALE, { maximumFractionDigits: digits });
}

export function percent(v: unknown): string {
  const n = toNumber(v);
  if (n === null) return '0%';
  return `${n.toLocaleString(LOCALE, { maximumFractionDigits: 1 })}%`;
}

export function toDate(v: unknown): Date | null {
  if (v === null || v === undefined || v === '') return null;
  if (v instanceof Date) return Number.isNaN(v.getTime()) ? null : v;
  if (typeof v === 'number') return new Date(v);
  const text = String(v);
  // A calendar date alone is that day where the browser is, not midnight UTC.
  const day = /^(\d{4})-(\d\d)-(\d\d)$/.exec(text);
  if (day) return new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3]));
  // The database's timestamps: "2025-03-09 14:02:03.123+01", whose zone needs its minutes.
  const stamp = text.replace(' ', 'T');
  const d = new Date(/[T ]\d\d:\d\d/.test(text) ? stamp.replace(/([+-]\d\d)$/, '$1:00') : stamp);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function dateTime(v: unknown): string {
  const d = toDate(v);
  return d ? d.toLocaleString(LOCALE, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' }) : '—';
}

export function dateOnly(v: unknown): string {
  const d = toDate(v);
  return d ? d.toLocaleDateString(LOCALE, { year: 'numeric', month: 'short', day: 'numeric' }) : '—';
}

export function timeOnly(v: unknown): string {
  const d = toDate(v);
  return d ? d.toLocaleTimeString(LOCALE, { hour: 'numeric', minute: '2-digit' }) : '—';
}

export function elapsed(v: unknown, now: number = Date.now()): string {
  const d = toDate(v);
  const mins = d ? Math.max(0, Math.floor((now - d.getTime()) / 60000)) : 0;
  if (mins < 60) return `${mins}m`;
  return `${Math.floor(mins / 60)}h ${mins % 60}m`;
}

export function relative(v: unknown, now: number = Date.now()): string {
  const d = toDate(v);
  if (!d) return '—';
  const mins = Math.floor((now - d.getTime()) / 60000);
  if (mins < 1) return 'just now';
  if (mins < 60) return `${mins} min ago`;
  const hours = Math.floor(mins / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

// A word is a run of text holding a letter or digit, so separators ("Owner / Admin") are skipped.
export function initials(name: unknown): string {
  if (typeof name !== 'string') return '?';
  const firsts = name.split(/\s+/).flatMap((w) => w.match(/[\p{L}\p{N}]/u) ?? []);
  if (firsts.length === 0) return '?';
  return firsts.slice(0, 2).map((c) => c.toUpperCase()).join('');
}
