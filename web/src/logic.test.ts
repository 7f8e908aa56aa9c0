import { describe, expect, it } from 'vitest';
import { landingPath } from './auth/landing';
import { hasPermission, type User } from './auth/session';
import { displayFrom } from './settings/display';
import { dateOnly, dateTime, elapsed, initials, money, number, percent, relative, timeOnly } from './format';
import { pageButtons, pageCount, rowRange } from './components/paging';
import { statusLabel, statusTone } from './components/StatusBadge';
import { groupsOf, moveHighlight, searchable } from './shell/palette';
import { entryActive, navEntries, readCollapsed, writeCollapsed, SIDEBAR_KEY } from './shell/nav';
import { companyAndBranch } from './shell/Header';
import { isPaletteShortcut } from './shell/Shell';
import { pages } from './pages';

describe('landing path', () => {
  it.each([
    [['waiter'], '/waiter/tables'],
    [['cashier', 'waiter'], '/pos/cashier'],
    [['kitchen'], '/kitchen/kds'],
    [['host'], '/restaurant/reservations'],
    [['driver'], '/delivery/tasks'],
    [['storekeeper'], '/inventory'],
    [['manager', 'kitchen'], '/dashboard'],
    [['admin'], '/dashboard'],
    [['toString'], '/dashboard'],
    [[], '/dashboard'],
    [undefined, '/dashboard'],
  ])('%j → %s', (roles, want) => {
    expect(landingPath(roles)).toBe(want);
  });
});

describe('permissions', () => {
  const user: User = { id: 'u', username: 'x', display_name: 'X', roles: [], permissions: ['inventory.view'], branch_id: 'b' };
  it('needs the exact code and a user', () => {
    expect(hasPermission(user, 'inventory.view')).toBe(true);
    expect(hasPermission(user, 'inventory.adjust')).toBe(false);
    expect(hasPermission(user, 'inventory')).toBe(false);
    expect(hasPermission(null, 'inventory.view')).toBe(false);
  });
});

describe('display settings', () => {
  it.each([
    ['no settings member', {}, null],
    ['empty store', { settings: {}, profile: null }, { language: 'English', currencyCode: 'USD', currencySymbol: '$', dateFormat: 'MM/DD/YYYY' }],
    ['general settings', { settings: { general_settings: { currency: 'KWD', language: 'العربية', date_format: 'DD/MM/YYYY' } } },
      { language: 'العربية', currencyCode: 'KWD', currencySymbol: 'د.ك', dateFormat: 'DD/MM/YYYY' }],
    ['value member', { settings: { value: { currency: 'EUR' } } }, { language: 'English', currencyCode: 'EUR', currencySymbol: '€', dateFormat: 'MM/DD/YYYY' }],
    ['currency setting', { settings: { currency: { code: 'CHF', symbol: 'Fr.' } } }, { language: 'English', currencyCode: 'CHF', currencySymbol: 'Fr.', dateFormat: 'MM/DD/YYYY' }],
    ['table wins over the stored symbol', { settings: { currency: { code: 'SAR', symbol: 'SR' } } }, { language: 'English', currencyCode: 'SAR', currencySymbol: 'ر.س', dateFormat: 'MM/DD/YYYY' }],
    ['unknown code without symbol', { settings: { general_settings: { currency: 'NOK' } } }, { language: 'English', currencyCode: 'NOK', currencySymbol: 'NOK ', dateFormat: 'MM/DD/YYYY' }],
    ['wrong types count as absent', { settings: { general_settings: { currency: 7, language: ['ar'] } } }, { language: 'English', currencyCode: 'USD', currencySymbol: '$', dateFormat: 'MM/DD/YYYY' }],
  ])('%s', (_name, answer, want) => {
    expect(displayFrom(answer)).toEqual(want);
  });

  it('takes the company and branch from the profile, else the defaults', () => {
    expect(companyAndBranch({ profile: { company: 'Blue Fig', branch: 'Harbour' } })).toEqual({ company: 'Blue Fig', branch: 'Harbour' });
    expect(companyAndBranch({ profile: null })).toEqual({ company: 'Halvorn Restaurant Co.', branch: 'Main Branch' });
    expect(companyAndBranch(undefined)).toEqual({ company: 'Halvorn Restaurant Co.', branch: 'Main Branch' });
  });
});

describe('formatting', () => {
  it('money, numbers and percentages', () => {
    expect(money('1234.5', '$')).toBe('$1,234.50');
    expect(money('12.5000', 'د.ك')).toBe('د.ك12.50');
    expect(money(undefined, '€')).toBe('€0.00');
    expect(money('abc', 'NOK ')).toBe('NOK 0.00');
    expect(money(-3.456, '$')).toBe('$-3.46');
    expect(number(1234.567)).toBe('1,234.57');
    expect(number(2.5, 0)).toBe('3');
    expect(number(null)).toBe('0');
    expect(percent(33.333)).toBe('33.3%');
    expect(percent(undefined)).toBe('0%');
  });

  it('times', () => {
    const ts = '2025-03-09 14:02:03.123456+00';
    expect(dateOnly(ts)).toBe('Mar 9, 2025');
    // Calendar dates alone (expiry, transfer dates), including days whose number looks like a zone.
    expect(dateOnly('2024-05-01')).toBe('May 1, 2024');
    expect(dateOnly('2031-02-03')).toBe('Feb 3, 2031');
    expect(dateOnly('2025-03-09 14:02:03-05')).toBe('Mar 9, 2025');
    expect(dateTime('not a time')).toBe('—');
    expect(timeOnly(null)).toBe('—');
    const now = Date.parse('2025-03-09T16:30:00Z');
    expect(elapsed(ts, now)).toBe('2h 27m');
    expect(elapsed('2025-03-09T16:29:30Z', now)).toBe('0m');
    expect(elapsed('2025-03-09T17:00:00Z', now)).toBe('0m');
    expect(elapsed('2025-03-09T16:05:00Z', now)).toBe('25m');
    expect(relative('2025-03-09T16:29:31Z', now)).toBe('just now');
    expect(relative('2025-03-09T16:00:00Z', now)).toBe('30 min ago');
    expect(relative('2025-03-09T10:00:00Z', now)).toBe('6h ago');
    expect(relative('2025-03-06T10:00:00Z', now)).toBe('3d ago');
  });

  it('initials', () => {
    expect(initials('Owner / Admin')).toBe('O/');
    expect(initials('maria del carmen')).toBe('MD');
    expect(initials('  Sam ')).toBe('S');
    expect(initials('')).toBe('?');
    expect(initials(undefined)).toBe('?');
  });
});

describe('paging', () => {
  it.each([
    [1, 1, [1]],
    [1, 3, [1, 2, 3]],
    [1, 10, [1, 2, '…', 10]],
    [5, 10, [1, '…', 4, 5, 6, '…', 10]],
    [3, 10, [1, 2, 3, 4, '…', 10]],
    [10, 10, [1, '…', 9, 10]],
  ])('page %i of %i', (current, count, want) => {
    expect(pageButtons(current, count)).toEqual(want);
  });

  it('counts pages and rows', () => {
    expect(pageCount(0, 25)).toBe(1);
    expect(pageCount(51, 25)).toBe(3);
    expect(rowRange(3, 25, 51)).toEqual([51, 51]);
    expect(rowRange(1, 25, 0)).toEqual([0, 0]);
  });
});

describe('status badges', () => {
  it.each([
    ['ready_for_pickup', 'green', 'Ready For Pickup'],
    ['out_of_service', 'red', 'Out Of Service'],
    ['in_kitchen', 'blue', 'In Kitchen'],
    ['partially_paid', 'amber', 'Partially Paid'],
    ['out_for_delivery', 'violet', 'Out For Delivery'],
    ['cleaning', 'grey', 'Cleaning'],
    ['something_else', 'grey', 'Something Else'],
  ])('%s', (status, tone, label) => {
    expect(statusTone(status)).toBe(tone);
    expect(statusLabel(status)).toBe(label);
  });
});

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
});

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
