import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import type { PageProps } from '../../pages';
import { saveSettings } from './api';
import { ALERTS, alertsDocs, alertsFrom, type Alert } from './docs';
import { Section, SettingsPage, Switch } from './frame';
import { t } from './i18n';

const alertLabels = {
  daily_sales_summary: 'Daily sales summary', low_stock: 'Low stock', inventory_expiry: 'Inventory expiry',
  new_reservation: 'New reservation', large_order: 'Large order', system_alerts: 'System alerts',
} as const;

function Alerts({ initial }: { initial: Record<Alert, boolean> }) {
  const qc = useQueryClient();
  const [f, setF] = useState(initial);
  return (
    <Section title={t('Alerts')} testId="alerts" onSave={() => saveSettings(qc, (stored) => alertsDocs(stored, f))}>
      {ALERTS.map((k) => (
        <Switch key={k} label={t(alertLabels[k])} checked={f[k]} onChange={(v) => setF({ ...f, [k]: v })} />
      ))}
    </Section>
  );
}

export default function SettingsNotifications({ page }: PageProps) {
  return <SettingsPage page={page}>{(a) => <Alerts initial={alertsFrom(a)} />}</SettingsPage>;
}
