import { describe, expect, it } from 'vitest';
import { groupHeading, groupsOf, isPaletteShortcut, moveHighlight, searchable, subtitleText } from './palette';
import { applyLanguage, translate } from '../i18n';

describe('command palette', () => {
  it('searches from two characters of trimmed text', () => {
    expect(searchable(' a ')).toBeNull();
    expect(searchable(' ab ')).toBe('ab');
  });
  it('keeps the groups in the order received and moves within the ends', () => {
    const groups = groupsOf({ groups: [{ type: 'orders', items: [{ id: '1', title: '#1', route: '/orders/1' }] }, { type: 'x' }] });
    expect(groups).toEqual([{ type: 'orders', items: [{ id: '1', title: '#1', route: '/orders/1' }] }]);
    expect(groupsOf(null)).toEqual([]);
    expect(moveHighlight(0, -1, 3)).toBe(0);
    expect(moveHighlight(2, 1, 3)).toBe(2);
    expect(moveHighlight(1, 1, 3)).toBe(2);
  });
  it('opens on Ctrl+K and Cmd+K only', () => {
    expect(isPaletteShortcut({ key: 'k', ctrlKey: true, metaKey: false })).toBe(true);
    expect(isPaletteShortcut({ key: 'K', ctrlKey: false, metaKey: true })).toBe(true);
    expect(isPaletteShortcut({ key: 'k', ctrlKey: false, metaKey: false })).toBe(false);
  });
  it('heads the groups with translated area names, an unknown type as it came', () => {
    const ar = (k: string) => translate('ar', k);
    expect(groupHeading('orders', ar)).toBe('الطلبات');
    expect(groupHeading('ingredients', ar)).toBe('المكونات');
    expect(groupHeading('ingredients', (k) => translate('en', k))).toBe('Ingredients');
    expect(groupHeading('gift_cards', ar)).toBe('gift_cards');
    expect(groupHeading('toString', ar)).toBe('toString');
  });
  it.each([
    ['orders', 'walk-in', 'زبون مباشر', 'Walk-in'],
    ['orders', 'Maya Haddad', 'Maya Haddad', 'Maya Haddad'],
    ['products', '$12.5000 · B-014', '\u2066$12.50\u2069 · B-014', '$12.50 · B-014'],
    ['products', '$3.0000 · ', '\u2066$3.00\u2069', '$3.00'],
    ['tables', 'bill_requested (4 seats)', 'طُلبت الفاتورة (4 مقاعد)', 'Bill Requested (4 seats)'],
    ['suppliers', 'produce', 'produce', 'produce'],
  ])('shows a %s subtitle "%s" in the screen\'s language', (type, subtitle, arabic, english) => {
    applyLanguage('العربية', undefined);
    expect(subtitleText(type, subtitle, (k) => translate('ar', k))).toBe(arabic);
    applyLanguage('English', undefined);
    expect(subtitleText(type, subtitle, (k) => translate('en', k))).toBe(english);
  });
});
