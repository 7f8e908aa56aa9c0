import { describe, expect, it } from 'vitest';
import { groupHeading, groupsOf, isPaletteShortcut, moveHighlight, searchable } from './palette';
import { translate } from '../i18n';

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
});
