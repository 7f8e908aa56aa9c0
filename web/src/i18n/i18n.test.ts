import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { ar } from './ar';
import { en, enKeys } from './en';
import { applyLanguage, isArabicSetting, language, registerTexts, translate } from './index';
import { navEntries } from '../shell/nav';
import { pages } from '../pages';
import { knownStatuses, statusLabel } from '../components/StatusBadge';
import { roleLabels } from '../auth/roles';
import { groupHeadings } from '../shell/palette';
import * as labels from './labels';
import * as records from './records';

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [p] : [];
  });
}

// Every feature's own table (features/<area>/i18n.ts) and every shared module's (shared/<area>/i18n.ts),
// found by the glob: a new one needs no list. A shared module's area is "shared/<area>".
const featureTables = import.meta.glob<{ en: readonly string[]; ar: Record<string, string> }>(
  ['../features/*/i18n.ts', '../shared/*/i18n.ts'], { eager: true });
// The words of the server's codes (i18n/labels.ts, i18n/records.ts) are tables of their own, like a feature's.
const areaOf = (path: string) => {
  const m = /(features|shared)\/([^/]+)\//.exec(path);
  if (m) return m[1] === 'shared' ? `shared/${m[2]}` : m[2]!;
  return /i18n\/(labels|records)\.ts$/.exec(path)?.[1] ?? '';
};
const features = [
  ...Object.entries(featureTables).map(([path, mod]) => ({ area: areaOf(path), en: mod.en, ar: mod.ar })),
  { area: 'labels', en: labels.en, ar: labels.ar as Record<string, string> },
  { area: 'records', en: records.en, ar: records.ar as Record<string, string> },
];

// The same rules for the shell's table and each feature's.
function checkTable(keys: readonly string[], arabic: Record<string, string>) {
  expect(new Set(keys).size).toBe(keys.length);
  expect(Object.keys(arabic).sort()).toEqual([...keys].sort());
  const empty = Object.entries(arabic).filter(([, v]) => typeof v !== 'string' || v.trim() === '');
  expect(empty).toEqual([]);
  const untranslated = Object.entries(arabic).filter(([k, v]) => k === v && /[A-Za-z]/.test(k));
  expect(untranslated).toEqual([]);
}

describe('translation tables', () => {
  it('hold the same keys, each English value its own key, and no empty Arabic value', () => {
    checkTable(enKeys, ar);
    for (const k of enKeys) expect(en[k]).toBe(k);
  });

  it('of every feature hold the same keys, none of them already the shell\'s', () => {
    expect(features.map((f) => f.area)).toEqual(expect.arrayContaining(['notifications', 'shared/orders']));
    for (const f of features) {
      checkTable(f.en, f.ar);
      expect(f.en.filter((k) => k in en), f.area).toEqual([]);
    }
  });

  it('give each feature its own reading of a word two features share', async () => {
    const { registerTexts, applyLanguage } = await import('./index');
    const a = registerTexts(['Expected'] as const, { Expected: 'المتوقع' });
    const b = registerTexts(['Expected'] as const, { Expected: 'التاريخ المتوقع' });
    applyLanguage('ar', undefined);
    expect([a('Expected'), b('Expected')]).toEqual(['المتوقع', 'التاريخ المتوقع']);
    applyLanguage('en', undefined);
    expect(b('Expected')).toBe('Expected');
  });

  it('cover every text the client looks up, each where the code that uses it can reach it', () => {
    const root = join(__dirname, '..');
    const own = new Map(features.map((f) => [f.area, new Set(f.en)]));
    const missing: string[] = [];
    const used = new Set<string>();
    const need = (key: string, area: string) => {
      used.add(key);
      // A feature's or shared module's code sees the shell's texts and its own; the shell sees only its own.
      if (!(key in en && key in ar) && !own.get(area)?.has(key)) missing.push(area ? `${area}: ${key}` : key);
    };
    for (const file of sources(root)) {
      const text = readFileSync(file, 'utf8');
      const area = areaOf(file.slice(root.length));
      for (const m of text.matchAll(/\bt\(\s*'((?:[^'\\]|\\.)*)'\s*\)/g)) need(m[1]!.replace(/\\'/g, "'"), area);
      for (const m of text.matchAll(/\bt\(\s*"((?:[^"\\]|\\.)*)"\s*\)/g)) need(m[1]!, area);
    }
    for (const e of navEntries) {
      need(e.label, '');
      for (const c of e.children ?? []) need(c.label, '');
    }
    for (const p of pages) need(p.title, '');
    for (const s of knownStatuses) need(statusLabel(s), '');
    for (const r of roleLabels) need(r, '');
    for (const h of groupHeadings) need(h, '');
    expect(used.size).toBeGreaterThan(100);
    expect(missing).toEqual([]);
  });

  it('fall back to English, then to the text itself', () => {
    expect(translate('ar', 'Sign out')).toBe('تسجيل الخروج');
    expect(translate('en', 'Sign out')).toBe('Sign out');
    expect(translate('ar', 'A text no table holds')).toBe('A text no table holds');
  });

  it('take a feature\'s texts once its module has loaded', () => {
    const key = 'A text of a feature that loaded late';
    expect(translate('ar', key)).toBe(key);
    const ft = registerTexts([key], { [key]: 'نص ميزة حُمّلت لاحقاً' });
    expect(translate('ar', key)).toBe('نص ميزة حُمّلت لاحقاً');
    expect(translate('en', key)).toBe(key);
    applyLanguage('العربية', undefined);
    expect(ft(key)).toBe('نص ميزة حُمّلت لاحقاً');
    expect(ft('Sign out')).toBe('تسجيل الخروج');
    applyLanguage('English', undefined);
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
