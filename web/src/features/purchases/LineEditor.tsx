// Pieces the purchasing pages share: the supplier picker and the parts of a line editor.
import { useQuery } from '@tanstack/react-query';
import { money } from '../../format';
import { purchaseKeys, purchasesApi, type IngredientChoice } from './api';
import { t } from './i18n';

// Every supplier (page after page), as a form's picker or a list's filter.
export function SupplierSelect({ value, onChange, emptyLabel, name, className }: {
  value: string;
  onChange: (id: string) => void;
  emptyLabel: string;
  name?: string;
  className?: string;
}) {
  const suppliers = useQuery({ queryKey: purchaseKeys.suppliers(), queryFn: () => purchasesApi.supplierChoices() });
  return (
    <select name={name} className={className} aria-label={name ? undefined : t('Supplier')} value={value}
      disabled={suppliers.isPending} onChange={(e) => onChange(e.target.value)}>
      <option value="">{emptyLabel}</option>
      {(suppliers.data ?? []).map((s) => <option key={s.id} value={s.id}>{s.name}</option>)}
    </select>
  );
}

// A typed cell of a line editor, labelled for screen readers and tests.
export function LineInput({ label, value, onChange, decimal }: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  decimal?: boolean;
}) {
  return (
    <td>
      <input aria-label={label} inputMode={decimal ? 'decimal' : undefined} dir={decimal ? 'ltr' : 'auto'} value={value}
        onChange={(e) => onChange(e.target.value)} />
    </td>
  );
}

// A line editor's last cell: removes the line, unless it is the only one.
export function RemoveLine({ onRemove, only }: { onRemove: () => void; only: boolean }) {
  return (
    <td>
      <button type="button" className="btn btn-small" aria-label={t('Remove line')} disabled={only} onClick={onRemove}>×</button>
    </td>
  );
}

// The head of a line editor: its title and the button that adds an empty line.
export function LinesHead({ onAdd }: { onAdd: () => void }) {
  return (
    <div className="card-head">
      <h2>{t('Lines')}</h2>
      <button type="button" className="btn btn-small" onClick={onAdd}>{t('Add line')}</button>
    </div>
  );
}

// A line's ingredient, picked from the stock's ingredients.
export function IngredientCell({ value, ingredients, emptyLabel, disabled, onChange }: {
  value: string;
  ingredients: IngredientChoice[];
  emptyLabel: string;
  disabled: boolean;
  onChange: (id: string) => void;
}) {
  return (
    <td>
      <select aria-label={t('Ingredient')} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
        <option value="">{emptyLabel}</option>
        {ingredients.map((ing) => <option key={ing.id} value={ing.id}>{ing.name}</option>)}
      </select>
    </td>
  );
}

// A line's total, as the form estimates it.
export function LineTotal({ value }: { value: unknown }) {
  return <td className="pur-num" style={{ textAlign: 'end' }}>{money(value)}</td>;
}

// A line editor's estimate: subtotal, tax and the total the server will compute.
export function EstimateTotals({ estimate, totalLabel, testId }: {
  estimate: { subtotal: unknown; tax: unknown; total: unknown };
  totalLabel: string;
  testId: string;
}) {
  return (
    <dl className="pur-totals">
      <dt>{t('Subtotal')}</dt><dd>{money(estimate.subtotal)}</dd>
      <dt>{t('Tax')}</dt><dd>{money(estimate.tax)}</dd>
      <dt className="pur-grand">{totalLabel}</dt><dd className="pur-grand" data-testid={testId}>{money(estimate.total)}</dd>
    </dl>
  );
}
