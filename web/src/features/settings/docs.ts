// The settings pages' forms: each read from the stored documents, and written back merged into them, so
// that a save keeps every member its page does not show (currency code and symbol, quiet hours, the AI
// timeout, the kitchen's station views, ...). PUT /settings replaces each key's document whole.

export type Obj = Record<string, unknown>;

export const obj = (v: unknown): Obj | undefined =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Obj) : undefined;
const text = (v: unknown, fallback = ''): string => (typeof v === 'string' ? v : fallback);
const flag = (v: unknown, fallback: boolean): boolean => (typeof v === 'boolean' ? v : fallback);
// A number, or a text that reads as one, shown as the input's text.
const numberText = (v: unknown, fallback: string): string => {
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  if (typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v))) return v.trim();
  return fallback;
};

export interface SettingsAnswer {
  settings: Obj;
  profile: Obj | null;
}

// The answer of GET /settings, whatever came.
export function answerOf(data: unknown): SettingsAnswer {
  const a = obj(data);
  return { settings: obj(a?.settings) ?? {}, profile: obj(a?.profile) ?? null };
}

// A number typed into a form: finite and not negative, else the page refuses it before any request.
export function parseAmount(value: string): number | null {
  const v = value.trim();
  if (!/^(\d+\.?\d*|\.\d+)$/.test(v)) return null;
  const n = Number(v);
  return Number.isFinite(n) && n >= 0 ? n : null;
}

// --- the company profile (General and Restaurant Profile) ---

export interface ProfileForm {
  name: string;
  address: string;
  phone: string;
}

export function profileFrom(a: SettingsAnswer): ProfileForm {
  const doc = obj(a.settings.company_profile);
  const name = text(doc?.name) || text(a.profile?.company) || text(a.profile?.branch);
  return { name, address: text(a.profile?.address), phone: text(a.profile?.phone) };
}

// --- General: localization ---

export const CURRENCIES = ['USD', 'EUR', 'GBP', 'CAD', 'AUD', 'JPY', 'INR', 'AED', 'SAR', 'EGP'] as const;
export const TIMEZONES = ['UTC', 'America/New_York', 'America/Chicago', 'America/Los_Angeles', 'Europe/London',
  'Europe/Paris', 'Europe/Berlin', 'Asia/Dubai', 'Asia/Kolkata', 'Asia/Singapore', 'Australia/Sydney',
  'Africa/Cairo'] as const;
export const LANGUAGES = ['English', 'العربية', 'Español', 'Français', 'Deutsch'] as const;
export const DATE_FORMATS = ['MM/DD/YYYY', 'DD/MM/YYYY', 'YYYY-MM-DD', 'DD Month YYYY'] as const;

export interface LocalizationForm {
  currency: string;
  timezone: string;
  language: string;
  date_format: string;
}

export function localizationFrom(a: SettingsAnswer): LocalizationForm {
  const g = obj(a.settings.general_settings) ?? {};
  const currency = text(g.currency) || text(obj(a.settings.currency)?.code) || 'USD';
  return {
    currency,
    timezone: text(g.timezone) || 'UTC',
    language: text(g.language) || 'English',
    date_format: text(g.date_format) || 'MM/DD/YYYY',
  };
}

export function localizationDocs(fresh: Obj, f: LocalizationForm): Obj {
  return { general_settings: { ...obj(fresh.general_settings), ...f } };
}

// --- Restaurant Profile: charges and opening hours ---

export const DAYS = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'] as const;
export type Day = (typeof DAYS)[number];

export interface RestaurantForm {
  service_charge_rate: string;
  default_tax_rate: string;
  hours: Record<Day, { open: string; close: string }>;
}

export function restaurantFrom(a: SettingsAnswer): RestaurantForm {
  const s = a.settings;
  const taxes = Array.isArray(s.taxes) ? s.taxes : [];
  const hoursDoc = obj(s.opening_hours) ?? {};
  const hours = {} as RestaurantForm['hours'];
  for (const d of DAYS) {
    const day = obj(hoursDoc[d]);
    hours[d] = { open: text(day?.open) || '09:00', close: text(day?.close) || '22:00' };
  }
  return {
    service_charge_rate: numberText(obj(s.service_charge)?.rate, '0'),
    default_tax_rate: numberText(obj(taxes[0])?.rate, '0'),
    hours,
  };
}

// The rates go where order pricing reads them too (service_charge.rate, the first tax rule's rate):
// otherwise the save would report success and change nothing the orders see.
export function restaurantDocs(fresh: Obj, f: { service_charge_rate: number; default_tax_rate: number; hours: RestaurantForm['hours'] }): Obj {
  const docs: Obj = {
    restaurant_settings: { ...obj(fresh.restaurant_settings), service_charge_rate: f.service_charge_rate,
      default_tax_rate: f.default_tax_rate },
    service_charge: { ...obj(fresh.service_charge), rate: f.service_charge_rate },
  };
  const hoursDoc = obj(fresh.opening_hours) ?? {};
  const hours: Obj = { ...hoursDoc };
  for (const d of DAYS) hours[d] = { ...obj(hoursDoc[d]), open: f.hours[d].open, close: f.hours[d].close };
  docs.opening_hours = hours;
  if (Array.isArray(fresh.taxes) && fresh.taxes.length > 0) {
    docs.taxes = fresh.taxes.map((rule, i) => (i === 0 ? { ...obj(rule), rate: f.default_tax_rate } : rule));
  }
  return docs;
}

// --- Dining options ---

export interface DiningForm {
  dine_in: boolean;
  takeaway: boolean;
  delivery: boolean;
  packaging_fee: string;
  delivery_fee: string;
  pickup_lead_min: string;
}

export function diningFrom(a: SettingsAnswer): DiningForm {
  const d = obj(a.settings.dining_options) ?? {};
  return {
    dine_in: flag(d.dine_in, true),
    takeaway: flag(d.takeaway, true),
    delivery: flag(d.delivery, true),
    packaging_fee: numberText(d.packaging_fee, '0'),
    delivery_fee: numberText(d.delivery_fee, '0'),
    pickup_lead_min: numberText(d.pickup_lead_min, '15'),
  };
}

// --- POS ---

export interface PosForm {
  order_prefix: string;
  open_drawer_on_payment: boolean;
  receipt_footer: string;
  product_view: string;
  low_stock_threshold: string;
}

export function posFrom(a: SettingsAnswer): PosForm {
  const p = obj(a.settings.pos_settings) ?? {};
  return {
    order_prefix: text(p.order_prefix),
    open_drawer_on_payment: flag(p.open_drawer_on_payment, true),
    receipt_footer: text(p.receipt_footer),
    product_view: text(p.product_view) === 'list' ? 'list' : 'grid',
    low_stock_threshold: numberText(p.low_stock_threshold, '5'),
  };
}

// --- Kitchen / KDS ---

export const STATIONS = ['All', 'Grill', 'Fryer', 'Salad', 'Desserts', 'Expediter'] as const;

export interface KitchenForm {
  default_station: string;
  sound_alerts: boolean;
  auto_advance_sec: string;
  show_allergies: boolean;
  ticket_font_size: string;
}

// The stored station, else the first of the station views (stored in lower case), else All.
function stationOf(v: unknown): string | undefined {
  const s = text(v).toLowerCase();
  return STATIONS.find((x) => x.toLowerCase() === s);
}

export function kitchenFrom(a: SettingsAnswer): KitchenForm {
  const k = obj(a.settings.kitchen_settings) ?? {};
  const views = Array.isArray(k.station_views) ? k.station_views : [];
  return {
    default_station: stationOf(k.default_station) ?? stationOf(views[0]) ?? 'All',
    sound_alerts: flag(k.sound_alerts, true),
    auto_advance_sec: numberText(k.auto_advance_sec, '30'),
    show_allergies: flag(k.show_allergies, true),
    ticket_font_size: numberText(k.ticket_font_size, '14'),
  };
}

// --- Payments & taxes ---

export const ROUNDING = ['half_up', 'up', 'down', 'half_even'] as const;
export const ALL_DINING = ['dine_in', 'takeaway', 'delivery'];

export interface MethodForm {
  code: string;
  name: string;
  enabled: boolean;
}
export interface TaxForm {
  id: string;
  name: string;
  rate: string;
  inclusive: boolean;
}
export interface PaymentsForm {
  methods: MethodForm[];
  accept_tips: boolean;
  rounding_method: string;
  taxes: TaxForm[];
}

export function paymentsFrom(a: SettingsAnswer): PaymentsForm {
  const pm = obj(a.settings.payment_methods) ?? {};
  const methods = (Array.isArray(pm.methods) ? pm.methods : []).map(obj).filter((m): m is Obj => !!m)
    .map((m) => ({ code: text(m.code), name: text(m.name) || text(m.code), enabled: flag(m.enabled, false) }));
  const rounding = text(obj(a.settings.currency)?.rounding_method);
  const taxes = (Array.isArray(a.settings.taxes) ? a.settings.taxes : []).map(obj).filter((r): r is Obj => !!r)
    .map((r) => ({ id: text(r.id), name: text(r.name), rate: numberText(r.rate, '0'), inclusive: r.type === 'inclusive' }));
  return {
    methods,
    accept_tips: flag(pm.accept_tips, true),
    rounding_method: (ROUNDING as readonly string[]).includes(rounding) ? rounding : 'half_up',
    taxes,
  };
}

export function newTaxRule(now = Date.now()): TaxForm {
  return { id: `tax-${now}`, name: 'New Tax', rate: '0', inclusive: false };
}

export function paymentsDocs(fresh: Obj, f: Omit<PaymentsForm, 'taxes'> & { taxes: (Omit<TaxForm, 'rate'> & { rate: number })[] }): Obj {
  const pm = obj(fresh.payment_methods) ?? {};
  const storedMethods = (Array.isArray(pm.methods) ? pm.methods : []).map(obj).filter((m): m is Obj => !!m);
  const byCode = new Map(f.methods.map((m) => [m.code, m.enabled]));
  const methods = storedMethods.map((m) => (byCode.has(text(m.code)) ? { ...m, enabled: byCode.get(text(m.code)) } : m));
  const storedTaxes = (Array.isArray(fresh.taxes) ? fresh.taxes : []).map(obj).filter((r): r is Obj => !!r);
  const ruleById = new Map(storedTaxes.map((r) => [text(r.id), r]));
  const taxes = f.taxes.map((r) => {
    const stored = ruleById.get(r.id) ?? {};
    return {
      ...stored,
      id: r.id,
      name: r.name,
      rate: r.rate,
      type: r.inclusive ? 'inclusive' : 'exclusive',
      status: 'active',
      // Pricing applies a rule only to the dining options it names: a new rule applies to all of them.
      applies_to: Array.isArray(stored.applies_to) ? stored.applies_to : ALL_DINING,
    };
  });
  return {
    payment_methods: { ...pm, methods, accept_tips: f.accept_tips },
    currency: { ...obj(fresh.currency), rounding_method: f.rounding_method },
    taxes,
  };
}

// --- Notifications ---

export const ALERTS = ['daily_sales_summary', 'low_stock', 'inventory_expiry', 'new_reservation', 'large_order',
  'system_alerts'] as const;
export type Alert = (typeof ALERTS)[number];

export function alertsFrom(a: SettingsAnswer): Record<Alert, boolean> {
  const alerts = obj(obj(a.settings.notifications)?.alerts) ?? {};
  const out = {} as Record<Alert, boolean>;
  for (const k of ALERTS) out[k] = flag(alerts[k], true);
  return out;
}

export function alertsDocs(fresh: Obj, alerts: Record<Alert, boolean>): Obj {
  const doc = obj(fresh.notifications) ?? {};
  return { notifications: { ...doc, alerts: { ...obj(doc.alerts), ...alerts } } };
}

// --- AI ---

export const TEMPLATES = ['insights', 'menu_description', 'translate'] as const;
export type Template = (typeof TEMPLATES)[number];

export interface AiForm {
  provider: string;
  model: string;
  prompt_templates: Record<Template, string>;
}

export function aiFrom(a: SettingsAnswer): AiForm {
  const c = obj(a.settings.ai_config) ?? {};
  const stored = obj(c.prompt_templates) ?? {};
  const prompt_templates = {} as Record<Template, string>;
  for (const k of TEMPLATES) prompt_templates[k] = text(stored[k]);
  return { provider: 'mock', model: text(c.model) || 'local-mock', prompt_templates };
}

export function aiDocs(fresh: Obj, f: AiForm): Obj {
  const c = obj(fresh.ai_config) ?? {};
  return {
    ai_config: { ...c, provider: f.provider, model: f.model, enabled: true,
      prompt_templates: { ...obj(c.prompt_templates), ...f.prompt_templates } },
  };
}

// A merged document of one key: the stored one with the form's members over it.
export function mergedDoc(fresh: Obj, key: string, members: Obj): Obj {
  return { [key]: { ...obj(fresh[key]), ...members } };
}
