import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { DataTable, type Column } from '../../components/DataTable';
import { ErrorPanel } from '../../components/Panels';
import { Tabs, TabPanel, useTabs, type TabDef } from '../../components/Tabs';
import { ListView } from '../../components/ListPage';
import { StatusBadge } from '../../components/StatusBadge';
import { Spinner } from '../../ui/Spinner';
import { useEvents } from '../../events/useEvents';
import { dateOnly, dateTime, money, number } from '../../format';
import type { PageProps } from '../../pages';
import { t as translate } from '../../i18n';
import { AgingTable } from '../../shared/purchasing/AgingTable';
import {
  purchaseEvents, purchaseKeys, purchasingApi, type PurchaseOrder, type StatementRow, type SupplierInvoice, type SupplierPayment,
} from '../../shared/purchasing/api';
import { invoiceColumns, paymentColumns } from '../../shared/purchasing/columns';
import { Detail, DetailHead } from '../../shared/purchasing/detail';
import { ViewState } from '../../components/ViewState';
import '../../shared/purchasing/purchasing.css';
import { supplierKeys, suppliersApi } from './api';
import { t } from './i18n';
import { SupplierDialog } from './SupplierDialog';

type ProfileTab = 'orders' | 'invoices' | 'statement' | 'aging' | 'payments';

function InvoicesTab({ supplierId }: { supplierId: string }) {
  const navigate = useNavigate();
  const query = useQuery({
    queryKey: [...purchaseKeys.invoices(), 'list', { supplier_id: supplierId, per_page: 50 }],
    queryFn: () => purchasingApi.invoices({ supplier_id: supplierId, per_page: 50 }),
  });
  return <ListView<SupplierInvoice> query={query} loadError={t('Could not load invoices')} emptyText={t('No invoices yet')}
    columns={invoiceColumns()} rowKey={(i) => i.id} onRowClick={(i) => navigate(`/purchases/invoices/${i.id}`)} />;
}

const kindLabels: Record<string, Parameters<typeof t>[0]> = {
  invoice_posted: 'Invoice posted', invoice_amendment: 'Amendment', credit_note: 'Credit note', payment: 'Payment',
  allocation: 'Allocation', writeoff: 'Write-off', return: 'Return',
};
const referenceLabels: Record<string, Parameters<typeof t>[0]> = {
  supplier_invoice: 'Supplier invoice', supplier_payment: 'Supplier payment', purchase_return: 'Purchase return',
};

// The supplier's ledger rows in ledger order, with the balance after each and the closing balance.
function StatementTab({ supplierId }: { supplierId: string }) {
  const query = useQuery({ queryKey: purchaseKeys.statement(supplierId), queryFn: () => purchasingApi.statement(supplierId) });
  if (query.isPending) return <div className="table-state"><Spinner /></div>;
  if (query.isError) return <ErrorPanel message={t('Could not load the statement')} onRetry={() => void query.refetch()} />;
  const label = (labels: Record<string, Parameters<typeof t>[0]>, key: string) => {
    const known = labels[key];
    return known ? t(known) : key || '—';
  };
  const columns: Column<StatementRow & { n: number }>[] = [
    { key: 'date', header: t('Date'), render: (r) => dateTime(r.date) },
    { key: 'kind', header: t('Type'), render: (r) => label(kindLabels, r.kind) },
    { key: 'reference', header: t('Reference'), render: (r) => label(referenceLabels, r.reference) },
    { key: 'amount', header: t('Amount'), align: 'end', render: (r) => money(r.amount) },
    { key: 'running', header: t('Running balance'), align: 'end', render: (r) => money(r.running) },
  ];
  return (
    <div data-testid="statement">
      <DataTable columns={columns} rows={query.data.rows.map((r, n) => ({ ...r, n }))} rowKey={(r) => String(r.n)}
        emptyText={t('No ledger entries')} />
      <dl className="pur-totals">
        <dt className="pur-grand">{t('Closing balance')}</dt>
        <dd className="pur-grand" data-testid="statement-closing">{money(query.data.closing)}</dd>
      </dl>
    </div>
  );
}

function AgingTab({ supplierId }: { supplierId: string }) {
  const query = useQuery({ queryKey: purchaseKeys.aging(supplierId), queryFn: () => purchasingApi.aging(supplierId) });
  if (query.isPending) return <div className="table-state"><Spinner /></div>;
  if (query.isError) return <ErrorPanel message={t('Could not load the aging')} onRetry={() => void query.refetch()} />;
  return <AgingTable rows={query.data} withTotals={false} />;
}

function PaymentsTab({ supplierId }: { supplierId: string }) {
  const query = useQuery({
    queryKey: [...purchaseKeys.payments(), 'list', { supplier_id: supplierId, per_page: 50 }],
    queryFn: () => purchasingApi.payments({ supplier_id: supplierId, per_page: 50 }),
  });
  return <ListView<SupplierPayment> query={query} loadError={t('Could not load payments')} emptyText={t('No payments yet')}
    columns={paymentColumns()} rowKey={(p) => p.id} />;
}

// One supplier: details with its figures, Edit as on the list, and tabs of its orders, invoices,
// statement, aging and payments, each loaded when first opened.
export default function SupplierProfile({ page }: PageProps) {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const [editing, setEditing] = useState(false);
  useEvents(purchaseEvents.topics, [...purchaseEvents.caches, ...supplierKeys.all]);
  const query = useQuery({ queryKey: supplierKeys.one(id), queryFn: () => suppliersApi.get(id) });
  const orders = useQuery({
    queryKey: [...purchaseKeys.list(), { supplier_id: id, per_page: 50 }],
    queryFn: () => purchasingApi.list({ supplier_id: id, per_page: 50 }),
  });
  const tab = useTabs<ProfileTab>('orders');
  const tabs: TabDef<ProfileTab>[] = [
    { key: 'orders', label: t('Purchase Orders') },
    { key: 'invoices', label: t('Invoices') },
    { key: 'statement', label: t('Statement') },
    { key: 'aging', label: t('Aging') },
    { key: 'payments', label: t('Payments') },
  ];

  if (query.isPending || query.isError) {
    return <ViewState query={query} title={translate(page.title)} loadError={t('Could not load the supplier')} />;
  }
  const s = query.data;
  const columns: Column<PurchaseOrder>[] = [
    { key: 'number', header: t('PO Number'), render: (o) => <Link to={`/purchases/${o.id}`}>{o.po_number}</Link> },
    { key: 'status', header: t('Status'), render: (o) => <StatusBadge status={o.status} /> },
    { key: 'date', header: t('Order date'), render: (o) => dateOnly(o.order_date) },
    { key: 'expected', header: t('Expected'), render: (o) => dateOnly(o.expected_date) },
    { key: 'total', header: t('Total'), align: 'end', render: (o) => money(o.total) },
  ];
  return (
    <div className="page">
      <DetailHead back="/suppliers" backText={t('Back to Suppliers')} title={s.name} subtitle={translate(page.title)}>
        <StatusBadge status={s.is_active ? 'active' : 'inactive'} />
        <button type="button" className="btn" onClick={() => setEditing(true)}>{t('Edit')}</button>
      </DetailHead>
      <div className="pur-kpis">
        <div className="card kpi"><div className="kpi-label">{t('Outstanding')}</div><div className="kpi-value" data-testid="outstanding">{money(s.outstanding)}</div></div>
        <div className="card kpi"><div className="kpi-label">{t('Total purchases')}</div><div className="kpi-value" data-testid="total-purchases">{money(s.total_purchases)}</div></div>
        <div className="card kpi"><div className="kpi-label">{t('Last purchase')}</div><div className="kpi-value">{dateOnly(s.last_purchase_at)}</div></div>
        <div className="card kpi"><div className="kpi-label">{t('Open POs')}</div><div className="kpi-value" data-testid="open-pos">{number(s.open_pos, 0)}</div></div>
      </div>
      <section className="card">
        <div className="card-head"><h2>{t('Details')}</h2></div>
        <dl className="pur-details" data-testid="supplier-details">
          <Detail label={t('Category')}>{s.category}</Detail>
          <Detail label={t('Contact')}>{s.contact_name}</Detail>
          <Detail label={t('E-mail')} dir="ltr">{s.email}</Detail>
          <Detail label={t('Phone')} dir="ltr">{s.phone}</Detail>
          <Detail label={t('Address')} testId="supplier-address">{s.address}</Detail>
          <Detail label={t('Lead days')}>{number(s.lead_days, 0)}</Detail>
          <Detail label={t('Rating')}>{s.rating}</Detail>
          <Detail label={t('Notes')}>{s.notes}</Detail>
        </dl>
      </section>
      <Tabs tabs={tabs} active={tab.active} onChange={tab.open} label={t('Supplier records')} />
      <TabPanel shown={tab.active === 'orders'} mounted={tab.opened('orders')}>
        <ListView<PurchaseOrder> query={orders} loadError={t('Could not load purchase orders')}
          emptyText={t('No purchase orders yet')} columns={columns} rowKey={(o) => o.id}
          onRowClick={(o) => navigate(`/purchases/${o.id}`)} />
      </TabPanel>
      <TabPanel shown={tab.active === 'invoices'} mounted={tab.opened('invoices')}>
        <InvoicesTab supplierId={id} />
      </TabPanel>
      <TabPanel shown={tab.active === 'statement'} mounted={tab.opened('statement')}>
        <StatementTab supplierId={id} />
      </TabPanel>
      <TabPanel shown={tab.active === 'aging'} mounted={tab.opened('aging')}>
        <AgingTab supplierId={id} />
      </TabPanel>
      <TabPanel shown={tab.active === 'payments'} mounted={tab.opened('payments')}>
        <PaymentsTab supplierId={id} />
      </TabPanel>
      {editing && <SupplierDialog supplier={s} onClose={() => setEditing(false)} />}
    </div>
  );
}
