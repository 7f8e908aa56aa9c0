import { createStore, useStore } from '../store';
import { en, type ShellKey } from './en';
import { ar } from './ar';

export type Lang = 'en' | 'ar';
export type { ShellKey };

// The shell's tables, joined by each feature's own when its module loads (registerTexts).
const tables: Record<Lang, Record<string, string>> = { en: { ...en }, ar: { ...ar } };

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
  return tables.en[key] || key;
}

export function t(key: string): string {
  return translate(language.get(), key);
}

// Whether any loaded table holds the text (server messages are looked up by their English text).
export function known(key: string): boolean {
  return Object.prototype.hasOwnProperty.call(tables.en, key);
}

// A feature's texts join the tables when its module loads, so a page's texts travel in its own
// chunk. The answer is `t` limited to the feature's keys and the shell's, so that a misspelt key
// fails the type check; it reads the feature's own table first, so one English word may read
// differently in two features ("Expected" a quantity here, a date there). The Arabic table's type makes
// both tables hold the same keys.
export function registerTexts<K extends string>(keys: readonly K[], arabic: Record<K, string>):
  (key: K | ShellKey) => string {
  const own = new Set<string>(keys);
  for (const k of keys) {
    tables.en[k] = k;
    tables.ar[k] = arabic[k];
  }
  return (key) => {
    if (own.has(key) && language.get() === 'ar') return (arabic as Record<string, string>)[key] || key;
    return t(key);
  };
}

// A table of words for the codes the server stores, registered like a feature's texts: its English
// keys, its `t`, and `word`, which reads a code through a table of codes and their texts (this table's
// or the shell's); a code the table lacks shows as it is, and no code as "—".
export function codeWords<K extends string>(arabic: Record<K, string>) {
  const en = Object.keys(arabic) as K[];
  const tr = registerTexts(en, arabic);
  const word = (words: Record<string, K | ShellKey>, code: string | null | undefined): string => {
    if (!code) return '—';
    return Object.prototype.hasOwnProperty.call(words, code) ? tr(words[code]!) : code;
  };
  return { en, t: tr, word };
}

export function useLang(): Lang {
  return useStore(language);
}
