import { language, type Lang } from './i18n';
import { display } from './settings/display';

// Figures keep Western digits and US separators in both languages; dates follow the restaurant's date
// format, with month names and units in the screen's language.
const LOCALE = 'en-US';

// Bidirectional isolation: left-to-right isolate, pop isolate, left-to-right mark.
const LRI = '\u2066';
const PDI = '\u2069';
const LRM = '\u200e';
const RTL_SCRIPT = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]/;

function toNumber(v: unknown): number | null {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

// "$1,234.50". An Arabic symbol stands apart from the amount ("د.إ 6.00"), and on an Arabic screen or
// beside an Arabic symbol the whole figure is one left-to-right island, so neither the symbol nor a
// minus sign trades places with the words around it.
export function money(v: unknown, symbol: string = display.get().currencySymbol, lang: Lang = language.get()): string {
  return moneyText(v, 2, symbol, lang);
}

// A unit price or cost, which is kept to six places: "$2.20", "$0.0125" (never rounded to a cent).
export function unitMoney(v: unknown, symbol: string = display.get().currencySymbol, lang: Lang = language.get()): string {
  return moneyText(v, 6, symbol, lang);
}

function moneyText(v: unknown, digits: number, symbol: string, lang: Lang): string {
  const n = toNumber(v) ?? 0;
  const amount = n.toLocaleString(LOCALE, { minimumFractionDigits: 2, maximumFractionDigits: digits });
  const rtlSymbol = RTL_SCRIPT.test(symbol);
  if (!rtlSymbol && lang !== 'ar') return symbol + amount;
  // The mark keeps the digits left-to-right after Arabic letters.
  const gap = rtlSymbol && !/\s$/.test(symbol) ? `${LRM}\u00a0` : '';
  return `${LRI}${symbol}${gap}${amount}${PDI}`;
}

// On an Arabic screen a minus sign would otherwise stand after the digits.
const signed = (n: number, text: string, lang: Lang) => (n < 0 && lang === 'ar' ? `${LRI}${text}${PDI}` : text);

export function number(v: unknown, digits = 2, lang: Lang = language.get()): string {
  const n = toNumber(v);
  if (n === null) return '0';
  return signed(n, n.toLocaleString(LOCALE, { maximumFractionDigits: digits }), lang);
}

export function percent(v: unknown, lang: Lang = language.get()): string {
  const n = toNumber(v);
  if (n === null) return '0%';
  return signed(n, `${n.toLocaleString(LOCALE, { maximumFractionDigits: 1 })}%`, lang);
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

export const DATE_FORMATS = ['MM/DD/YYYY', 'DD/MM/YYYY', 'YYYY-MM-DD', 'DD Month YYYY'] as const;

const months: Record<Lang, readonly string[]> = {
  en: ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
    'November', 'December'],
  ar: ['يناير', 'فبراير', 'مارس', 'أبريل', 'مايو', 'يونيو', 'يوليو', 'أغسطس', 'سبتمبر', 'أكتوبر', 'نوفمبر',
    'ديسمبر'],
};

const pad = (n: number) => String(n).padStart(2, '0');

// The day in the restaurant's date format; a format it does not know reads as the default one.
function dayText(d: Date, format: string, lang: Lang): string {
  const [y, m, day] = [d.getFullYear(), d.getMonth() + 1, d.getDate()];
  switch (format) {
    case 'DD/MM/YYYY':
      return `${pad(day)}/${pad(m)}/${y}`;
    case 'YYYY-MM-DD':
      return `${y}-${pad(m)}-${pad(day)}`;
    case 'DD Month YYYY':
      return `${day} ${months[lang][m - 1]} ${y}`;
    default:
      return `${pad(m)}/${pad(day)}/${y}`;
  }
}

// "6:05 PM", "6:05 م".
function clockText(d: Date, lang: Lang): string {
  const h = d.getHours();
  const half = lang === 'ar' ? (h < 12 ? 'ص' : 'م') : h < 12 ? 'AM' : 'PM';
  return `${h % 12 || 12}:${pad(d.getMinutes())} ${half}`;
}

interface Shown {
  format?: string;
  lang?: Lang;
}
const shownAs = (o: Shown) => ({ format: o.format ?? display.get().dateFormat, lang: o.lang ?? language.get() });

export function dateTime(v: unknown, o: Shown = {}): string {
  const d = toDate(v);
  if (!d) return '—';
  const { format, lang } = shownAs(o);
  return `${dayText(d, format, lang)} ${clockText(d, lang)}`;
}

export function dateOnly(v: unknown, o: Shown = {}): string {
  const d = toDate(v);
  if (!d) return '—';
  const { format, lang } = shownAs(o);
  return dayText(d, format, lang);
}

export function timeOnly(v: unknown, o: Shown = {}): string {
  const d = toDate(v);
  return d ? clockText(d, shownAs(o).lang) : '—';
}

const units: Record<Lang, { h: string; m: string; s: string }> = {
  en: { h: 'h', m: 'm', s: 's' },
  ar: { h: 'س', m: 'د', s: 'ث' },
};

// A running timer: "10m 1s" under an hour, then "1h 5m"; never negative.
export function duration(seconds: number, lang: Lang = language.get()): string {
  const u = units[lang];
  const s = Math.max(0, Math.round(seconds));
  const m = Math.floor(s / 60);
  return m >= 60 ? `${Math.floor(m / 60)}${u.h} ${m % 60}${u.m}` : `${m}${u.m} ${s % 60}${u.s}`;
}

// Whole minutes since the time: "25m", then "2h 27m".
export function elapsed(v: unknown, now: number = Date.now(), lang: Lang = language.get()): string {
  const u = units[lang];
  const d = toDate(v);
  const mins = d ? Math.max(0, Math.floor((now - d.getTime()) / 60000)) : 0;
  if (mins < 60) return `${mins}${u.m}`;
  return `${Math.floor(mins / 60)}${u.h} ${mins % 60}${u.m}`;
}

// Arabic counts agree with their noun: one, two, three to ten, eleven and more.
function arabicCount(n: number, [one, two, few, many]: readonly [string, string, string, string]): string {
  if (n === 1) return one;
  if (n === 2) return two;
  return `${n} ${n % 100 >= 3 && n % 100 <= 10 ? few : many}`;
}

export function relative(v: unknown, now: number = Date.now(), lang: Lang = language.get()): string {
  const d = toDate(v);
  if (!d) return '—';
  const ar = lang === 'ar';
  const mins = Math.floor((now - d.getTime()) / 60000);
  if (mins < 1) return ar ? 'الآن' : 'just now';
  if (mins < 60) return ar ? `منذ ${arabicCount(mins, ['دقيقة', 'دقيقتين', 'دقائق', 'دقيقة'])}` : `${mins} min ago`;
  const hours = Math.floor(mins / 60);
  if (hours < 24) return ar ? `منذ ${arabicCount(hours, ['ساعة', 'ساعتين', 'ساعات', 'ساعة'])}` : `${hours}h ago`;
  const days = Math.floor(hours / 24);
  return ar ? `منذ ${arabicCount(days, ['يوم', 'يومين', 'أيام', 'يومًا'])}` : `${days}d ago`;
}

// "ready_for_pickup" → "Ready For Pickup"
export function statusLabel(status: string | null | undefined): string {
  return (status ?? '')
    .split('_')
    .filter(Boolean)
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ');
}

// A word is a run of text holding a letter or digit, so separators ("Owner / Admin") are skipped.
export function initials(name: unknown): string {
  if (typeof name !== 'string') return '?';
  const firsts = name.split(/\s+/).flatMap((w) => w.match(/[\p{L}\p{N}]/u) ?? []);
  if (firsts.length === 0) return '?';
  return firsts.slice(0, 2).map((c) => c.toUpperCase()).join('');
}
