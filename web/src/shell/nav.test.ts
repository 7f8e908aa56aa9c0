import { describe, expect, it } from 'vitest';
import { entryActive, navEntries, readCollapsed, writeCollapsed, SIDEBAR_KEY } from './nav';
import { pages } from '../pages';

describe('sidebar', () => {
  const entry = (label: string) => navEntries.find((e) => e.label === label)!;
  it('highlights an entry on its path or below one of its children', () => {
    expect(entryActive(entry('Inventory'), '/inventory/adjustments')).toBe(true);
    expect(entryActive(entry('POS'), '/pos/cashier')).toBe(true);
    expect(entryActive(entry('Dashboard'), '/dashboard')).toBe(true);
    expect(entryActive(entry('Dashboard'), '/manager')).toBe(false);
    expect(entryActive(entry('Reports'), '/purchases/aging')).toBe(false);
  });

  it('keeps the collapsed flag in storage and survives a broken one', () => {
    const store = new Map<string, string>();
    const s = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) };
    expect(readCollapsed(s)).toBe(false);
    writeCollapsed(true, s);
    expect(store.get(SIDEBAR_KEY)).toBe('1');
    expect(readCollapsed(s)).toBe(true);
    writeCollapsed(false, s);
    expect(store.get(SIDEBAR_KEY)).toBe('0');
    store.set(SIDEBAR_KEY, 'garbage');
    expect(readCollapsed(s)).toBe(false);
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); } };
    expect(readCollapsed(broken)).toBe(false);
    expect(() => writeCollapsed(true, broken)).not.toThrow();
  });

  it('links only to client routes', () => {
    const patterns = pages.map((p) => new RegExp(`^${p.path.replace(/:[A-Za-z]+/g, '[^/]+')}$`));
    for (const e of navEntries) {
      for (const path of [e.path, ...(e.children ?? []).map((c) => c.path)]) {
        expect(patterns.some((re) => re.test(path)), path).toBe(true);
      }
    }
  });
});
