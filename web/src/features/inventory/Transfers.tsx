import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { errorText } from '../../api/errors';
import { timeKey } from '../../api/keys';
import type { Column } from '../../components/DataTable';
import { DataTable } from '../../components/DataTable';
import { ConfirmDialog, FormDialog } from '../../components/Dialogs';
import { ListPage } from '../../components/ListPage';
import { Field } from '../../components/Panels';
import { useSubmit } from '../../components/submit';
import { useEvents } from '../../events/useEvents';
import type { ShellKey } from '../../i18n';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { ingredientOptions, refreshStock, stockApi, stockEvents, stockKeys, TRANSFERS, type Transfer } from './api';
import { transferColumns } from './columns';
import { lineKey, transferBody, type TransferForm, type TransferLineForm } from './forms';
import { t } from './i18n';
import { LocationSelect, stockSource, type StockSource } from './StockDialogs';

type Step = 'send' | 'receive' | 'cancel';

// The locations named in the list, for its filters.
function namedLocations(rows: Transfer[], side: 'from' | 'to'): { id: string; name: string }[] {
  const seen = new Map<string, string>();
  for (const x of rows) {
    const id = side === 'from' ? x.from_location : x.to_location;
    const name = (side === 'from' ? x.from_location_name : x.to_location_name) ?? id;
    if (!seen.has(id)) seen.set(id, name);
  }
  return [...seen].map(([id, name]) => ({ id, name })).sort((a, b) => a.name.localeCompare(b.name));
}

export default function Transfers({ page }: PageProps) {
  useEvents(stockEvents.transfers.topics, stockEvents.transfers.caches);
  const qc = useQueryClient();
  const query = useQuery({ queryKey: stockKeys.transfers(TRANSFERS), queryFn: stockApi.transfers });
  const [wanted, setWanted] = useState(false);
  const overview = useQuery({ queryKey: stockKeys.overview(TRANSFERS), queryFn: () => stockApi.overview(), enabled: wanted });
  const [creating, setCreating] = useState(false);
  const [cancelling, setCancelling] = useState<Transfer | null>(null);
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const step = useSubmit(async (x: Transfer, which: Step) => {
    try {
      await stockApi.transferStep(x.id, which);
      const done = { send: t('Transfer sent'), receive: t('Transfer received'), cancel: t('Transfer cancelled') };
      toast.success(done[which]);
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      await refreshStock(qc);
    }
  });
  const rows = query.data?.data ?? [];
  const columns: Column<Transfer>[] = [...transferColumns, {
    key: 'actions', header: <span className="sr-only">{t('Actions')}</span>,
    render: (x) => (
      <span className="row-actions">
        {x.status === 'draft' && (
          <button type="button" className="btn btn-small" disabled={step.busy} onClick={() => void step.run(x, 'send')}>{t('Send')}</button>
        )}
        {x.status === 'in_transit' && (
          <button type="button" className="btn btn-small" disabled={step.busy} onClick={() => void step.run(x, 'receive')}>{t('Receive')}</button>
        )}
        {(x.status === 'draft' || x.status === 'in_transit') && (
          <button type="button" className="btn btn-small" disabled={step.busy} onClick={() => setCancelling(x)}>{t('Cancel Transfer')}</button>
        )}
      </span>
    ),
  }];
  return (
    <>
      <ListPage title={t(page.title as ShellKey)} query={query} loadError={t('Could not load transfers')} emptyText={t('No transfers')}
        actions={<button type="button" className="btn btn-primary" onClick={() => { setWanted(true); setCreating(true); }}>{t('New Transfer')}</button>}
        toolbar={
          <>
            <select aria-label={t('From')} value={from} onChange={(e) => setFrom(e.target.value)}>
              <option value="">{t('All origins')}</option>
              {namedLocations(rows, 'from').map((l) => <option key={l.id} value={l.id}>{l.name}</option>)}
            </select>
            <select aria-label={t('To')} value={to} onChange={(e) => setTo(e.target.value)}>
              <option value="">{t('All destinations')}</option>
              {namedLocations(rows, 'to').map((l) => <option key={l.id} value={l.id}>{l.name}</option>)}
            </select>
          </>
        }>
        {(all) => (
          <DataTable columns={columns} rowKey={(x) => x.id} emptyText={t('No transfers match these filters')}
            rows={all.filter((x) => (!from || x.from_location === from) && (!to || x.to_location === to))} />
        )}
      </ListPage>
      <NewTransfer open={creating} onClose={() => setCreating(false)} source={stockSource(overview)} />
      <ConfirmDialog open={!!cancelling} danger title={t('Cancel Transfer')} confirmLabel={t('Cancel Transfer')}
        message={<p>{t('Cancel this transfer?')} <span dir="ltr">{cancelling?.transfer_no}</span></p>}
        onClose={() => setCancelling(null)}
        onConfirm={async () => {
          if (cancelling) await step.run(cancelling, 'cancel');
        }} />
    </>
  );
}

const emptyLine = (): TransferLineForm => ({ key: lineKey(), ingredient_id: '', quantity: '' });

function NewTransfer({ open, onClose, source }: { open: boolean; onClose: () => void; source: StockSource }) {
  return open ? <OpenNewTransfer onClose={onClose} source={source} /> : null;
}

function OpenNewTransfer({ onClose, source }: { onClose: () => void; source: StockSource }) {
  const qc = useQueryClient();
  const [form, setForm] = useState<TransferForm>({ from_location: '', to_location: '', expected_date: '', notes: '', lines: [emptyLine()] });
  const set = (patch: Partial<TransferForm>) => setForm((f) => ({ ...f, ...patch }));
  const setLine = (key: string, patch: Partial<TransferLineForm>) =>
    setForm((f) => ({ ...f, lines: f.lines.map((l) => (l.key === key ? { ...l, ...patch } : l)) }));
  const options = ingredientOptions(source.rows);
  const submit = async () => {
    const body = transferBody(form);
    const created = await stockApi.createTransfer(body, timeKey('trf'));
    toast.success(`${t('Transfer created')}: ${created.transfer_no}`);
    await refreshStock(qc);
  };
  return (
    <FormDialog open wide title={t('New Transfer')} onClose={onClose} onSubmit={submit} submitLabel={t('Create Transfer')}
      incomplete={source.state !== 'ready'}>
      {source.state === 'error' ? (
        <div className="panel panel-error" role="alert" data-testid="source-error">
          <p>{t('Could not load ingredients and locations')}</p>
          <button type="button" className="btn" onClick={source.retry}>{t('Retry')}</button>
        </div>
      ) : (
        <>
          <div className="form-grid">
            <Field label={t('From')}><LocationSelect label={t('From')} locations={source.locations} value={form.from_location} onChange={(v) => set({ from_location: v })} /></Field>
            <Field label={t('To')}><LocationSelect label={t('To')} locations={source.locations} value={form.to_location} onChange={(v) => set({ to_location: v })} /></Field>
            <Field label={t('Expected')}><input type="date" name="expected_date" value={form.expected_date} onChange={(e) => set({ expected_date: e.target.value })} /></Field>
          </div>
          <Field label={t('Notes')}><input name="notes" dir="auto" value={form.notes} onChange={(e) => set({ notes: e.target.value })} /></Field>
          <table className="lines">
            <thead><tr><th>{t('Ingredient')}</th><th>{t('Quantity')}</th><th /></tr></thead>
            <tbody>
              {form.lines.map((l) => (
                <tr key={l.key}>
                  <td>
                    <select aria-label={t('Ingredient')} value={l.ingredient_id} onChange={(e) => setLine(l.key, { ingredient_id: e.target.value })}>
                      <option value="">{t('Choose an ingredient…')}</option>
                      {options.map((o) => <option key={o.id} value={o.id}>{o.name} ({o.unit})</option>)}
                    </select>
                  </td>
                  <td><input aria-label={t('Quantity')} dir="ltr" inputMode="decimal" value={l.quantity} onChange={(e) => setLine(l.key, { quantity: e.target.value })} /></td>
                  <td>
                    {form.lines.length > 1 && (
                      <button type="button" className="btn btn-small"
                        onClick={() => setForm((f) => ({ ...f, lines: f.lines.filter((x) => x.key !== l.key) }))}>{t('Remove')}</button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <button type="button" className="btn btn-small" onClick={() => setForm((f) => ({ ...f, lines: [...f.lines, emptyLine()] }))}>{t('Add Line')}</button>
        </>
      )}
    </FormDialog>
  );
}
