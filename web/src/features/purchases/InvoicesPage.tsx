import { useState } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import type { ListPayload } from '../../api/client';
import { ListPage, usePaging } from '../../components/ListPage';
import { statusLabel } from '../../components/StatusBadge';
import type { PageProps } from '../../pages';
import { t as translate } from '../../i18n';
import { matches } from './accounts';
import { purchaseKeys, purchasesApi, type SupplierInvoice } from './api';
import { invoiceColumns } from '../../shared/purchasing/columns';
import { InvoiceDialog } from './InvoiceDialog';
import { SupplierSelect } from './LineEditor';
import { t } from './i18n';
import '../../shared/purchasing/purchasing.css';

const statuses = ['draft', 'posted', 'partially_paid', 'paid'];

// The supplier invoices with status and supplier filters, 25 a page; the search narrows the page shown,
// since the list route reads no text.
export default function InvoicesPage({ page }: PageProps) {
  const navigate = useNavigate();
  const [status, setStatus] = useState('');
  const [supplier, setSupplier] = useState('');
  const [q, setQ] = useState('');
  const [creating, setCreating] = useState(false);
  const paging = usePaging();
  const filters = { status, supplier_id: supplier, q: q.trim() };
  const query = useQuery({
    queryKey: [...purchaseKeys.invoices(), 'list', filters, paging.params],
    queryFn: () => purchasesApi.invoices({ ...filters, ...paging.params }),
    placeholderData: keepPreviousData,
    select: (p: ListPayload<SupplierInvoice>) => ({
      ...p,
      data: p.data.filter((i) => matches(filters.q, i.internal_no, i.supplier_inv_no, i.supplier_name)),
    }),
  });

  const columns = invoiceColumns([
    { key: 'theirs', header: t("Supplier's no."), render: (i) => <span dir="auto">{i.supplier_inv_no ?? '—'}</span> },
    { key: 'supplier', header: t('Supplier'), render: (i) => <span dir="auto">{i.supplier_name ?? '—'}</span> },
  ]);

  return (
    <>
      <ListPage<SupplierInvoice> title={translate(page.title)} query={query} paging={paging}
        loadError={t('Could not load invoices')} emptyText={t('No invoices yet')} columns={columns}
        rowKey={(i) => i.id} onRowClick={(i) => navigate(`/purchases/invoices/${i.id}`)}
        actions={<button type="button" className="btn btn-primary" onClick={() => setCreating(true)}>{t('New Invoice')}</button>}
        toolbar={
          <>
            <input type="search" className="pur-search" value={q} dir="auto" placeholder={t('Search invoices')}
              aria-label={t('Search invoices')} onChange={(e) => setQ(e.target.value)} />
            <select className="pur-select" value={status} aria-label={t('Status')}
              onChange={(e) => { setStatus(e.target.value); paging.reset(); }}>
              <option value="">{t('All statuses')}</option>
              {statuses.map((s) => <option key={s} value={s}>{translate(statusLabel(s))}</option>)}
            </select>
            <SupplierSelect className="pur-select" value={supplier} emptyLabel={t('All suppliers')}
              onChange={(id) => { setSupplier(id); paging.reset(); }} />
          </>
        } />
      {creating && (
        <InvoiceDialog onClose={() => setCreating(false)} onCreated={(inv) => navigate(`/purchases/invoices/${inv.id}`)} />
      )}
    </>
  );
}
