import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import type { PageProps } from '../../pages';
import { saveSettings } from './api';
import { mergedDoc, parseAmount, posFrom, type PosForm } from './docs';
import { amount, Section, SelectField, SettingsPage, Switch, TextField } from './frame';
import { t } from './i18n';

function Pos({ initial }: { initial: PosForm }) {
  const qc = useQueryClient();
  const [f, setF] = useState(initial);
  return (
    <Section title={t('Point of sale')} testId="pos"
      onSave={async () => {
        const members = {
          order_prefix: f.order_prefix, open_drawer_on_payment: f.open_drawer_on_payment,
          receipt_footer: f.receipt_footer, product_view: f.product_view,
          low_stock_threshold: amount(f.low_stock_threshold, parseAmount),
        };
        await saveSettings(qc, (stored) => mergedDoc(stored, 'pos_settings', members));
      }}>
      <TextField label={t('Order number prefix')} name="order_prefix" value={f.order_prefix}
        onChange={(order_prefix) => setF({ ...f, order_prefix })} />
      <SelectField label={t('Product view')} name="product_view" value={f.product_view}
        onChange={(product_view) => setF({ ...f, product_view })}
        options={[{ value: 'grid', label: t('Grid') }, { value: 'list', label: t('List') }]} />
      <TextField label={t('Low-stock threshold')} name="low_stock_threshold" inputMode="decimal"
        value={f.low_stock_threshold} onChange={(low_stock_threshold) => setF({ ...f, low_stock_threshold })} />
      <Switch label={t('Open the cash drawer on cash payment')} checked={f.open_drawer_on_payment}
        onChange={(open_drawer_on_payment) => setF({ ...f, open_drawer_on_payment })} />
      <label className="field wide">
        <span className="field-label">{t('Receipt footer')}</span>
        <textarea name="receipt_footer" rows={3} dir="auto" value={f.receipt_footer}
          onChange={(e) => setF({ ...f, receipt_footer: e.target.value })} />
      </label>
    </Section>
  );
}

export default function SettingsPos({ page }: PageProps) {
  return <SettingsPage page={page}>{(a) => <Pos initial={posFrom(a)} />}</SettingsPage>;
}
