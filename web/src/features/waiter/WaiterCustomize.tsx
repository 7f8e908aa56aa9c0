import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate, useParams, useSearchParams } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { useSubmit } from '../../components/submit';
import { allOf, ViewState } from '../../components/ViewState';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { optionNames } from '../../shared/orders/api';
import { productKeys } from '../../shared/products/api';
import { waiterApi, waiterKeys } from './api';
import { Sheet, requireComplete, useSheet } from './CustomiseSheet';
import { Guarded, WaiterFrame, useTableOrder } from './WaiterFrame';
import { t } from './i18n';

// One product's sheet as a page: adds one line to the table's order, or with `order_item_id` and
// `quantity` in the query changes that line's quantity and notes.
export default function WaiterCustomize({ page }: PageProps) {
  const { id = '', itemId = '' } = useParams();
  const [params] = useSearchParams();
  const productId = params.get('productId') || itemId;
  const lineId = params.get('order_item_id') || params.get('orderItemId') || '';
  const { table, order, orderId } = useTableOrder(id);
  const product = useQuery({ queryKey: productKeys.one(productId), queryFn: () => waiterApi.product(productId) });
  const config = useQuery({ queryKey: productKeys.config(productId), queryFn: () => waiterApi.configuration(productId) });
  const line = lineId ? order.data?.items?.find((i) => i.id === lineId) : undefined;
  const ready = product.isSuccess && config.isSuccess && table.isSuccess && (!lineId || !orderId || order.isSuccess);
  const back = lineId ? `/waiter/table/${encodeURIComponent(id)}/order` : `/waiter/table/${encodeURIComponent(id)}/add-items`;
  return (
    <WaiterFrame title={page.title} back={back}>
      {!ready ? (
        <ViewState query={allOf(product, config, table, order)} loadError={t('Could not load the item')}
          loadingText={t('Loading the item')} />
      ) : !orderId ? (
        <p className="table-state muted" data-testid="no-order">{t('No open order on this table')}</p>
      ) : lineId && !line ? (
        <p className="table-state muted">{t('This line is no longer on the order')}</p>
      ) : (
        <Form key={lineId || productId} tableId={id} orderId={orderId} back={back}
          name={product.data!.name} price={line ? line.unit_price : product.data!.price} productId={productId}
          groups={config.data!.modifier_groups ?? []}
          edit={line ? { id: line.id, quantity: Number(params.get('quantity')) || line.quantity, notes: line.notes ?? '',
            options: optionNames(line.modifiers) } : undefined} />
      )}
    </WaiterFrame>
  );
}

function Form({ tableId, orderId, back, name, price, productId, groups, edit }: {
  tableId: string; orderId: string; back: string; name: string; price: string; productId: string;
  groups: NonNullable<Awaited<ReturnType<typeof waiterApi.configuration>>['modifier_groups']>;
  edit?: { id: string; quantity: number; notes: string; options: string };
}) {
  const navigate = useNavigate();
  const qc = useQueryClient();
  // A line keeps its options (the update takes quantity and notes); its unit price already holds them.
  const sheet = useSheet(edit ? [] : groups, price, edit);
  const save = useSubmit(async () => {
    const v = sheet.value;
    if (edit) {
      await waiterApi.updateItem(orderId, edit.id, v.quantity, v.notes.trim());
      toast.success(t('Item updated'));
    } else {
      requireComplete(v);
      await waiterApi.addItems(orderId, [{ product_id: productId, name, unit_price: v.unit, quantity: v.quantity,
        modifiers: v.modifiers, notes: v.notes.trim() }]);
      toast.success(t('Item added'));
    }
    void qc.invalidateQueries({ queryKey: waiterKeys.order(orderId) });
    void qc.invalidateQueries({ queryKey: waiterKeys.table(tableId) });
    navigate(edit ? back : `/waiter/table/${encodeURIComponent(tableId)}/order`);
  });
  return (
    <>
      <h2 className="sheet-title" dir="auto">{name}</h2>
      <Sheet groups={groups} sheet={sheet} fixed={edit?.options} />
      <Guarded code="orders.edit">
        {(ok, by) => (
          <button type="button" className="btn btn-primary btn-block" disabled={!ok || save.busy} aria-describedby={by}
            onClick={() => void save.run().catch((e: unknown) => toast.error(errorText(e)))}>
            {edit ? t('Update Item') : t('Add to Order')}
          </button>
        )}
      </Guarded>
    </>
  );
}
