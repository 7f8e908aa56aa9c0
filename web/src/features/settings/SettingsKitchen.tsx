import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import type { PageProps } from '../../pages';
import { saveSettings } from './api';
import { kitchenFrom, mergedDoc, parseAmount, STATIONS, type KitchenForm } from './docs';
import { amount, Section, SelectField, SettingsPage, Switch, TextField } from './frame';
import { t } from './i18n';

const stationLabels = {
  All: 'All', Grill: 'Grill', Fryer: 'Fryer', Salad: 'Salad', Desserts: 'Desserts', Expediter: 'Expediter',
} as const;

function Kitchen({ initial }: { initial: KitchenForm }) {
  const qc = useQueryClient();
  const [f, setF] = useState(initial);
  return (
    <Section title={t('Kitchen display')} testId="kitchen"
      onSave={async () => {
        const members = {
          default_station: f.default_station, sound_alerts: f.sound_alerts,
          auto_advance_sec: amount(f.auto_advance_sec, parseAmount), show_allergies: f.show_allergies,
          ticket_font_size: amount(f.ticket_font_size, parseAmount),
        };
        await saveSettings(qc, (stored) => mergedDoc(stored, 'kitchen_settings', members));
      }}>
      <SelectField label={t('Default station')} name="default_station" value={f.default_station}
        onChange={(default_station) => setF({ ...f, default_station })}
        options={STATIONS.map((s) => ({ value: s, label: t(stationLabels[s]) }))} />
      <TextField label={t('Automatic advance (seconds)')} name="auto_advance_sec" inputMode="numeric"
        value={f.auto_advance_sec} onChange={(auto_advance_sec) => setF({ ...f, auto_advance_sec })} />
      <TextField label={t('Ticket font size')} name="ticket_font_size" inputMode="numeric" value={f.ticket_font_size}
        onChange={(ticket_font_size) => setF({ ...f, ticket_font_size })} />
      <Switch label={t('Sound alerts')} checked={f.sound_alerts} onChange={(sound_alerts) => setF({ ...f, sound_alerts })} />
      <Switch label={t('Allergy badges')} checked={f.show_allergies}
        onChange={(show_allergies) => setF({ ...f, show_allergies })} />
    </Section>
  );
}

export default function SettingsKitchen({ page }: PageProps) {
  return <SettingsPage page={page}>{(a) => <Kitchen initial={kitchenFrom(a)} />}</SettingsPage>;
}
