import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { paymentMethodName } from '../../i18n/labels';
import type { PageProps } from '../../pages';
import { saveSettings } from './api';
import { newTaxRule, parseAmount, paymentsDocs, paymentsFrom, ROUNDING, type PaymentsForm, type TaxForm } from './docs';
import { amount, Section, SelectField, SettingsPage, Switch, TextField } from './frame';
import { t } from './i18n';

const roundingLabels = { half_up: 'Half up', up: 'Up', down: 'Down', half_even: 'Half even' } as const;

function Payments({ initial }: { initial: PaymentsForm }) {
  const qc = useQueryClient();
  const [f, setF] = useState(initial);
  const setTax = (i: number, patch: Partial<TaxForm>) =>
    setF({ ...f, taxes: f.taxes.map((r, j) => (j === i ? { ...r, ...patch } : r)) });
  return (
    <Section title={t('Payments and taxes')} testId="payments"
      onSave={async () => {
        const taxes = f.taxes.map((r) => ({ ...r, rate: amount(r.rate, parseAmount) }));
        await saveSettings(qc, (stored) => paymentsDocs(stored, { ...f, taxes }));
      }}>
      <div className="wide">
        <h3>{t('Payment methods')}</h3>
        {f.methods.length === 0 && <p className="muted">{t('No payment methods')}</p>}
        {f.methods.map((m, i) => (
          <Switch key={m.code || i} label={<bdi>{paymentMethodName(m.code, m.name)}</bdi>} checked={m.enabled}
            onChange={(enabled) => setF({ ...f, methods: f.methods.map((x, j) => (j === i ? { ...x, enabled } : x)) })} />
        ))}
        <Switch label={t('Accept Tips')} checked={f.accept_tips} onChange={(accept_tips) => setF({ ...f, accept_tips })} />
      </div>
      <SelectField label={t('Rounding method')} name="rounding_method" value={f.rounding_method}
        onChange={(rounding_method) => setF({ ...f, rounding_method })}
        options={ROUNDING.map((r) => ({ value: r, label: t(roundingLabels[r]) }))} />
      <div className="wide">
        <h3>{t('Tax rules')}</h3>
        {f.taxes.map((r, i) => (
          <div className="settings-tax-row" key={r.id || i} data-testid="tax-rule">
            <TextField label={t('Tax name')} value={r.name} onChange={(name) => setTax(i, { name })} />
            <TextField label={t('Rate (%)')} inputMode="decimal" value={r.rate} onChange={(rate) => setTax(i, { rate })} />
            <Switch label={t('Inclusive')} checked={r.inclusive} onChange={(inclusive) => setTax(i, { inclusive })} />
          </div>
        ))}
        <button type="button" className="btn" onClick={() => setF({ ...f, taxes: [...f.taxes, newTaxRule()] })}>
          {t('Add tax rule')}
        </button>
      </div>
    </Section>
  );
}

export default function SettingsPaymentsTaxes({ page }: PageProps) {
  return <SettingsPage page={page}>{(a) => <Payments initial={paymentsFrom(a)} />}</SettingsPage>;
}
