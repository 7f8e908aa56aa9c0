import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { ar } from './ar';
import { en, enKeys } from './en';
import { applyLanguage, isArabicSetting, language, translate } from './index';
import { navEntries } from '../shell/nav';
import { pages } from '../pages';
import { knownStatuses, statusLabel } from '../components/StatusBadge';

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [p] : [];
  });
}

describe('translation tables', () => {
  it('hold the same keys, each English value its own key, and no empty Arabic value', () => {
    expect(new Set(enKeys).size).toBe(enKeys.length);
    expect(Object.keys(ar).sort()).toEqual([...enKeys].sort());
    for (const k of enKeys) expect(en[k]).toBe(k);
    const empty = Object.entries(ar).filter(([, v]) => typeof v !== 'string' || v.trim() === '');
    expect(empty).toEqual([]);
    const untranslated = Object.entries(ar).filter(([k, v]) => k === v && /[A-Za-z]/.test(k));
    expect(untranslated).toEqual([]);
  });

  it('cover every text the client looks up', () => {
    const root = join(__dirname, '..');
    const used = new Set<string>();
    for (const file of sources(root)) {
      const text = readFileSync(file, 'utf8');
      for (const m of text.matchAll(/\bt\(\s*'((?:[^'\\]|\\.)*)'\s*\)/g)) used.add(m[1]!.replace(/\\'/g, "'"));
    }
    for (const e of navEntries) {
      used.add(e.label);
      for (const c of e.children ?? []) used.add(c.label);
    }
    for (const p of pages) used.add(p.title);
    for (const s of knownStatuses) used.add(statusLabel(s));
    expect(used.size).toBeGreaterThan(100);
    const missing = [...used].filter((k) => !(k in en) || !(k in ar));
    expect(missing).toEqual([]);
  });

  it('fall back to English, then to the text itself', () => {
    expect(translate('ar', 'Sign out')).toBe('تسجيل الخروج');
    expect(translate('en', 'Sign out')).toBe('Sign out');
    expect(translate('ar', 'A text no table holds')).toBe('A text no table holds');
  });
});

describe('language choice', () => {
  it.each([
    ['العربية', true],
    ['arabic', true],
    ['ar', true],
    ['ar-SA', true],
    ['اللغة العربية', true],
    ['Arabic', false],
    ['English', false],
    ['Français', false],
    ['Español', false],
    ['Deutsch', false],
    ['', false],
    [null, false],
    [undefined, false],
    [42, false],
  ])('%s → Arabic %s', (setting, arabic) => {
    expect(isArabicSetting(setting)).toBe(arabic);
  });

  it('sets lang and dir on the document', () => {
    const attrs: Record<string, string> = {};
    const doc = { documentElement: { setAttribute: (n: string, v: string) => (attrs[n] = v) } };
    applyLanguage('العربية', doc);
    expect(attrs).toEqual({ lang: 'ar', dir: 'rtl' });
    expect(language.get()).toBe('ar');
    applyLanguage('Arabic', doc);
    expect(attrs).toEqual({ lang: 'en', dir: 'ltr' });
    expect(language.get()).toBe('en');
  });
});
