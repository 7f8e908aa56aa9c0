import { describe, expect, it } from 'vitest';
import { aiDocs, aiFrom, alertsDocs, alertsFrom, answerOf, kitchenFrom, localizationDocs, localizationFrom, mergedDoc,
  newTaxRule, parseAmount, paymentsDocs, paymentsFrom, profileFrom, restaurantDocs, restaurantFrom } from './docs';

// The documents as the first-run seed writes them (the members that matter here).
const seeded = {
  currency: { code: 'KWD', symbol: 'د.ك', decimal_places: 3, rounding_method: 'half_up' },
  taxes: [{ id: 'tax-sales-01', name: 'Sales Tax', rate: 8.5, type: 'exclusive', status: 'active',
    applies_to: ['dine_in'], categories: ['standard'] }],
  service_charge: { enabled: true, name: 'Service Charge', rate: 10, applies_to: ['dine_in'] },
  payment_methods: { methods: [{ code: 'cash', name: 'Cash', enabled: true, type: 'cash' },
    { code: 'card', name: 'Card', enabled: true, type: 'card' }], accept_multiple: true, accept_tips: true },
  kitchen_settings: { sound_alerts: true, auto_refresh_sec: 10, station_views: ['grill', 'fryer'] },
  ai_config: { provider: 'mock', model: 'local-mock', timeout_ms: 4000, text_model: 'mock-text' },
  notifications: { quiet_hours: { start: '22:00', end: '07:00' }, email_settings: {},
    alerts: { low_stock: true, large_order: true, custom_rule: false } },
  company_profile: { name: 'Halvorn', tagline: 'Great food' },
};
const answer = answerOf({ settings: seeded, profile: { company: 'Co', branch: 'Main', address: 'A St', phone: '1' } });

describe('settings documents', () => {
  it('keep every member the page does not show', () => {
    const pay = paymentsDocs(seeded, { ...paymentsFrom(answer), rounding_method: 'half_even',
      taxes: paymentsFrom(answer).taxes.map((r) => ({ ...r, rate: Number(r.rate) })) });
    expect(pay.currency).toEqual({ ...seeded.currency, rounding_method: 'half_even' });
    const alerts = alertsDocs(seeded, { ...alertsFrom(answer), low_stock: false });
    expect(alerts.notifications).toMatchObject({ quiet_hours: { start: '22:00', end: '07:00' }, email_settings: {} });
    expect((alerts.notifications as { alerts: Record<string, boolean> }).alerts).toMatchObject({ low_stock: false, custom_rule: false });
    expect(aiDocs(seeded, { ...aiFrom(answer), model: 'm2' }).ai_config).toEqual({ ...seeded.ai_config, model: 'm2',
      enabled: true, prompt_templates: { insights: '', menu_description: '', translate: '' } });
    expect(mergedDoc(seeded, 'kitchen_settings', { default_station: 'Grill' }).kitchen_settings)
      .toEqual({ ...seeded.kitchen_settings, default_station: 'Grill' });
    expect(localizationDocs({ general_settings: { extra: 1 } }, localizationFrom(answer)).general_settings)
      .toEqual({ extra: 1, currency: 'KWD', timezone: 'UTC', language: 'English', date_format: 'MM/DD/YYYY' });
    // A key that is not stored yet starts empty.
    expect(mergedDoc({}, 'pos_settings', { order_prefix: 'A' })).toEqual({ pos_settings: { order_prefix: 'A' } });
  });

  it('write the restaurant rates where order pricing reads them', () => {
    const form = restaurantFrom(answer);
    expect([form.service_charge_rate, form.default_tax_rate, form.hours.monday]).toEqual(['10', '8.5', { open: '09:00', close: '22:00' }]);
    const docs = restaurantDocs(seeded, { service_charge_rate: 12.5, default_tax_rate: 5, hours: form.hours });
    expect(docs.service_charge).toEqual({ ...seeded.service_charge, rate: 12.5 });
    expect(docs.taxes).toEqual([{ ...seeded.taxes[0], rate: 5 }]);
    expect(docs.restaurant_settings).toEqual({ service_charge_rate: 12.5, default_tax_rate: 5 });
    expect(Object.keys(docs.opening_hours as object)).toHaveLength(7);
    // No tax rule to change: none is made up.
    expect(restaurantDocs({}, { service_charge_rate: 1, default_tax_rate: 2, hours: form.hours }).taxes).toBeUndefined();
  });

  it('give a new tax rule every dining option and keep an old rule\'s own', () => {
    const rule = newTaxRule(1700000000000);
    expect(rule).toEqual({ id: 'tax-1700000000000', name: 'New Tax', rate: '0', inclusive: false });
    const form = paymentsFrom(answer);
    const docs = paymentsDocs(seeded, { ...form, taxes: [...form.taxes, rule].map((r) => ({ ...r, rate: Number(r.rate), inclusive: r.id === rule.id })) });
    expect(docs.taxes).toEqual([
      { ...seeded.taxes[0], rate: 8.5, type: 'exclusive', status: 'active' },
      { id: 'tax-1700000000000', name: 'New Tax', rate: 0, type: 'inclusive', status: 'active',
        applies_to: ['dine_in', 'takeaway', 'delivery'] },
    ]);
    // A switched-off method keeps its other members.
    const off = paymentsDocs(seeded, { ...form, methods: form.methods.map((m) => ({ ...m, enabled: m.code !== 'card' })),
      taxes: [] });
    expect((off.payment_methods as { methods: unknown[] }).methods[1]).toEqual({ code: 'card', name: 'Card', enabled: false, type: 'card' });
    expect(off.payment_methods).toMatchObject({ accept_multiple: true });
  });

  it('read their forms with the pages\' fall-backs', () => {
    expect(kitchenFrom(answer).default_station).toBe('Grill');
    expect(kitchenFrom(answerOf({ settings: {} })).default_station).toBe('All');
    expect(kitchenFrom(answerOf({ settings: { kitchen_settings: { default_station: 'desserts' } } })).default_station).toBe('Desserts');
    expect(profileFrom(answer)).toEqual({ name: 'Halvorn', address: 'A St', phone: '1' });
    expect(profileFrom(answerOf({ settings: {}, profile: { company: '', branch: 'Main' } })).name).toBe('Main');
    expect(localizationFrom(answer).currency).toBe('KWD');
  });

  it.each([
    ['12', 12], ['12.50', 12.5], ['.5', 0.5], ['0', 0], [' 7 ', 7],
    ['', null], ['-1', null], ['1e3', null], ['abc', null], ['1.2.3', null],
  ])('read the amount %j as %j', (text, want) => {
    expect(parseAmount(text)).toBe(want);
  });
});
