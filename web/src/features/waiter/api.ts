// The waiter's handheld: its calls, query keys and the rules its pages share (the table cards' filter,
// the customisation sheet, merging cart lines, quantity steps, the split payment), all exact. A table's
// keys begin with "table-{id}" and the orders' with "orders", the cache names their events refresh.
import { api, type ListPayload } from '../../api/client';
import { loadAllPages } from '../../api/allPages';
import { newIdempotencyKey } from '../../api/keys';
import { decimalText, parseDecimal } from '../../decimal';
import type { Table } from '../../shared/floor/api';
import { ORDERS, type Order } from '../../shared/orders/api';
import type { ModifierGroup, ModifierOption, Product } from '../../shared/products/api';
import type { Employee, Shift } from '../../shared/staff/api';

export const tableCache = (id: string) => `table-${id}`;

export const waiterKeys = {
  tables: () => ['tables', 'waiter'] as const,
  table: (id: string) => [tableCache(id)] as const,
  order: (id: string) => [ORDERS, 'one', id] as const,
  orders: () => [ORDERS, 'waiter'] as const,
  menu: () => ['products', 'waiter'] as const,
};

export const waiterEvents = {
  tables: { topics: ['order.*', 'table.*'], caches: ['tables'] },
  table: (id: string) => ({ topics: ['order.*', 'table.*'], caches: ['tables', tableCache(id)] }),
  order: (id: string) => ({ topics: ['order.*'], caches: [ORDERS, tableCache(id)] }),
  orders: { topics: ['order.*'], caches: [ORDERS] },
};

export interface LineChoice {
  group_id: string;
  option_id: string;
  name: string;
  price_delta: string;
}

export interface CartLine {
  product_id: string;
  name: string;
  unit_price: string;
  quantity: number;
  modifiers: LineChoice[];
  notes: string;
}

export interface PaymentLeg {
  method: string;
  amount: string;
  amount_tendered: string;
}

export interface PaymentAnswer {
  id: string;
  method: string;
  amount: number;
  change_due: number;
  payment_status: string;
  order_total: number;
  total_paid: number;
}

const enc = encodeURIComponent;
const num = (text: string) => Number(text);

export const waiterApi = {
  tables: () => api.get<Table[]>('/restaurant/tables'),
  table: (id: string) => api.get<Table>(`/restaurant/tables/${enc(id)}`),
  setTableStatus: (id: string, status: 'cleaning' | 'available') =>
    api.post<Table>(`/restaurant/tables/${enc(id)}/state`, { status }),
  order: (id: string) => api.get<Order>(`/orders/${enc(id)}`),
  orders: () => api.get<ListPayload<Order>>('/orders', { per_page: 200 }),
  open: (tableId: string, guests: number) =>
    api.post<Order>('/orders', { dining_option: 'dine_in', table_id: tableId, guest_count: guests }),
  // Line additions are not idempotent on the server's side of the order: one key per tap.
  addItems: (orderId: string, lines: CartLine[]) =>
    api.post<Order>(`/orders/${enc(orderId)}/items`, {
      items: lines.map((l) => ({
        product_id: l.product_id,
        quantity: l.quantity,
        modifiers: l.modifiers.map((m) => ({ group_id: m.group_id, option_id: m.option_id })),
        notes: l.notes,
      })),
    }, newIdempotencyKey()),
  // The quantity always goes: an update without it removes the line.
  updateItem: (orderId: string, itemId: string, quantity: number, notes: string) =>
    api.put<Order>(`/orders/${enc(orderId)}/items`, { item_id: itemId, quantity, notes }),
  voidItem: (orderId: string, itemId: string) =>
    api.post<Order>(`/orders/${enc(orderId)}/void-item`, { item_id: itemId, reason: 'Waiter void', as_waste: false }),
  compItem: (orderId: string, itemId: string) =>
    api.post<Order>(`/orders/${enc(orderId)}/comp-item`, { item_id: itemId, reason: 'Comped by waiter' }),
  hold: (orderId: string) => api.post<Order>(`/orders/${enc(orderId)}/hold`),
  unhold: (orderId: string) => api.post<Order>(`/orders/${enc(orderId)}/unhold`),
  fire: (orderId: string) => api.post<Order>(`/orders/${enc(orderId)}/fire`),
  // The key stays with its leg until that leg is taken: a retry after an unclear failure never pays twice.
  pay: (orderId: string, leg: PaymentLeg, key: string) =>
    api.post<PaymentAnswer>(`/orders/${enc(orderId)}/payments`, {
      method: leg.method, amount: num(leg.amount), amount_tendered: num(leg.amount_tendered),
    }, key),
  categories: () => api.get<{ id: string; name: string }[]>('/products/categories'),
  // The server gives at most 200 products a page.
  menu: () => loadAllPages((page, perPage) =>
    api.get<ListPayload<Product>>('/products', { page, per_page: perPage }).then((r) => r.data)),
  product: (id: string) => api.get<Product>(`/products/${enc(id)}`),
  configuration: (id: string) =>
    api.get<{ product: Product; modifier_groups: ModifierGroup[] | null }>(`/products/${enc(id)}/configuration`),
  // The signed-in user's own employee record: the staff list searched by name, then read whole.
  ownEmployee: async (user: { id: string; display_name: string }): Promise<Employee | null> => {
    const page = (q: string) => (n: number, perPage: number) =>
      api.get<ListPayload<Employee>>('/employees', { q: q || undefined, page: n, per_page: perPage }).then((r) => r.data);
    const mine = (rows: Employee[]) => rows.find((e) => e.user_id === user.id) ?? null;
    return mine(await loadAllPages(page(user.display_name))) ?? mine(await loadAllPages(page('')));
  },
  clockIn: (employeeId: string) =>
    api.post<Shift>('/employees/shifts/clock-in', { employee_id: employeeId, opening_float: 0 }),
};

// --- the table cards ---

export function sectionsOf(tables: readonly Pick<Table, 'section_name'>[]): string[] {
  return [...new Set(tables.map((t) => t.section_name ?? '').filter(Boolean))].sort((a, b) => a.localeCompare(b));
}

export function filterTables<T extends Pick<Table, 'name' | 'section_name'>>(tables: readonly T[], q: string, section: string): T[] {
  const needle = q.trim().toLocaleLowerCase();
  return tables.filter((t) => (!section || t.section_name === section) &&
    (!needle || t.name.toLocaleLowerCase().includes(needle)));
}

// --- the customisation sheet ---

const FOUR = 4;
const units = (v: string | number | null | undefined) => parseDecimal(v ?? '0', FOUR) ?? 0n;
const text4 = (u: bigint) => decimalText(u, FOUR);

export const MIN_QTY = 1;
export const MAX_QTY = 50;
export const clampQty = (q: number, max = MAX_QTY) => Math.min(max, Math.max(MIN_QTY, Math.round(q) || MIN_QTY));

// Out-of-stock options are not offered at all.
export function shownOptions(g: Pick<ModifierGroup, 'options'>): ModifierOption[] {
  return (g.options ?? []).filter((o) => !o.out_of_stock);
}

export type Choices = Record<string, string[]>;

// In-stock defaults start chosen; a single-choice group without one starts with its first option.
export function initialChoices(groups: readonly ModifierGroup[]): Choices {
  const out: Choices = {};
  for (const g of groups) {
    const shown = shownOptions(g);
    const defaults = shown.filter((o) => o.is_default).map((o) => o.id);
    out[g.id] = defaults.length === 0 && g.input_type === 'radio' && shown[0] ? [shown[0].id] : defaults;
    if (g.input_type === 'radio') out[g.id] = out[g.id]!.slice(0, 1);
  }
  return out;
}

// A single-choice group takes the tapped option alone; a multiple-choice group toggles it, never past
// its maximum.
export function toggleChoice(g: Pick<ModifierGroup, 'id' | 'input_type' | 'max_select'>, choices: Choices, optionId: string): Choices {
  const current = choices[g.id] ?? [];
  if (g.input_type === 'radio') return { ...choices, [g.id]: [optionId] };
  if (current.includes(optionId)) return { ...choices, [g.id]: current.filter((x) => x !== optionId) };
  if (g.max_select > 0 && current.length >= g.max_select) return choices;
  return { ...choices, [g.id]: [...current, optionId] };
}

// The first required group holding fewer choices than its minimum (at least one), or null.
export function missingGroup(groups: readonly ModifierGroup[], choices: Choices): ModifierGroup | null {
  for (const g of groups) {
    const min = Math.max(g.min_select, g.required ? 1 : 0);
    if ((g.required || g.min_select > 0) && (choices[g.id] ?? []).length < min) return g;
  }
  return null;
}

export function chosenLines(groups: readonly ModifierGroup[], choices: Choices): LineChoice[] {
  return groups.flatMap((g) => shownOptions(g)
    .filter((o) => (choices[g.id] ?? []).includes(o.id))
    .map((o) => ({ group_id: g.id, option_id: o.id, name: o.name, price_delta: o.price_delta })));
}

// The product's base price plus the chosen deltas.
export function unitPrice(base: string, chosen: readonly Pick<LineChoice, 'price_delta'>[]): string {
  return text4(chosen.reduce((s, c) => s + units(c.price_delta), units(base)));
}

export function lineTotal(unit: string, quantity: number): string {
  return text4(units(unit) * BigInt(Math.max(0, Math.round(quantity))));
}

const sameChoices = (a: readonly LineChoice[], b: readonly LineChoice[]) => {
  const key = (xs: readonly LineChoice[]) => xs.map((c) => `${c.group_id}:${c.option_id}`).sort().join(',');
  return key(a) === key(b);
};

// A line equal to one in the cart (product, choices and notes) adds its quantity to it.
export function mergeLine(cart: readonly CartLine[], line: CartLine): CartLine[] {
  const i = cart.findIndex((l) => l.product_id === line.product_id && l.notes === line.notes &&
    sameChoices(l.modifiers, line.modifiers));
  if (i < 0) return [...cart, line];
  return cart.map((l, k) => (k === i ? { ...l, quantity: l.quantity + line.quantity } : l));
}

export function cartSummary(cart: readonly CartLine[]): { count: number; total: string } {
  return {
    count: cart.reduce((n, l) => n + l.quantity, 0),
    total: text4(cart.reduce((s, l) => s + units(lineTotal(l.unit_price, l.quantity)), 0n)),
  };
}

// The quantity a step gives, or null when it would reach 0 or below (nothing is sent then).
export function steppedQuantity(quantity: number, by: number): number | null {
  const next = quantity + by;
  return next > 0 ? next : null;
}

// --- the order ---

export const waiterStatuses = ['open', 'new', 'held', 'ready', 'in_kitchen'] as const;

export function activeOrders<T extends Pick<Order, 'status'>>(rows: readonly T[]): T[] {
  return rows.filter((o) => (waiterStatuses as readonly string[]).includes(o.status));
}

export function orderLink(o: Pick<Order, 'table_id'>): string {
  return o.table_id ? `/waiter/table/${enc(o.table_id)}/order` : '/orders';
}

// Lines the server still lets the waiter change: not yet sent, on an order that takes lines.
const takesLines = ['open', 'new', 'held', 'in_kitchen', 'preparing', 'ready'];
export function editableLine(o: Pick<Order, 'status'>, line: { status: string }): boolean {
  return takesLines.includes(o.status) && line.status === 'new';
}

export function hasUnsent(o: Pick<Order, 'items'>): boolean {
  return (o.items ?? []).some((i) => i.status === 'new');
}

// --- the payment ---

// Money entered is taken in cents, rounded half away from zero as the server takes it, before any
// check: a split of 23.71 is 11.86 and 11.85, never two legs of 11.855. Units of 10^-4; null when the
// text is no amount.
const cents = (text: string): bigint | null => {
  const v = parseDecimal(text.trim(), 2);
  return v === null ? null : v * 100n;
};
// Kept here rather than imported from the sale helpers, which would bring the point of sale's module
// into every handheld page.
const positive = (text: string) => {
  const v = cents(text);
  return v !== null && v > 0n;
};

// What stops a payment before it is sent: an amount that does not read as one above 0, or cash
// tendered short of the amount.
export type LegProblem = 'invalid' | 'short';

// One method: the entered amount, else (left empty) the due; the tender is the entered one for cash,
// else the amount.
export function singleLeg(method: string, due: string, amount: string, tendered: string): PaymentLeg | LegProblem {
  if (amount.trim() !== '' && !positive(amount)) return 'invalid';
  const a = amount.trim() === '' ? due : text4(cents(amount)!);
  if (method !== 'cash' || tendered.trim() === '') return { method, amount: a, amount_tendered: a };
  if (!positive(tendered)) return 'invalid';
  const t = text4(cents(tendered)!);
  if (units(t) < units(a)) return 'short';
  return { method, amount: a, amount_tendered: t };
}

// Two methods: the first amount as entered, the second the rest of the due; null unless both are above 0.
export function splitLegs(due: string, first: { method: string; amount: string }, secondMethod: string): PaymentLeg[] | null {
  if (!positive(first.amount)) return null;
  const a = cents(first.amount)!;
  const b = units(due) - a;
  if (b <= 0n) return null;
  return [
    { method: first.method, amount: text4(a), amount_tendered: text4(a) },
    { method: secondMethod, amount: text4(b), amount_tendered: text4(b) },
  ];
}

export function secondAmount(due: string, first: string): string {
  const b = units(due) - (cents(first) ?? 0n);
  return text4(b > 0n ? b : 0n);
}

export const paymentMethods = ['cash', 'card', 'house_account'] as const;

// The answers' change added exactly (the server's JSON numbers are read as their decimal text).
export function totalChange(answers: readonly Pick<PaymentAnswer, 'change_due'>[]): string {
  return text4(answers.reduce((s, a) => s + units(String(a.change_due ?? 0)), 0n));
}
