import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { saveSettings } from './api';
import { DAYS, parseAmount, profileFrom, restaurantDocs, restaurantFrom, type RestaurantForm } from './docs';
import { amount, Section, SettingsPage, TextField } from './frame';
import { ProfileSection } from './SettingsGeneral';
import { t } from './i18n';

const dayLabels = {
  monday: 'Monday', tuesday: 'Tuesday', wednesday: 'Wednesday', thursday: 'Thursday', friday: 'Friday',
  saturday: 'Saturday', sunday: 'Sunday',
} as const;

function Charges({ initial }: { initial: RestaurantForm }) {
  const qc = useQueryClient();
  const [f, setF] = useState(initial);
  const setHour = (d: (typeof DAYS)[number], part: 'open' | 'close', v: string) =>
    setF({ ...f, hours: { ...f.hours, [d]: { ...f.hours[d], [part]: v } } });
  return (
    <Section title={t('Charges and opening hours')} testId="charges"
      onSave={async () => {
        const service_charge_rate = amount(f.service_charge_rate, parseAmount);
        const default_tax_rate = amount(f.default_tax_rate, parseAmount);
        await saveSettings(qc, (stored) => restaurantDocs(stored, { service_charge_rate, default_tax_rate, hours: f.hours }));
      }}>
      <TextField label={t('Service charge rate (%)')} name="service_charge_rate" inputMode="decimal"
        value={f.service_charge_rate} onChange={(v) => setF({ ...f, service_charge_rate: v })} />
      <TextField label={t('Default tax rate (%)')} name="default_tax_rate" inputMode="decimal"
        value={f.default_tax_rate} onChange={(v) => setF({ ...f, default_tax_rate: v })} />
      <div className="wide">
        <h3>{t('Opening hours')}</h3>
        <div className="settings-hours">
          {DAYS.map((d) => (
            <div key={d} style={{ display: 'contents' }}>
              <span>{t(dayLabels[d])}</span>
              <input type="time" aria-label={`${t(dayLabels[d])} ${t('opens')}`} value={f.hours[d].open}
                onChange={(e) => setHour(d, 'open', e.target.value)} />
              <input type="time" aria-label={`${t(dayLabels[d])} ${t('closes')}`} value={f.hours[d].close}
                onChange={(e) => setHour(d, 'close', e.target.value)} />
            </div>
          ))}
        </div>
      </div>
    </Section>
  );
}

// The profile again, the logo area, the service charge and default tax, and the opening hours.
export default function SettingsRestaurant({ page }: PageProps) {
  return (
    <SettingsPage page={page}>
      {(a) => (
        <>
          <ProfileSection initial={profileFrom(a)} />
          <Section title={t('Logo')}>
            <div className="settings-logo wide">
              <div className="logo-box muted">{t('No logo uploaded')}</div>
              <button type="button" className="btn" onClick={() => toast.info(t('Logo upload is not available'))}>
                {t('Upload logo')}
              </button>
            </div>
          </Section>
          <Charges initial={restaurantFrom(a)} />
        </>
      )}
    </SettingsPage>
  );
}
