import { createStore, useStore } from '../store';
import { en } from './en';
import { ar } from './ar';

export type Lang = 'en' | 'ar';

const tables: Record<Lang, Record<string, string>> = { en, ar };

// Arabic for a setting such as "ar", "arabic" or "العربية"; English for anything else.
export function isArabicSetting(setting: unknown): boolean {
  return typeof setting === 'string' && setting !== '' && (setting.startsWith('ar') || setting.includes('عربي'));
}

export function langFor(setting: unknown): Lang {
  return isArabicSetting(setting) ? 'ar' : 'en';
}

export const language = createStore<Lang>('en');

interface DocLike {
  documentElement: { setAttribute(name: string, value: string): void };
}

export function applyLanguage(setting: unknown, doc: DocLike | undefined = globalThis.document): Lang {
  const lang = langFor(setting);
  if (doc) {
    doc.documentElement.setAttribute('lang', lang);
    doc.documentElement.setAttribute('dir', lang === 'ar' ? 'rtl' : 'ltr');
  }
  language.set(lang);
  return lang;
}

// The active table, then the English one, then the text itself.
export function translate(lang: Lang, key: string): string {
  const own = tables[lang][key];
  if (own) return own;
  return en[key] || key;
}

export function t(key: string): string {
  return translate(language.get(), key);
}

export function useLang(): Lang {
  return useStore(language);
}
