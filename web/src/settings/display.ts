import { createStore, useStore } from '../store';
import { applyLanguage } from '../i18n';

export interface DisplaySettings {
  language: string;
  currencyCode: string;
  currencySymbol: string;
  dateFormat: string;
}

export const defaultDisplay: DisplaySettings = {
  language: 'English',
  currencyCode: 'USD',
  currencySymbol: '$',
  dateFormat: 'MM/DD/YYYY',
};

export const currencySymbols: Record<string, string> = {
  USD: '$',
  EUR: '€',
  GBP: '£',
  JPY: '¥',
  INR: '₹',
  CAD: 'C$',
  AUD: 'A$',
  AED: 'د.إ',
  SAR: 'ر.س',
  EGP: 'ج.م',
  KWD: 'د.ك',
  QAR: 'ر.ق',
  JOD: 'د.أ',
  LBP: 'ل.ل',
};

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj | undefined =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Obj) : undefined;
const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

const tableSymbol = (code: string): string | undefined =>
  Object.prototype.hasOwnProperty.call(currencySymbols, code) ? currencySymbols[code] : undefined;

// The display settings in the answer of GET /settings; null when it carries no settings.
export function displayFrom(answer: unknown): DisplaySettings | null {
  const settings = obj(obj(answer)?.settings);
  if (!settings) return null;
  const general = obj(settings.general_settings) ?? obj(settings.value) ?? {};
  const currency = obj(settings.currency);
  const code = text(general.currency) ?? text(currency?.code) ?? 'USD';
  const symbol = tableSymbol(code) ?? text(currency?.symbol) ?? `${code} `;
  return {
    language: text(general.language) ?? 'English',
    currencyCode: code,
    currencySymbol: symbol,
    dateFormat: text(general.date_format) ?? 'MM/DD/YYYY',
  };
}

// The answer of GET /settings/display, which the server reads from the same documents by the rules
// above; null when it is not an object.
export function displayFromPublic(answer: unknown): DisplaySettings | null {
  const a = obj(answer);
  if (!a) return null;
  const code = text(a.currency_code) ?? defaultDisplay.currencyCode;
  return {
    language: text(a.language) ?? defaultDisplay.language,
    currencyCode: code,
    currencySymbol: text(a.currency_symbol) ?? tableSymbol(code) ?? `${code} `,
    dateFormat: text(a.date_format) ?? defaultDisplay.dateFormat,
  };
}

export const display = createStore<DisplaySettings>(defaultDisplay);

function apply(next: DisplaySettings | null): void {
  if (!next) return;
  display.set(next);
  applyLanguage(next.language);
}

// After a settings page saved, from its fresh GET /settings.
export function applyDisplaySettings(answer: unknown): void {
  apply(displayFrom(answer));
}

export function applyPublicDisplay(answer: unknown): void {
  apply(displayFromPublic(answer));
}

export function useDisplay(): DisplaySettings {
  return useStore(display);
}
