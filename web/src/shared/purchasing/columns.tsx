// The columns that the invoice and payment lists share with the supplier profile and the invoice view.
import { Link } from 'react-router-dom';
import type { Column } from '../../components/DataTable';
import { StatusBadge } from '../../components/StatusBadge';
import { dateOnly, dateTime, money } from '../../format';
import { paymentMethodLabel } from '../../i18n/labels';
import type { SupplierInvoice, SupplierPayment } from './api';
import { t } from './i18n';

// The invoice's number (a link to it), then `more`, then its status, dates and figures.
export function invoiceColumns(more: Column<SupplierInvoice>[] = []): Column<SupplierInvoice>[] {
  return [
    { key: 'number', header: t('Invoice no.'), render: (i) => <Link to={`/purchases/invoices/${i.id}`} dir="ltr">{i.internal_no}</Link> },
    ...more,
    { key: 'status', header: t('Status'), render: (i) => <StatusBadge status={i.status} /> },
    { key: 'issued', header: t('Issue date'), render: (i) => dateOnly(i.issue_date) },
    { key: 'due', header: t('Due date'), render: (i) => dateOnly(i.due_date) },
    { key: 'total', header: t('Total'), align: 'end', render: (i) => money(i.total) },
    { key: 'remaining', header: t('Remaining'), align: 'end', render: (i) => money(i.remaining) },
  ];
}

// When, `more`, then how and how much.
export function paymentColumns(more: Column<SupplierPayment>[] = []): Column<SupplierPayment>[] {
  return [
    { key: 'paid', header: t('Paid at'), render: (p) => dateTime(p.paid_at) },
    ...more,
    { key: 'method', header: t('Method'), render: (p) => paymentMethodLabel(p.method) },
    { key: 'reference', header: t('Reference'), render: (p) => <span dir="auto">{p.reference ?? '—'}</span> },
    { key: 'amount', header: t('Amount'), align: 'end', render: (p) => money(p.amount) },
    { key: 'unapplied', header: t('Unapplied'), align: 'end', render: (p) => money(p.unapplied) },
  ];
}
