import type { Column } from '../../components/DataTable';
import { money, number } from '../../format';
import { t } from './i18n';

// The columns of a best-sellers list, the dashboards' and the sales report's.
export function itemColumns<R extends { name: string; quantity: number; revenue: number }>(): Column<R>[] {
  return [
    { key: 'name', header: t('Item'), render: (r) => <span dir="auto">{r.name}</span> },
    { key: 'qty', header: t('Quantity'), align: 'end', render: (r) => number(r.quantity) },
    { key: 'revenue', header: t('Revenue'), align: 'end', render: (r) => money(r.revenue) },
  ];
}
