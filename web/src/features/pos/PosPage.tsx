// Order taking: the menu priced for the dining option, the customisation drawer, the cart with its
// figures, and the actions that create the order on first use. With `?table&order` from the table map
// the table is chosen and the cart adds to that order. Until the cart has an order it shows the labelled
// estimates; once it has one, the order's own priced figures. On a phone the menu comes first and the
// cart is a bar at the bottom, with the total and Pay, that opens over the menu.
import { useMemo, useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate, useSearchParams } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { useCan } from '../../auth/session';
import { ConfirmDialog, Drawer, FormDialog, Modal } from '../../components/Dialogs';
import { Tabs } from '../../components/Tabs';
import { useSubmit } from '../../components/submit';
import { useEvents } from '../../events/useEvents';
import { money } from '../../format';
import { t as translate } from '../../i18n';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { toast } from '../../ui/toast';
import { decimalText, parseDecimal } from '../../decimal';
import { floorKeys, tableList } from '../../shared/floor/api';
import {
  amountDue, orderApi, positive, remainingDue, type Order, type PaymentResult,
} from '../../shared/orders/api';
import { DiscountDialog } from '../../shared/orders/MoneyActions';
import { catalogueApi, productKeys, type ModifierGroup, type Product } from '../../shared/products/api';
import {
  cashAmount, changeFor, estimate, moneyText, posApi, posEvents, posKeys, priceFor, unsentLines,
  type CartLine, type Estimate, type LineModifier,
} from './api';
import { t } from './i18n';
import './pos.css';

type Dining = 'dine_in' | 'takeaway' | 'delivery';
let lineSeq = 0;

const addUnits = (a: string, b: string) => decimalText((parseDecimal(a, 4) ?? 0n) + (parseDecimal(b, 4) ?? 0n), 4);
const lineValue = (unit: string, qty: number) => estimate([{ unit_price: unit, quantity: qty }], 'dine_in').subtotal;
const noCustomer = { name: '', phone: '', pickup: '', address: '' };

export default function PosPage({ page }: PageProps) {
  useEvents(posEvents.topics, posEvents.caches);
  const can = useCan();
  const qc = useQueryClient();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const [dining, setDining] = useState<Dining>('dine_in');
  const [category, setCategory] = useState('');
  const [q, setQ] = useState('');
  const [view, setView] = useState<'grid' | 'list'>('grid');
  const [cart, setCart] = useState<CartLine[]>([]);
  const [tableId, setTableId] = useState(params.get('table') ?? '');
  const [guests, setGuests] = useState(1);
  const [customer, setCustomer] = useState(noCustomer);
  const [note, setNote] = useState('');
  const [bound, setBound] = useState<{ id: string; order_no: string } | null>(
    params.get('order') ? { id: params.get('order')!, order_no: '' } : null);
  const [picking, setPicking] = useState<Product | null>(null);
  const [dialog, setDialog] = useState<'' | 'note' | 'discount' | 'hold' | 'pay'>('');
  const [payFor, setPayFor] = useState<Order | null>(null);
  const [cartOpen, setCartOpen] = useState(false);

  const categories = useQuery({ queryKey: productKeys.categories(), queryFn: catalogueApi.categories });
  const products = useQuery({
    queryKey: [...productKeys.all, 'pos', category, q],
    queryFn: () => catalogueApi.list({ category_id: category || undefined, q: q || undefined, page: 1, per_page: 200 }),
  });
  const tables = useQuery({ queryKey: [...floorKeys.tables(), 'pos'], queryFn: tableList });
  // The cart's order as the server priced it; the actions that answer with it put it in place.
  const boundOrder = useQuery({
    queryKey: posKeys.bound(bound?.id ?? ''),
    queryFn: () => orderApi.get(bound!.id),
    enabled: bound !== null,
  });
  const offered = (tables.data ?? []).filter((tb) => tb.status === 'available' || tb.id === tableId);
  const est = useMemo(() => estimate(cart, dining), [cart, dining]);
  const unsent = useMemo(() => estimate(cart.filter((l) => !l.sent), dining), [cart, dining]);
  const priced = bound ? boundOrder.data : undefined;

  const switchTab = (d: Dining) => {
    setDining(d);
    setTableId('');
  };
  const keep = (o: Order) => qc.setQueryData(posKeys.bound(o.id), o);

  // The kept order, created from the cart's details when there is none yet.
  const ensureOrder = async (): Promise<string> => {
    if (bound) return bound.id;
    if (dining === 'dine_in' && !tableId) throw new Error(t('Please select a table'));
    if (dining !== 'dine_in' && !customer.name.trim()) throw new Error(t('Customer name is required'));
    const o = await posApi.create({
      dining_option: dining,
      guest_count: Math.max(1, guests),
      source: 'walk_in',
      ...(dining === 'dine_in' ? { table_id: tableId } : { customer_name: customer.name.trim() }),
      ...(dining !== 'dine_in' && customer.phone ? { customer_phone: customer.phone } : {}),
      ...(dining === 'takeaway' && customer.pickup ? { pickup_time: new Date(customer.pickup).toISOString() } : {}),
      ...(dining === 'delivery' && customer.address ? { delivery_address: customer.address } : {}),
      ...(note ? { note } : {}),
    });
    keep(o);
    setBound({ id: o.id, order_no: o.order_no });
    return o.id;
  };
  // The cart's unsent lines go onto the order; the answer is the priced order.
  const placeLines = async (id: string): Promise<Order | null> => {
    const lines = cart.filter((l) => !l.sent);
    if (lines.length === 0) return null;
    const o = await posApi.addItems(id, lines);
    keep(o);
    setCart((c) => c.map((l) => (lines.includes(l) ? { ...l, sent: true } : l)));
    return o;
  };
  // A new, empty sale for the same dining option.
  const finish = () => {
    setCart([]);
    setBound(null);
    setNote('');
    setCustomer(noCustomer);
    setTableId('');
    setGuests(1);
    setCartOpen(false);
    if (params.has('order') || params.has('table')) setParams({}, { replace: true });
    void qc.invalidateQueries({ queryKey: ['orders'] });
    void qc.invalidateQueries({ queryKey: floorKeys.tables() });
  };
  const requireCart = () => {
    if (cart.length === 0) throw new Error(t('Cart is empty'));
  };

  const fire = useSubmit(async () => {
    // The cart's order may hold lines the kitchen never had (held, or paid before it was sent): they go
    // with nothing new in the cart.
    if (!(priced && unsentLines(priced) > 0)) requireCart();
    const id = await ensureOrder();
    await placeLines(id);
    await posApi.fire(id);
    toast.success(t('Sent to the kitchen'));
    finish();
  });
  const pay = useSubmit(async () => {
    requireCart();
    const id = await ensureOrder();
    let o = (await placeLines(id)) ?? (await orderApi.get(id));
    // What the kitchen does not have yet goes as the payment is taken, the order's earlier lines too.
    if (can('orders.fire') && unsentLines(o) > 0) o = await posApi.fire(id);
    setPayFor(o);
    setDialog('pay');
  });
  // Paid in full, the sale is over at once, whatever closes the dialog after; part-paid, the cart keeps
  // its order and shows what is still due.
  const paid = (r: PaymentResult) => {
    if (r.payment_status === 'paid') finish();
    else void qc.invalidateQueries({ queryKey: posKeys.bound(r.order_id) });
  };
  const run = (s: { run: () => Promise<boolean> }) => () => void s.run().catch((e: unknown) => toast.error(errorText(e)));

  const addLine = (line: Omit<CartLine, 'key' | 'sent'>) => {
    setCart((c) => [...c, { ...line, key: `l${++lineSeq}`, sent: false }]);
    setPicking(null);
  };
  const changeQty = (key: string, by: number) =>
    setCart((c) => c.map((l) => (l.key === key && !l.sent ? { ...l, quantity: Math.max(1, l.quantity + by) } : l)));

  const menu = (products.data?.data ?? []).filter((p) => p.show_on_pos !== false && !p.discontinued);
  const busy = fire.busy || pay.busy;
  const items = cart.reduce((n, l) => n + l.quantity, 0);
  const total = priced ? priced.total : bound ? null : est.total;
  const payButton = (
    <button type="button" className="btn btn-primary" disabled={!can('payment.collect') || busy} onClick={run(pay)}>
      {t('Pay')}
    </button>
  );

  return (
    <div className="page pos-page" data-testid="pos">
      <div className="page-header">
        <h1>{translate(page.title)}</h1>
        {bound && (
          <span className="muted" data-testid="bound-order" dir="ltr">
            #{bound.order_no || priced?.order_no || bound.id.slice(0, 8)}
          </span>
        )}
      </div>
      <Tabs label={t('Dining option')} active={dining} onChange={switchTab}
        tabs={[{ key: 'dine_in', label: t('Dine In') }, { key: 'takeaway', label: t('Takeaway') }, { key: 'delivery', label: t('Delivery') }]} />
      <div className="pos-layout">
        <section aria-label={t('Menu')}>
          <div className="list-toolbar">
            <input type="search" placeholder={t('Search menu')} value={q} onChange={(e) => setQ(e.target.value)} aria-label={t('Search menu')} />
            <select aria-label={t('Category')} value={category} onChange={(e) => setCategory(e.target.value)}>
              <option value="">{t('All categories')}</option>
              {(categories.data ?? []).map((c) => <option key={c.id} value={c.id}>{c.name}</option>)}
            </select>
            <button type="button" className="btn btn-small" onClick={() => setView(view === 'grid' ? 'list' : 'grid')}>
              {view === 'grid' ? t('List view') : t('Grid view')}
            </button>
          </div>
          <div data-testid="menu" className={`pos-menu ${view}`}>
            {menu.map((p) => (
              <button key={p.id} type="button" className="btn pos-item" data-testid="menu-item"
                disabled={!can('orders.create') || p.out_of_stock || !p.is_available}
                onClick={() => setPicking(p)}>
                <span dir="auto">{p.name}</span>
                <span dir="ltr">{money(priceFor(p, dining))}</span>
              </button>
            ))}
          </div>
        </section>
        <aside id="pos-cart" aria-label={t('Cart')} className={`card pos-cart${cartOpen ? ' open' : ''}`}
          onKeyDown={(e) => e.key === 'Escape' && setCartOpen(false)}>
          {dining === 'dine_in' ? (
            <div className="pos-pair">
              <label className="field">
                <span className="field-label">{t('Table')}</span>
                <select name="table" value={tableId} onChange={(e) => setTableId(e.target.value)} disabled={!!bound}>
                  <option value="">{t('Select a table')}</option>
                  {offered.map((tb) => <option key={tb.id} value={tb.id}>{tb.name} ({tb.capacity})</option>)}
                </select>
              </label>
              <label className="field">
                <span className="field-label">{t('Guests')}</span>
                <input name="guests" type="number" min={1} value={guests}
                  onChange={(e) => setGuests(Math.max(1, Number(e.target.value) || 1))} />
              </label>
            </div>
          ) : (
            <>
              <label className="field">
                <span className="field-label">{t('Customer name')}</span>
                <input name="customer_name" dir="auto" value={customer.name} onChange={(e) => setCustomer({ ...customer, name: e.target.value })} />
              </label>
              <label className="field">
                <span className="field-label">{t('Phone')}</span>
                <input name="customer_phone" dir="ltr" value={customer.phone} onChange={(e) => setCustomer({ ...customer, phone: e.target.value })} />
              </label>
              {dining === 'takeaway' ? (
                <label className="field">
                  <span className="field-label">{t('Pickup time')}</span>
                  <input name="pickup_time" type="datetime-local" value={customer.pickup} onChange={(e) => setCustomer({ ...customer, pickup: e.target.value })} />
                </label>
              ) : (
                <label className="field">
                  <span className="field-label">{t('Delivery address')}</span>
                  <input name="delivery_address" dir="auto" value={customer.address} onChange={(e) => setCustomer({ ...customer, address: e.target.value })} />
                </label>
              )}
            </>
          )}
          <ul data-testid="cart" className="pos-lines">
            {cart.map((l) => (
              <li key={l.key} data-testid="cart-line" className="pos-line">
                <span className="pos-line-name" dir="auto">
                  {l.name}
                  {l.modifiers.length > 0 && <span className="muted small"> · {l.modifiers.map((m) => m.name).join(' · ')}</span>}
                  {l.sent && <span className="muted small"> · {t('sent')}</span>}
                </span>
                <span className="pos-line-qty">
                  <button type="button" className="btn btn-small" aria-label={t('Less')} disabled={l.sent} onClick={() => changeQty(l.key, -1)}>−</button>
                  <span data-testid="qty">{l.quantity}</span>
                  <button type="button" className="btn btn-small" aria-label={t('More of it')} disabled={l.sent} onClick={() => changeQty(l.key, 1)}>+</button>
                </span>
                <span dir="ltr">{money(lineValue(l.unit_price, l.quantity))}</span>
                {!l.sent && (
                  <button type="button" className="btn btn-small" aria-label={t('Remove')}
                    onClick={() => setCart((c) => c.filter((x) => x.key !== l.key))}>×</button>
                )}
              </li>
            ))}
          </ul>
          {cart.length === 0 && <p className="muted">{t('Cart is empty')}</p>}
          {!bound ? <EstimateFigures est={est} dining={dining} />
            : priced ? <OrderFigures order={priced} unsent={cart.some((l) => !l.sent) ? unsent.subtotal : null} />
              : <div className="table-state" data-state="loading"><Spinner /></div>}
          <div className="pos-actions">
            <button type="button" className="btn btn-primary" disabled={!can('orders.fire') || busy} onClick={run(fire)}>{t('Send / Fire')}</button>
            <button type="button" className="btn" disabled={!can('orders.create') || busy}
              onClick={() => (cart.length === 0 ? toast.error(t('Cart is empty')) : setDialog('hold'))}>{t('Hold')}</button>
            <button type="button" className="btn" disabled={!can('discount.apply') || busy} onClick={() => setDialog('discount')}>{t('Discount')}</button>
            <button type="button" className="btn" onClick={() => setDialog('note')}>{t('Add Note')}</button>
            {payButton}
            <button type="button" className="btn" onClick={() => toast.info(t('Split bills are managed at the cashier'))}>{t('Split Bill')}</button>
            <button type="button" className="btn" onClick={() => toast.info(t('More actions'))}>{translate('More')}</button>
          </div>
        </aside>
      </div>
      <div className="pos-cartbar" data-testid="cart-bar">
        <button type="button" className="btn pos-cartbar-toggle" aria-controls="pos-cart" aria-expanded={cartOpen}
          onClick={() => setCartOpen((o) => !o)}>
          <span>{t('Cart')} · {items} {items === 1 ? t('item') : t('items')}</span>
          <strong dir="ltr" data-testid="bar-total">{total === null ? '…' : money(total)}</strong>
        </button>
        {payButton}
      </div>

      {picking && <ItemDrawer product={picking} dining={dining} onClose={() => setPicking(null)} onAdd={addLine} />}
      <FormDialog open={dialog === 'note'} title={t('Add Note')} onClose={() => setDialog('')} onSubmit={() => undefined}>
        <label className="field">
          <span className="field-label">{t('Note')}</span>
          <textarea name="note" dir="auto" value={note} onChange={(e) => setNote(e.target.value)} />
        </label>
      </FormDialog>
      <ConfirmDialog open={dialog === 'hold'} title={t('Hold order')} confirmLabel={t('Hold')}
        message={t('A held order can be resumed later from the cashier screen.')} onClose={() => setDialog('')}
        onConfirm={async () => {
          requireCart();
          const id = await ensureOrder();
          await placeLines(id);
          await posApi.hold(id);
          toast.success(t('Order held'));
          finish();
        }} />
      {dialog === 'discount' && (
        <DiscountDialog open onClose={() => setDialog('')}
          onApply={async (pct, amount) => {
            const id = await ensureOrder();
            await placeLines(id);
            keep(await orderApi.discount(id, { item_id: '', amount, pct, reason: 'POS discount' }));
          }} />
      )}
      {dialog === 'pay' && payFor && (
        <PayDialog order={payFor} onPaid={paid} onClose={() => setDialog('')}
          onCashier={() => { finish(); navigate('/pos/cashier'); }}
          onSplit={() => { finish(); navigate(`/pos/cashier?order=${encodeURIComponent(payFor.id)}&method=split`); }} />
      )}
    </div>
  );
}

// The cart before it has an order: the labelled estimates.
function EstimateFigures({ est, dining }: { est: Estimate; dining: Dining }) {
  return (
    <dl data-testid="estimate" className="pos-figures">
      <dt>{t('Subtotal')}</dt><dd data-testid="est-subtotal">{money(est.subtotal)}</dd>
      {dining !== 'dine_in' && <><dt>{t('Packaging fee')}</dt><dd data-testid="est-packaging">{money(est.packaging)}</dd></>}
      <dt>{t('Tax (est.)')}</dt><dd data-testid="est-tax">{money(est.tax)}</dd>
      <dt><strong>{t('Total (est.)')}</strong></dt><dd data-testid="est-total"><strong>{money(est.total)}</strong></dd>
    </dl>
  );
}

// The cart's order as the server priced it, what it is still owed once part of it is paid, and the value
// of lines not yet placed on it.
function OrderFigures({ order: o, unsent }: { order: Order; unsent: string | null }) {
  const nonZero = (v: string) => (parseDecimal(v, 4) ?? 0n) !== 0n;
  return (
    <dl data-testid="order-figures" className="pos-figures">
      <dt>{t('Subtotal')}</dt><dd data-testid="cart-subtotal">{money(o.subtotal)}</dd>
      {nonZero(o.discount_total) && <><dt>{t('Discount')}</dt><dd data-testid="cart-discount">−{money(o.discount_total)}</dd></>}
      <dt>{t('Service charge')}</dt><dd data-testid="cart-service">{money(o.service_charge)}</dd>
      <dt>{t('Tax')}</dt><dd data-testid="cart-tax">{money(o.tax_total)}</dd>
      {nonZero(o.packaging_fee) && <><dt>{t('Packaging fee')}</dt><dd data-testid="cart-packaging">{money(o.packaging_fee)}</dd></>}
      <dt><strong>{t('Total')}</strong></dt><dd data-testid="cart-total"><strong>{money(o.total)}</strong></dd>
      {nonZero(o.paid_amount) && (
        <>
          <dt>{translate('Paid')}</dt><dd data-testid="cart-paid">{money(o.paid_amount)}</dd>
          <dt><strong>{t('Amount due')}</strong></dt><dd data-testid="cart-due"><strong>{money(amountDue(o))}</strong></dd>
        </>
      )}
      {unsent !== null && <><dt className="muted">{t('Not yet on the order (est.)')}</dt><dd className="muted" data-testid="cart-unsent">{money(unsent)}</dd></>}
    </dl>
  );
}

// The payment of what the priced order still owes. Cash needs the amount tendered; another tender
// takes the due unless the cashier writes another amount. A split goes to the cashier, which takes it
// part by part. A part payment leaves the dialog open on what is still due; a payment in full shows the
// change.
function PayDialog({ order, onPaid, onClose, onCashier, onSplit }: {
  order: Order; onPaid: (r: PaymentResult) => void; onClose: () => void; onCashier: () => void; onSplit: () => void;
}) {
  const [last, setLast] = useState<PaymentResult | null>(null);
  const due = last ? remainingDue({ total: String(last.order_total), paid_amount: String(last.total_paid) }) : amountDue(order);
  const done = last?.payment_status === 'paid' ? last : null;
  const [method, setMethod] = useState('cash');
  const [entry, setEntry] = useState('');
  const cash = method === 'cash';
  const split = method === 'split';
  const choose = (m: string) => {
    setMethod(m);
    setEntry(m === 'cash' || m === 'split' ? '' : moneyText(due));
  };
  const submit = useSubmit(async () => {
    let amount = due;
    if (cash) {
      if (!positive(entry)) throw new Error(t('Enter an amount tendered'));
      amount = cashAmount(due, entry);
    } else if (entry.trim() !== '') {
      if (!positive(entry)) throw new Error(t('Enter an amount'));
      amount = entry;
    }
    const r = await orderApi.pay(order.id, { method, amount, ...(cash ? { amount_tendered: entry } : {}) });
    setLast(r);
    setEntry('');
    onPaid(r);
  });
  return (
    <Modal open title={t('Payment')} onClose={onClose}
      footer={done ? (
        <>
          <button type="button" className="btn" onClick={onClose}>{t('New sale')}</button>
          <button type="button" className="btn btn-primary" onClick={onCashier}>{t('Go to Cashier')}</button>
        </>
      ) : split ? (
        <button type="button" className="btn btn-primary" onClick={onSplit}>{t('Split at the cashier')}</button>
      ) : (
        <button type="button" className="btn btn-primary" disabled={submit.busy || !positive(due)}
          onClick={() => void submit.run().catch((e: unknown) => toast.error(errorText(e)))}>
          {submit.busy ? translate('Working...') : t('Complete Payment')}
        </button>
      )}>
      {done ? (
        <p data-testid="pos-paid">{t('Change')}: <strong data-testid="pos-change">{money(done.change_due)}</strong></p>
      ) : (
        <>
          {last && (
            <p className="muted" data-testid="pos-partial">{t('Partial payment recorded')}</p>
          )}
          <p>{t('Amount due')}: <strong data-testid="pos-due">{money(due)}</strong></p>
          <label className="field">
            <span className="field-label">{t('Method')}</span>
            <select name="method" value={method} onChange={(e) => choose(e.target.value)}>
              <option value="cash">{t('Cash')}</option>
              <option value="card">{t('Card')}</option>
              <option value="mobile">{t('Mobile')}</option>
              <option value="split">{t('Split')}</option>
              <option value="house">{t('House account')}</option>
            </select>
          </label>
          {split ? (
            <p className="muted" data-testid="pos-split">{t('Split bills are managed at the cashier')}</p>
          ) : (
            <>
              <label className="field">
                <span className="field-label">{cash ? t('Amount tendered') : t('Amount')}</span>
                <input name={cash ? 'amount_tendered' : 'amount'} inputMode="decimal" dir="ltr" value={entry}
                  placeholder={cash ? undefined : moneyText(due)} onChange={(e) => setEntry(e.target.value)} />
              </label>
              <div className="row-actions">
                <button type="button" className="btn btn-small" onClick={() => setEntry(moneyText(due))}>{t('Exact')}</button>
                {cash && ['20', '50', '100'].map((v) => (
                  <button key={v} type="button" className="btn btn-small" onClick={() => setEntry(v)}>{money(v)}</button>
                ))}
              </div>
              {cash && positive(entry) && (
                <p className="muted">{t('Change')}: <span data-testid="pos-change-preview">{money(changeFor(due, entry))}</span></p>
              )}
            </>
          )}
        </>
      )}
    </Modal>
  );
}

// The customisation drawer: defaults chosen, single-choice groups toggle, limits kept.
function ItemDrawer({ product, dining, onClose, onAdd }: {
  product: Product; dining: Dining; onClose: () => void; onAdd: (l: Omit<CartLine, 'key' | 'sent'>) => void;
}) {
  const config = useQuery({ queryKey: productKeys.config(product.id), queryFn: () => catalogueApi.configuration(product.id) });
  const groups: ModifierGroup[] = config.data?.modifier_groups ?? [];
  const [chosen, setChosen] = useState<Record<string, string[]> | null>(null);
  const [qty, setQty] = useState(1);
  const [notes, setNotes] = useState('');
  const picks = chosen ?? Object.fromEntries(groups.map((g) => [g.id, (g.options ?? []).filter((o) => o.is_default && !o.out_of_stock).map((o) => o.id)]));
  const toggle = (g: ModifierGroup, optionId: string) => {
    const current = picks[g.id] ?? [];
    const next = g.input_type === 'radio'
      ? (current.includes(optionId) ? [] : [optionId])
      : (current.includes(optionId) ? current.filter((x) => x !== optionId) : [...current, optionId]);
    setChosen({ ...picks, [g.id]: next });
  };
  const incomplete = groups.some((g) => (picks[g.id] ?? []).length < g.min_select);
  const modifiers: LineModifier[] = groups.flatMap((g) => (g.options ?? [])
    .filter((o) => (picks[g.id] ?? []).includes(o.id))
    .map((o) => ({ group_id: g.id, option_id: o.id, name: o.name, price_delta: o.price_delta })));
  const unit = modifiers.reduce((s, m) => addUnits(s, m.price_delta), priceFor(product, dining));
  return (
    <Drawer open title={product.name} onClose={onClose}
      footer={
        <button type="button" className="btn btn-primary" disabled={incomplete || config.isPending}
          title={incomplete ? t('Complete required options to add') : undefined}
          onClick={() => onAdd({ product_id: product.id, name: product.name, unit_price: unit, quantity: qty, modifiers, notes })}>
          {t('Add to Order')} · {money(lineValue(unit, qty))}
        </button>
      }>
      {groups.map((g) => (
        <fieldset key={g.id} style={{ border: 0, padding: 0, marginBlockEnd: 12 }}>
          <legend className="field-label">{g.name}{g.min_select > 0 ? ' *' : ''}</legend>
          <div style={{ display: 'flex', gap: 6, flexWrap: 'wrap' }}>
            {(g.options ?? []).map((o) => {
              const on = (picks[g.id] ?? []).includes(o.id);
              const full = !on && g.max_select > 0 && (picks[g.id] ?? []).length >= g.max_select && g.input_type !== 'radio';
              return (
                <button key={o.id} type="button" className={`btn btn-small${on ? ' btn-primary' : ''}`} aria-pressed={on}
                  disabled={o.out_of_stock || full} onClick={() => toggle(g, o.id)}>
                  {o.name}{Number(o.price_delta) !== 0 ? ` +${money(o.price_delta)}` : ''}
                </button>
              );
            })}
          </div>
        </fieldset>
      ))}
      {incomplete && <p className="field-hint">{t('Complete required options to add')}</p>}
      <div style={{ display: 'flex', gap: 8, alignItems: 'center', marginBlockEnd: 12 }}>
        <button type="button" className="btn btn-small" aria-label={t('Less')} onClick={() => setQty(Math.max(1, qty - 1))}>−</button>
        <span data-testid="drawer-qty">{qty}</span>
        <button type="button" className="btn btn-small" aria-label={t('More of it')} onClick={() => setQty(qty + 1)}>+</button>
      </div>
      <label className="field">
        <span className="field-label">{t('Kitchen notes')}</span>
        <textarea name="notes" dir="auto" value={notes} onChange={(e) => setNotes(e.target.value)} />
      </label>
    </Drawer>
  );
}
