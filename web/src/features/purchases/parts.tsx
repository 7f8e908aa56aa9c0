// Pieces the purchasing and supplier pages share: the head of a detail page and its labelled values,
// the states of a page that waits for one record, the supplier picker and the parts of a line editor.
import type { ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Link } from 'react-router-dom';
import { ErrorPanel } from '../../components/Panels';
import { money } from '../../format';
import { Spinner } from '../../ui/Spinner';
import { purchaseKeys, purchasesApi, type IngredientChoice } from './api';
import { t } from './i18n';

export function DetailHead({ back, backText, title, titleDir = 'auto', subtitle, titleTestId, children }: {
  back: string;
  backText: string;
  title: string;
  titleDir?: 'auto' | 'ltr';
  subtitle?: string;
  titleTestId?: string;
  children?: ReactNode;
}) {
  return (
    <div className="page-header">
      <div>
        <Link to={back} className="muted small" dir="auto">{backText}</Link>
        <h1 dir={titleDir} data-testid={titleTestId}>{title}</h1>
        {subtitle && <span className="muted">{subtitle}</span>}
      </div>
      {children && <div className="page-actions pur-head-actions">{children}</div>}
    </div>
  );
}

// While the record loads, and when it could not be loaded (with Retry).
export function PageLoading() {
  return <div className="page"><div className="table-state"><Spinner /></div></div>;
}

export function PageFailed({ title, message, onRetry }: { title: string; message: string; onRetry: () => void }) {
  return (
    <div className="page">
      <div className="page-header"><h1>{title}</h1></div>
      <ErrorPanel message={message} onRetry={onRetry} />
    </div>
  );
}

// One labelled value of a detail page; an empty one shows "—".
export function Detail({ label, children, dir = 'auto', testId }: {
  label: string;
  children: ReactNode;
  dir?: 'auto' | 'ltr';
  testId?: string;
}) {
  return (
    <div className="pur-detail">
      <dt>{label}</dt>
      <dd dir={dir} data-testid={testId}>{children === null || children === undefined || children === '' ? '—' : children}</dd>
    </div>
  );
}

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
