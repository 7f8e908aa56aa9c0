import { useEffect, useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate, useParams } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { Drawer } from '../../components/Dialogs';
import { useSubmit } from '../../components/submit';
import { money } from '../../format';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { productKeys, type Product } from '../../shared/products/api';
import { ViewState } from '../../components/ViewState';
import { cartSummary, lineTotal, mergeLine, waiterApi, waiterKeys, type CartLine } from './api';
import { Sheet, requireComplete, useSheet } from './CustomiseSheet';
import { Guarded, WaiterFrame } from './WaiterFrame';
import { t } from './i18n';

const usable = (p: Product) => p.is_available && !p.out_of_stock && !p.discontinued;

// The table's cart outlives leaving the page (back, a look at the order) until it is placed; it stays
// in this tab only.
function useStoredCart(tableId: string) {
  const key = `mrv.waiter.cart.${tableId}`;
  const [cart, setCart] = useState<CartLine[]>(() => {
    try {
      const stored: unknown = JSON.parse(sessionStorage.getItem(key) ?? '[]');
      return Array.isArray(stored) ? (stored as CartLine[]) : [];
    } catch {
      return [];
    }
  });
  useEffect(() => {
    if (cart.length > 0) sessionStorage.setItem(key, JSON.stringify(cart));
    else sessionStorage.removeItem(key);
  }, [key, cart]);
  // Placed: dropped at once, since the page leaves before an effect would run.
  const clear = () => {
    sessionStorage.removeItem(key);
    setCart([]);
  };
  return [cart, setCart, clear] as const;
}

// The menu with search and category chips; each item opens its sheet, and the lines gather in a cart
// that "View / Checkout" places on the table's order (opened with one guest when there is none).
export default function WaiterAddItems({ page }: PageProps) {
  const id = useParams().id ?? '';
  const navigate = useNavigate();
  const qc = useQueryClient();
  const [q, setQ] = useState('');
  const [category, setCategory] = useState('');
  const [cart, setCart, clearCart] = useStoredCart(id);
  const [picking, setPicking] = useState<Product | null>(null);
  const categories = useQuery({ queryKey: productKeys.categories(), queryFn: waiterApi.categories });
  const menu = useQuery({ queryKey: waiterKeys.menu(), queryFn: waiterApi.menu });
  const needle = q.trim().toLocaleLowerCase();
  const shown = (menu.data ?? []).filter((p) => usable(p) && (!category || p.category_id === category) &&
    (!needle || p.name.toLocaleLowerCase().includes(needle)));
  const summary = cartSummary(cart);
  const base = `/waiter/table/${encodeURIComponent(id)}`;

  const checkout = useSubmit(async () => {
    if (cart.length === 0) throw new Error(t('Cart is empty'));
    const table = await waiterApi.table(id);
    const orderId = table.current_order?.id ?? (await waiterApi.open(id, 1)).id;
    await waiterApi.addItems(orderId, cart);
    clearCart();
    void qc.invalidateQueries({ queryKey: ['tables'] });
    void qc.invalidateQueries({ queryKey: waiterKeys.table(id) });
    void qc.invalidateQueries({ queryKey: waiterKeys.order(orderId) });
    navigate(`${base}/order`);
  });

  return (
    <WaiterFrame title={page.title} back={base}
      bar={
        <Guarded code="orders.edit">
          {(ok, by) => (
            <button type="button" className="btn btn-primary btn-block" data-testid="checkout"
              disabled={!ok || checkout.busy || cart.length === 0} aria-describedby={by}
              onClick={() => void checkout.run().catch((e: unknown) => toast.error(errorText(e)))}>
              <span>{t('View / Checkout')}</span>
              <span data-testid="cart-summary">{summary.count} · <span dir="ltr">{money(summary.total)}</span></span>
            </button>
          )}
        </Guarded>
      }>
      <input type="search" className="w-search" placeholder={t('Search menu')} aria-label={t('Search menu')}
        value={q} onChange={(e) => setQ(e.target.value)} />
      <div className="w-chips" role="group" aria-label={t('Categories')}>
        {[{ id: '', name: '' }, ...(categories.data ?? [])].map((c) => (
          <button key={c.id || '*'} type="button" className={`w-chip${category === c.id ? ' on' : ''}`}
            aria-pressed={category === c.id} onClick={() => setCategory(c.id)}>
            {c.id ? <span dir="auto">{c.name}</span> : t('All')}
          </button>
        ))}
      </div>
      {!menu.isSuccess ? (
        <ViewState query={menu} loadError={t('Could not load the menu')} loadingText={t('Loading the menu')} />
      ) : shown.length === 0 ? (
        <div className="table-state muted" data-state="empty">{t('No items found')}</div>
      ) : (
        <ul className="menu-list" data-state="rows">
          {shown.map((p) => {
            const inCart = cart.filter((l) => l.product_id === p.id).reduce((n, l) => n + l.quantity, 0);
            return (
              <li key={p.id}>
                <button type="button" className="menu-row" data-testid="menu-item" onClick={() => setPicking(p)}>
                  <span dir="auto">{p.name}</span>
                  {inCart > 0 && <span className="badge tone-blue" data-testid="in-cart">{inCart}</span>}
                  <span dir="ltr">{money(p.price)}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {cart.length > 0 && (
        <section className="w-card" aria-label={t('Cart')}>
          <ul className="cart-lines" data-testid="cart">
            {cart.map((l, i) => (
              <li key={i} data-testid="cart-line">
                <span className="grow" dir="auto">
                  {l.quantity} × {l.name}
                  {l.modifiers.length > 0 && <span className="muted small"> · {l.modifiers.map((m) => m.name).join(' · ')}</span>}
                  {l.notes && <span className="muted small"> · {l.notes}</span>}
                </span>
                <span dir="ltr">{money(lineTotal(l.unit_price, l.quantity))}</span>
                <button type="button" className="icon-button" aria-label={t('Remove')}
                  onClick={() => setCart((c) => c.filter((_, k) => k !== i))}>×</button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {picking && (
        <ItemSheet product={picking} onClose={() => setPicking(null)}
          onAdd={(line) => { setCart((c) => mergeLine(c, line)); setPicking(null); }} />
      )}
    </WaiterFrame>
  );
}

function ItemSheet({ product, onClose, onAdd }: { product: Product; onClose: () => void; onAdd: (l: CartLine) => void }) {
  const config = useQuery({ queryKey: productKeys.config(product.id), queryFn: () => waiterApi.configuration(product.id) });
  const groups = config.data?.modifier_groups ?? [];
  const sheet = useSheet(groups, product.price);
  const add = () => {
    try {
      requireComplete(sheet.value);
    } catch (e) {
      toast.error(errorText(e));
      return;
    }
    const v = sheet.value;
    onAdd({ product_id: product.id, name: product.name, unit_price: v.unit, quantity: v.quantity, modifiers: v.modifiers, notes: v.notes.trim() });
  };
  return (
    <Drawer open title={product.name} onClose={onClose} width={420} className="w-sheet"
      footer={
        <button type="button" className="btn btn-primary btn-block" disabled={!config.isSuccess} onClick={add}>
          {t('Add to Order')}
        </button>
      }>
      {config.isSuccess ? <Sheet groups={groups} sheet={sheet} />
        : <ViewState query={config} loadError={t('Could not load the item')} loadingText={t('Loading the item')} />}
    </Drawer>
  );
}
