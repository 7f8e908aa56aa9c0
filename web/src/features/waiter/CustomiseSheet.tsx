// The customisation sheet of a line: its options, quantity and notes, and the price they make.
import { useState } from 'react';
import { money } from '../../format';
import type { ModifierGroup } from '../../shared/products/api';
import {
  chosenLines, clampQty, initialChoices, lineTotal, MAX_QTY, MIN_QTY, missingGroup, shownOptions, toggleChoice,
  unitPrice, type Choices, type LineChoice,
} from './api';
import { t } from './i18n';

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
