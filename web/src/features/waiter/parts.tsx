// What the handheld pages share: the page frame, a control its role may not use, the table with its
// open order, and the customisation sheet.
import { useId, useState, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useCan } from '../../auth/session';
import { ErrorPanel } from '../../components/Panels';
import { WaiterNav, WaiterTopBar, type Back } from '../../components/WaiterTopBar';
import { money } from '../../format';
import type { ModifierGroup } from '../../shared/products/api';
import { Loading } from '../../ui/Spinner';
import {
  chosenLines, clampQty, initialChoices, lineTotal, MAX_QTY, MIN_QTY, missingGroup, shownOptions, toggleChoice,
  unitPrice, waiterApi, waiterKeys, type Choices, type LineChoice,
} from './api';
import { t } from './i18n';
import './waiter.css';

export function WaiterFrame({ title, back, nav, actions, bar, children }: {
  title: string; back: Back; nav?: boolean; actions?: ReactNode; bar?: ReactNode; children: ReactNode;
}) {
  return (
    <div className={`waiter-page${nav ? ' with-nav' : ''}${bar ? ' with-bar' : ''}`}>
      <WaiterTopBar title={title} back={back} actions={actions} />
      <main className="waiter-body">{children}</main>
      {bar && <div className="waiter-bar">{bar}</div>}
      {nav && <WaiterNav />}
    </div>
  );
}

// A control the signed-in role may lack: shown disabled with the reason under it, never a refusal
// after the tap. Every code is needed, or with `any` one of them; `quiet` leaves the reason to one
// note on the page.
export function Guarded({ code, any, quiet, children }: { code: string | string[]; any?: boolean; quiet?: boolean;
  children: (allowed: boolean, describedBy: string | undefined) => ReactNode }) {
  const can = useCan();
  const id = useId();
  const codes = Array.isArray(code) ? code : [code];
  const allowed = any ? codes.some((c) => can(c)) : codes.every((c) => can(c));
  if (allowed) return <>{children(true, undefined)}</>;
  return (
    <span className="guarded">
      {children(false, quiet ? undefined : id)}
      {!quiet && <span id={id} className="guard-reason">{t('Your role does not allow this')}</span>}
    </span>
  );
}

// What is loading, or why it could not be loaded (with Retry).
export function LoadState({ error, message, loading, onRetry }: {
  error: boolean; message: string; loading: string; onRetry: () => void;
}) {
  if (error) return <div data-state="error"><ErrorPanel message={message} onRetry={onRetry} /></div>;
  return <Loading text={loading} />;
}

// The table, and its current order once the table names one.
export function useTableOrder(tableId: string, withOrder = true) {
  const table = useQuery({ queryKey: waiterKeys.table(tableId), queryFn: () => waiterApi.table(tableId) });
  const orderId = table.data?.current_order?.id ?? '';
  const order = useQuery({
    queryKey: waiterKeys.order(orderId),
    queryFn: () => waiterApi.order(orderId),
    enabled: withOrder && orderId !== '',
  });
  return { table, order, orderId };
}

export interface SheetValue {
  quantity: number;
  max: number;
  notes: string;
  modifiers: LineChoice[];
  unit: string;
  missing: ModifierGroup | null;
}

// The customisation sheet: options (defaults chosen, out-of-stock hidden), quantity 1–50, notes and the
// price. With `fixed` the options are the line's own and only quantity and notes change.
export function useSheet(groups: readonly ModifierGroup[], base: string, start?: { quantity: number; notes: string }) {
  const [choices, setChoices] = useState<Choices | null>(null);
  // A line already above the sheet's limit keeps its quantity as the limit.
  const max = Math.max(MAX_QTY, start?.quantity ?? 0);
  const [quantity, setQuantity] = useState(start ? clampQty(start.quantity, max) : 1);
  const [notes, setNotes] = useState(start?.notes ?? '');
  const picks = choices ?? initialChoices(groups);
  const modifiers = chosenLines(groups, picks);
  const value: SheetValue = { quantity, max, notes, modifiers, unit: unitPrice(base, modifiers), missing: missingGroup(groups, picks) };
  const toggle = (g: ModifierGroup, optionId: string) => setChoices(toggleChoice(g, picks, optionId));
  return { value, picks, toggle, setQuantity: (q: number) => setQuantity(clampQty(q, max)), setNotes };
}

export function Sheet({ groups, sheet, fixed }: {
  groups: readonly ModifierGroup[]; sheet: ReturnType<typeof useSheet>; fixed?: string;
}) {
  const { value, picks, toggle, setQuantity, setNotes } = sheet;
  return (
    <div className="sheet">
      {fixed !== undefined ? (
        fixed && <p className="muted" data-testid="line-options" dir="auto">{fixed}</p>
      ) : groups.map((g) => (
        <fieldset key={g.id} className="sheet-group">
          <legend>
            <span dir="auto">{g.name}</span>
            {(g.required || g.min_select > 0) && <span className="muted small"> · {t('Required')}</span>}
          </legend>
          <div className="sheet-options">
            {shownOptions(g).map((o) => {
              const on = (picks[g.id] ?? []).includes(o.id);
              return (
                <button key={o.id} type="button" className={`option${on ? ' on' : ''}`} aria-pressed={on}
                  onClick={() => toggle(g, o.id)}>
                  <span dir="auto">{o.name}</span>
                  {Number(o.price_delta) !== 0 && <span className="muted" dir="ltr">+{money(o.price_delta)}</span>}
                </button>
              );
            })}
          </div>
        </fieldset>
      ))}
      <div className="stepper" role="group" aria-label={t('Quantity')}>
        <button type="button" className="btn" aria-label={t('Decrease quantity')} disabled={value.quantity <= MIN_QTY}
          onClick={() => setQuantity(value.quantity - 1)}>−</button>
        <span data-testid="sheet-qty" aria-live="polite">{value.quantity}</span>
        <button type="button" className="btn" aria-label={t('Increase quantity')} disabled={value.quantity >= value.max}
          onClick={() => setQuantity(value.quantity + 1)}>+</button>
      </div>
      <label className="field">
        <span className="field-label">{t('Notes')}</span>
        <textarea name="notes" dir="auto" rows={2} value={value.notes} onChange={(e) => setNotes(e.target.value)} />
      </label>
      <p className="sheet-total">
        {t('Line total')}: <strong data-testid="sheet-total" dir="ltr">{money(lineTotal(value.unit, value.quantity))}</strong>
      </p>
    </div>
  );
}

// The page-side check of the sheet: a required group short of its minimum stops the action.
export function requireComplete(v: SheetValue): void {
  if (v.missing) throw new Error(`${t('Please complete required selections: ')}${v.missing.name}`);
}
