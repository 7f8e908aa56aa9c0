import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import type { PageProps } from '../../pages';
import { saveSettings } from './api';
import { diningFrom, mergedDoc, parseAmount, type DiningForm } from './docs';
import { amount, Section, SettingsPage, Switch, TextField } from './frame';
import { t } from './i18n';

function Dining({ initial }: { initial: DiningForm }) {
  const qc = useQueryClient();
  const [f, setF] = useState(initial);
  return (
    <Section title={t('Dining options')} testId="dining"
      onSave={async () => {
        const members = {
          dine_in: f.dine_in, takeaway: f.takeaway, delivery: f.delivery,
          packaging_fee: amount(f.packaging_fee, parseAmount), delivery_fee: amount(f.delivery_fee, parseAmount),
          pickup_lead_min: amount(f.pickup_lead_min, parseAmount),
        };
        await saveSettings(qc, (stored) => mergedDoc(stored, 'dining_options', members));
      }}>
      <Switch label={t('Dine in')} checked={f.dine_in} onChange={(dine_in) => setF({ ...f, dine_in })} />
      <Switch label={t('Takeaway')} checked={f.takeaway} onChange={(takeaway) => setF({ ...f, takeaway })} />
      <Switch label={t('Delivery')} checked={f.delivery} onChange={(delivery) => setF({ ...f, delivery })} />
      <TextField label={t('Packaging fee')} name="packaging_fee" inputMode="decimal" value={f.packaging_fee}
        onChange={(packaging_fee) => setF({ ...f, packaging_fee })} />
      <TextField label={t('Delivery fee')} name="delivery_fee" inputMode="decimal" value={f.delivery_fee}
        onChange={(delivery_fee) => setF({ ...f, delivery_fee })} />
      <TextField label={t('Pickup lead time (minutes)')} name="pickup_lead_min" inputMode="numeric"
        value={f.pickup_lead_min} onChange={(pickup_lead_min) => setF({ ...f, pickup_lead_min })} />
    </Section>
  );
}

export default function SettingsDining({ page }: PageProps) {
  return <SettingsPage page={page}>{(a) => <Dining initial={diningFrom(a)} />}</SettingsPage>;
}
