import { useState, type FormEvent, type ReactNode } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate, useParams } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { newIdempotencyKey } from '../../api/keys';
import { rowsOf } from '../../components/ListPage';
import { Card, ErrorPanel, Field } from '../../components/Panels';
import { useSubmit } from '../../components/submit';
import { money, percent } from '../../format';
import type { ShellKey } from '../../i18n';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { toast } from '../../ui/toast';
import { productKeys, productsApi, type Product } from './api';
import { productBody, productForm, profitPreview, type ProductForm } from './forms';
import { t } from './i18n';

export default function ProductEdit({ page }: PageProps) {
  const { id } = useParams();
  const product = useQuery({ queryKey: productKeys.one(id ?? ''), queryFn: () => productsApi.get(id!), enabled: !!id });
  let body: ReactNode;
  if (!id) body = <Editor />;
  else if (product.isPending) body = <div className="table-state"><Spinner /></div>;
  else if (product.isError) body = <ErrorPanel message={t('Could not load the product')} onRetry={() => void product.refetch()} />;
  // Keyed by the product, so that the form starts from what was loaded.
  else body = <Editor key={product.data.id} loaded={product.data} />;
  return (
    <div className="page">
      <div className="page-header">
        <h1>{t(page.title as ShellKey)}</h1>
      </div>
      {body}
    </div>
  );
}

function Editor({ loaded }: { loaded?: Product }) {
  const navigate = useNavigate();
  const qc = useQueryClient();
  const [form, setForm] = useState<ProductForm>(() => productForm(loaded));
  const categories = useQuery({ queryKey: productKeys.categories(), queryFn: productsApi.categories });
  const stations = useQuery({ queryKey: productKeys.stations(), queryFn: productsApi.stations });
  const set = <K extends keyof ProductForm>(key: K, value: ProductForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const text = (key: keyof ProductForm) => ({
    value: form[key] as string,
    onChange: (e: { target: { value: string } }) => set(key, e.target.value as never),
  });
  const save = useSubmit(async () => {
    const body = productBody(form, loaded);
    if (loaded) await productsApi.update(loaded.id, body);
    else await productsApi.create(body, newIdempotencyKey());
    await qc.invalidateQueries({ queryKey: productKeys.all });
    toast.success(t('Product saved'));
    navigate('/products');
  });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    save.run().catch((err: unknown) => toast.error(errorText(err)));
  };
  const preview = profitPreview(form.price, form.cost);
  const flag = (key: 'show_on_pos' | 'allow_open_price' | 'track_inventory' | 'is_available', label: string) => (
    <label className="check">
      <input type="checkbox" role="switch" className="switch" checked={form[key]} onChange={(e) => set(key, e.target.checked)} />
      {label}
    </label>
  );
  return (
    <form onSubmit={submit} noValidate className="stack">
      <Card title={t('Product')}>
        <div className="form-grid">
          <Field label={t('Name')}><input name="name" dir="auto" {...text('name')} /></Field>
          <Field label={t('SKU')}><input name="sku" dir="auto" {...text('sku')} /></Field>
          <Field label={t('Barcode')}><input name="barcode" dir="auto" {...text('barcode')} /></Field>
          {/* A category or station the lists could not name stays chosen, so a save keeps it. */}
          <Field label={t('Category')}>
            <select name="category_id" {...text('category_id')}>
              <option value="">{t('No category')}</option>
              {rowsOf(categories.data).map((c) => <option key={c.id} value={c.id}>{c.name}</option>)}
              {form.category_id && !rowsOf(categories.data).some((c) => c.id === form.category_id) && (
                <option value={form.category_id}>{loaded?.category_name ?? form.category_id}</option>
              )}
            </select>
          </Field>
          <Field label={t('Station')}>
            <select name="station_id" {...text('station_id')}>
              <option value="">{t('No station')}</option>
              {rowsOf(stations.data).map((s) => <option key={s.id} value={s.id}>{s.name}</option>)}
              {form.station_id && !rowsOf(stations.data).some((s) => s.id === form.station_id) && (
                <option value={form.station_id}>{loaded?.station_name ?? form.station_id}</option>
              )}
            </select>
          </Field>
          <Field label={t('Image address')}><input name="image_url" dir="ltr" {...text('image_url')} /></Field>
        </div>
        <Field label={t('Description')}><textarea name="description" dir="auto" rows={3} {...text('description')} /></Field>
        <Field label={t('Tags (comma-separated)')}><input name="tags" dir="auto" {...text('tags')} /></Field>
      </Card>
      <Card title={t('Pricing')}>
        <div className="form-grid">
          <Field label={t('Base price')}><input name="price" inputMode="decimal" dir="ltr" {...text('price')} /></Field>
          <Field label={t('Takeaway price')}>
            <input name="takeaway_price" inputMode="decimal" dir="ltr" {...text('takeaway_price')} />
            <span className="field-hint">{t('Left empty, the base price applies')}</span>
          </Field>
          <Field label={t('Delivery price')}>
            <input name="delivery_price" inputMode="decimal" dir="ltr" {...text('delivery_price')} />
            <span className="field-hint">{t('Left empty, the base price applies')}</span>
          </Field>
          <Field label={t('Cost')}><input name="cost" inputMode="decimal" dir="ltr" {...text('cost')} /></Field>
        </div>
        <div className="kpi-grid" data-testid="profit-preview">
          <div><div className="kpi-label">{t('Profit')}</div><div className="kpi-value" data-testid="profit">{preview ? money(preview.profit) : '—'}</div></div>
          <div><div className="kpi-label">{t('Margin')}</div><div className="kpi-value" data-testid="margin">{preview ? percent(preview.margin) : '—'}</div></div>
        </div>
      </Card>
      <Card title={t('Point of sale')}>
        {flag('show_on_pos', t('Show on POS'))}
        {flag('allow_open_price', t('Open price'))}
        {flag('track_inventory', t('Track inventory'))}
        {flag('is_available', t('Available'))}
      </Card>
      <div className="row-actions">
        <button type="button" className="btn" onClick={() => navigate('/products')}>{t('Cancel')}</button>
        <button type="submit" className="btn btn-primary" disabled={save.busy} aria-busy={save.busy}>
          {save.busy ? t('Working...') : t('Save')}
        </button>
      </div>
    </form>
  );
}
