// What the catalogue pages send: the product, group and recipe bodies built from their forms, the
// page-side checks made before any request, and the previews worked out in exact decimals.
import { decimalText, divRound, isDecimal, parseDecimal, percentOf } from '../../decimal';
import { t } from './i18n';
import type { ModifierGroup, Product, ProductInput, RecipeItem } from './api';

// Prices and costs are NUMERIC(18,4): ten-thousandths.
const MONEY = 4;

export interface ProductForm {
  name: string;
  sku: string;
  barcode: string;
  category_id: string;
  station_id: string;
  price: string;
  takeaway_price: string;
  delivery_price: string;
  cost: string;
  description: string;
  image_url: string;
  tags: string;
  show_on_pos: boolean;
  allow_open_price: boolean;
  track_inventory: boolean;
  is_available: boolean;
}

export function productForm(p?: Product): ProductForm {
  return {
    name: p?.name ?? '',
    sku: p?.sku ?? '',
    barcode: p?.barcode ?? '',
    category_id: p?.category_id ?? '',
    station_id: p?.station_id ?? '',
    price: p?.price ?? '',
    takeaway_price: p?.takeaway_price ?? '',
    delivery_price: p?.delivery_price ?? '',
    cost: p?.cost ?? '0',
    description: p?.description ?? '',
    image_url: p?.image_url ?? '',
    tags: (p?.tags ?? []).join(', '),
    show_on_pos: p?.show_on_pos ?? true,
    allow_open_price: p?.allow_open_price ?? false,
    track_inventory: p?.track_inventory ?? true,
    is_available: p?.is_available ?? true,
  };
}

const isPrice = (text: string) => isDecimal(text, { maxPlaces: MONEY });

export function parseTags(text: string): string[] {
  return text.split(',').map((s) => s.trim()).filter(Boolean);
}

// The body of POST /products (no loaded product) or of the full PUT. Texts left empty are left out.
// An edit also sends the flags and the tax class the form does not show, as loaded: the PUT
// replaces the whole product, and leaving them out would reset them.
export function productBody(form: ProductForm, loaded?: Product): ProductInput {
  const name = form.name.trim();
  if (!name) throw new Error(t('Product name is required'));
  const price = form.price.trim();
  if (!isPrice(price)) throw new Error(t('Enter a valid price'));
  for (const other of [form.takeaway_price, form.delivery_price]) {
    if (other.trim() && !isPrice(other.trim())) throw new Error(t('Enter a valid price'));
  }
  if (form.cost.trim() && !isPrice(form.cost.trim())) throw new Error(t('Enter a valid cost'));
  const body: ProductInput = { name, price };
  const texts = ['sku', 'barcode', 'category_id', 'station_id', 'takeaway_price', 'delivery_price', 'cost',
    'description', 'image_url'] as const;
  for (const key of texts) {
    const v = form[key].trim();
    if (v) body[key] = v;
  }
  body.tags = parseTags(form.tags);
  body.show_on_pos = form.show_on_pos;
  body.allow_open_price = form.allow_open_price;
  body.track_inventory = form.track_inventory;
  body.is_available = form.is_available;
  if (loaded) {
    body.out_of_stock = loaded.out_of_stock;
    body.discontinued = loaded.discontinued;
    body.published = loaded.published;
    body.tax_class = loaded.tax_class;
  }
  return body;
}

// The list's availability switch: the product as loaded, whole, with is_available inverted.
export function availabilityBody(p: Product): ProductInput {
  return {
    name: p.name,
    category_id: p.category_id,
    station_id: p.station_id,
    sku: p.sku,
    barcode: p.barcode,
    description: p.description,
    image_url: p.image_url,
    price: p.price,
    takeaway_price: p.takeaway_price,
    delivery_price: p.delivery_price,
    cost: p.cost,
    tax_class: p.tax_class,
    tags: p.tags ?? [],
    show_on_pos: p.show_on_pos,
    allow_open_price: p.allow_open_price,
    track_inventory: p.track_inventory,
    is_available: !p.is_available,
    out_of_stock: p.out_of_stock,
    discontinued: p.discontinued,
    published: p.published,
  };
}

// Profit (two places) and margin (one place) of the price over the cost; null until the price is a
// valid amount above zero. An empty cost counts as 0.
export function profitPreview(priceText: string, costText: string): { profit: string; margin: string } | null {
  if (!isPrice(priceText.trim())) return null;
  const price = parseDecimal(priceText, MONEY)!;
  const cost = costText.trim() === '' ? 0n : parseDecimal(costText, MONEY);
  if (cost === null || price <= 0n) return null;
  const profit = price - cost;
  return { profit: decimalText(profit, MONEY, 2), margin: percentOf(profit, price)! };
}

// Available to sell, as the server's "available" status reads it.
export function isSellable(p: Product): boolean {
  return p.is_available && !p.out_of_stock && !p.discontinued;
}

export type Availability = '' | 'available' | 'out_of_stock';

export function filterAvailability(rows: Product[], which: Availability): Product[] {
  if (!which) return rows;
  return rows.filter((p) => isSellable(p) === (which === 'available'));
}

// The cards over the rows shown; the average margin over the rows that have one, in exact tenths.
export function productCards(rows: Product[]): { total: number; active: number; outOfStock: number; avgMargin: string | null } {
  const margins = rows.map((p) => parseDecimal(p.margin_pct, 1)).filter((m): m is bigint => m !== null);
  const sum = margins.reduce((a, m) => a + m, 0n);
  return {
    total: rows.length,
    active: rows.filter(isSellable).length,
    outOfStock: rows.filter((p) => p.out_of_stock).length,
    avgMargin: margins.length ? decimalText(divRound(sum, BigInt(margins.length)), 1) : null,
  };
}

// --- modifier groups ---

export interface OptionForm {
  id: string;
  name: string;
  price_delta: string;
  is_default: boolean;
  out_of_stock: boolean;
}

export interface GroupForm {
  id: string;
  name: string;
  required: boolean;
  min_select: string;
  max_select: string;
  input_type: 'radio' | 'checkbox';
  options: OptionForm[];
}

export function groupForm(g?: ModifierGroup): GroupForm {
  return {
    id: g?.id ?? '',
    name: g?.name ?? '',
    required: g?.required ?? false,
    min_select: g ? String(g.min_select) : '0',
    max_select: g ? String(g.max_select) : '',
    input_type: g?.input_type === 'checkbox' ? 'checkbox' : 'radio',
    options: (g?.options ?? []).map((o) => ({
      id: o.id, name: o.name, price_delta: o.price_delta, is_default: o.is_default, out_of_stock: o.out_of_stock,
    })),
  };
}

export const newOption = (): OptionForm => ({ id: '', name: '', price_delta: '0', is_default: false, out_of_stock: false });

const WHOLE = /^\d+$/;

// The body of a group save. The save replaces every option, so each keeps its out-of-stock flag as
// loaded (a new one sends false). The group's sort order is not sent: the server stores 0.
export function groupBody(form: GroupForm): Record<string, unknown> {
  const name = form.name.trim();
  if (!name) throw new Error(t('Group name is required'));
  const min = form.min_select.trim() || '0';
  const max = form.max_select.trim() || String(form.options.length);
  if (!WHOLE.test(min) || !WHOLE.test(max)) throw new Error(t('Minimum and maximum must be whole numbers'));
  const options = form.options.map((o) => {
    if (!o.name.trim()) throw new Error(t('Each option needs a name'));
    const delta = o.price_delta.trim() || '0';
    if (!isDecimal(delta, { maxPlaces: MONEY, signed: true })) throw new Error(t('Enter a valid price delta'));
    return { ...(o.id ? { id: o.id } : {}), name: o.name.trim(), price_delta: delta, is_default: o.is_default,
      out_of_stock: o.out_of_stock };
  });
  return {
    ...(form.id ? { id: form.id } : {}),
    name,
    required: form.required,
    min_select: Number(min),
    max_select: Number(max),
    input_type: form.input_type,
    options,
  };
}

// --- recipes ---

export interface RecipeLine {
  key: string;
  ingredient_id: string;
  ingredient_name: string;
  quantity: string;
  unit: string;
  yield_pct: string;
  // The ingredient's average cost, for the total shown before saving.
  unit_cost: string | null;
}

let lineCounter = 0;
export const lineKey = () => `l${++lineCounter}`;

export function recipeLines(items: RecipeItem[] | undefined): RecipeLine[] {
  return (items ?? []).map((i) => ({
    key: lineKey(),
    ingredient_id: i.ingredient_id,
    ingredient_name: i.ingredient_name ?? '',
    quantity: i.quantity,
    unit: i.unit ?? '',
    yield_pct: i.yield_pct,
    unit_cost: i.unit_cost ?? null,
  }));
}

export function recipeBody(lines: RecipeLine[]): RecipeItem[] {
  return lines.map((l) => {
    if (!l.ingredient_id.trim()) throw new Error(t('Choose an ingredient for every line'));
    const item: RecipeItem = {
      ingredient_id: l.ingredient_id.trim(),
      quantity: l.quantity.trim() || '0',
      yield_pct: l.yield_pct.trim() || '100',
    };
    if (l.unit.trim()) item.unit = l.unit.trim();
    return item;
  });
}

// Quantity (millionths) times average cost (millionths), summed exactly; four places like a line's
// cost. A quantity that is no number counts 0, as the server counts it; the yield does not enter.
export function recipeTotal(lines: Pick<RecipeLine, 'quantity' | 'unit_cost'>[]): string {
  let sum = 0n;
  for (const l of lines) {
    const q = parseDecimal(l.quantity, 6);
    const c = parseDecimal(l.unit_cost, 6);
    if (q !== null && c !== null) sum += q * c;
  }
  return decimalText(sum, 12, 4);
}
