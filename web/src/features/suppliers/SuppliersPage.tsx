import { useState } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import type { Column } from '../../components/DataTable';
import { ListPage, usePaging } from '../../components/ListPage';
import { StatusBadge } from '../../components/StatusBadge';
import { money, number } from '../../format';
import type { PageProps } from '../../pages';
import { t as translate } from '../../i18n';
import '../../shared/purchasing/purchasing.css';
import { categoriesOf, supplierKeys, suppliersApi, type Supplier } from './api';
import { t } from './i18n';
import { SupplierDialog } from './SupplierDialog';

// The supplier directory: category filter and search, 25 a page, the new and edit dialog.
export default function SuppliersPage({ page }: PageProps) {
  const navigate = useNavigate();
  const [q, setQ] = useState('');
  const [category, setCategory] = useState('');
  // null: closed; 'new'; or the supplier being edited.
  const [editing, setEditing] = useState<Supplier | 'new' | null>(null);
  const paging = usePaging();
  const filters = { q: q.trim(), category };
  const query = useQuery({
    queryKey: [...supplierKeys.list(), filters, paging.params],
    queryFn: () => suppliersApi.list({ ...filters, ...paging.params }),
    placeholderData: keepPreviousData,
  });
  // The filter offers every category in use, not only those on this page.
  const every = useQuery({ queryKey: supplierKeys.every(), queryFn: () => suppliersApi.every() });
  const categories = categoriesOf(every.data ?? []);

  const columns: Column<Supplier>[] = [
    { key: 'name', header: t('Name'), render: (s) => <span dir="auto">{s.name}</span> },
    { key: 'category', header: t('Category'), render: (s) => <span dir="auto">{s.category ?? '—'}</span> },
    { key: 'contact', header: t('Contact'), render: (s) => <span dir="auto">{s.contact_name ?? '—'}</span> },
    { key: 'phone', header: t('Phone'), render: (s) => <span dir="ltr">{s.phone ?? '—'}</span> },
    { key: 'lead', header: t('Lead days'), align: 'end', render: (s) => number(s.lead_days, 0) },
    { key: 'rating', header: t('Rating'), align: 'end', render: (s) => s.rating ?? '—' },
    { key: 'outstanding', header: t('Outstanding'), align: 'end', render: (s) => money(s.outstanding) },
    { key: 'open', header: t('Open POs'), align: 'end', render: (s) => number(s.open_pos, 0) },
    { key: 'status', header: t('Status'), render: (s) => <StatusBadge status={s.is_active ? 'active' : 'inactive'} /> },
    {
      key: 'actions', header: '', align: 'end', render: (s) => (
        <span className="pur-row-actions">
          <button type="button" className="btn btn-small" onClick={() => setEditing(s)}>{t('Edit')}</button>
          <button type="button" className="btn btn-small" onClick={() => navigate(`/suppliers/${s.id}`)}>
            {t('Profile')}
          </button>
        </span>
      ),
    },
  ];

  return (
    <>
      <ListPage<Supplier> title={translate(page.title)} query={query} paging={paging} loadError={t('Could not load suppliers')}
        emptyText={t('No suppliers found')} columns={columns} rowKey={(s) => s.id}
        actions={<button type="button" className="btn btn-primary" onClick={() => setEditing('new')}>{t('New Supplier')}</button>}
        toolbar={
          <>
            <input type="search" className="pur-search" value={q} dir="auto" placeholder={t('Search suppliers')}
              aria-label={t('Search suppliers')} onChange={(e) => { setQ(e.target.value); paging.reset(); }} />
            <select className="pur-select" value={category} aria-label={t('Category')}
              onChange={(e) => { setCategory(e.target.value); paging.reset(); }}>
              <option value="">{t('All categories')}</option>
              {categories.map((c) => <option key={c} value={c}>{c}</option>)}
            </select>
          </>
        } />
      {editing && (
        <SupplierDialog supplier={editing === 'new' ? null : editing} onClose={() => setEditing(null)} />
      )}
    </>
  );
}
