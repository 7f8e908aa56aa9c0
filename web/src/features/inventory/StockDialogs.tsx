import { useState, type ReactNode } from 'react';
import { useQueryClient, type UseQueryResult } from '@tanstack/react-query';
import { newIdempotencyKey, timeKey } from '../../api/keys';
import { FormDialog } from '../../components/Dialogs';
import { Field } from '../../components/Panels';
import { number } from '../../format';
import { wasteReasonLabel } from '../../i18n/records';
import { Spinner } from '../../ui/Spinner';
import { toast } from '../../ui/toast';
import {
  ingredientOptions, refreshStock, stockApi, type IngredientOption, type LocationRow, type OverviewRow, type StockOverview,
} from './api';
import {
  adjustBody, countBody, lineKey, receiveBody, sheetAt, variance, wasteBody, WASTE_REASONS, type ReceiveLineForm,
} from './forms';
import { t } from './i18n';

// What a stock dialog picks from: the overview's rows (its ingredients) and its locations.
export interface StockSource {
  state: 'loading' | 'error' | 'ready';
  rows: OverviewRow[];
  locations: LocationRow[];
  retry: () => void;
}

// A failed overview, or one whose locations could not be read, offers nothing to pick.
export function stockSource(query: UseQueryResult<StockOverview>): StockSource {
  const retry = () => void query.refetch();
  if (query.isPending) return { state: 'loading', rows: [], locations: [], retry };
  if (query.isError || !query.data.locations) return { state: 'error', rows: [], locations: [], retry };
  return { state: 'ready', rows: query.data.rows, locations: query.data.locations, retry };
}

// Instead of the lines when there is nothing to pick from: why, and Retry.
function SourceState({ source, children }: { source: StockSource; children: ReactNode }) {
  if (source.state === 'loading') return <div className="table-state"><Spinner /></div>;
  if (source.state === 'error') {
    return (
      <div className="panel panel-error" role="alert" data-testid="source-error">
        <p>{t('Could not load ingredients and locations')}</p>
        <button type="button" className="btn" onClick={source.retry}>{t('Retry')}</button>
      </div>
    );
  }
  return <>{children}</>;
}

function IngredientSelect({ options, value, onChange, label }: {
  options: IngredientOption[]; value: string; onChange: (v: string) => void; label?: string;
}) {
  return (
    <select aria-label={label ?? t('Ingredient')} value={value} onChange={(e) => onChange(e.target.value)}>
      <option value="">{t('Choose an ingredient…')}</option>
      {options.map((o) => <option key={o.id} value={o.id}>{o.name} ({o.unit})</option>)}
    </select>
  );
}

export function LocationSelect({ locations, value, onChange, label }: {
  locations: LocationRow[]; value: string; onChange: (v: string) => void; label?: string;
}) {
  return (
    <select aria-label={label ?? t('Location')} value={value} onChange={(e) => onChange(e.target.value)}>
      <option value="">{t('Choose a location…')}</option>
      {locations.map((l) => <option key={l.id} value={l.id}>{l.name}</option>)}
    </select>
  );
}

// The location where the ingredient is held, as a first guess.
function heldAt(rows: OverviewRow[], ingredientId: string): string {
  return rows.find((r) => r.id === ingredientId && r.location_id)?.location_id ?? '';
}

// The ingredient (fixed on its own page) and the location; choosing an ingredient proposes where it is held.
function IngredientAtLocation({ source, fixed, value, onChange }: {
  source: StockSource; fixed?: IngredientOption;
  value: { ingredient_id: string; location_id: string };
  onChange: (patch: { ingredient_id?: string; location_id?: string }) => void;
}) {
  return (
    <>
      <Field label={t('Ingredient')}>
        {fixed ? <span dir="auto">{fixed.name}</span> : (
          <IngredientSelect options={ingredientOptions(source.rows)} value={value.ingredient_id}
            onChange={(id) => onChange({ ingredient_id: id, location_id: value.location_id || heldAt(source.rows, id) })} />
        )}
      </Field>
      <Field label={t('Location')}>
        <LocationSelect locations={source.locations} value={value.location_id} onChange={(v) => onChange({ location_id: v })} />
      </Field>
    </>
  );
}

interface DialogProps {
  open: boolean;
  onClose: () => void;
  source: StockSource;
  // The ingredient page's own ingredient: no picker then.
  fixed?: IngredientOption;
}

const emptyLine = (fixed?: IngredientOption): ReceiveLineForm => ({
  key: lineKey(), ingredient_id: fixed?.id ?? '', quantity: '', unit_cost: fixed?.avg_cost ?? '', expires_at: '',
});

export function ReceiveDialog(props: DialogProps) {
  return props.open ? <OpenReceive {...props} /> : null;
}

function OpenReceive({ onClose, source, fixed }: DialogProps) {
  const qc = useQueryClient();
  const [location, setLocation] = useState('');
  const [lines, setLines] = useState<ReceiveLineForm[]>(() => [emptyLine(fixed)]);
  const options = fixed ? [fixed] : ingredientOptions(source.rows);
  const setLine = (key: string, patch: Partial<ReceiveLineForm>) => setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...patch } : l)));
  const submit = async () => {
    const body = receiveBody(location, lines);
    await stockApi.receive(body, timeKey('rec'));
    toast.success(t('Stock received'));
    await refreshStock(qc);
  };
  return (
    <FormDialog open wide title={t('Receive Stock')} submitLabel={t('Receive')} onClose={onClose} onSubmit={submit}
      incomplete={source.state !== 'ready'}>
      <SourceState source={source}>
        <Field label={t('Location')}><LocationSelect locations={source.locations} value={location} onChange={setLocation} /></Field>
        <table className="lines">
          <thead>
            <tr><th>{t('Ingredient')}</th><th>{t('Quantity')}</th><th>{t('Unit Cost')}</th><th>{t('Expiry')}</th><th /></tr>
          </thead>
          <tbody>
            {lines.map((l) => (
              <tr key={l.key}>
                <td>
                  {fixed ? <span dir="auto">{fixed.name}</span> : (
                    <IngredientSelect options={options} value={l.ingredient_id} onChange={(id) => setLine(l.key, {
                      ingredient_id: id, unit_cost: l.unit_cost || options.find((o) => o.id === id)?.avg_cost || '',
                    })} />
                  )}
                </td>
                <td><input aria-label={t('Quantity')} dir="ltr" inputMode="decimal" value={l.quantity} onChange={(e) => setLine(l.key, { quantity: e.target.value })} /></td>
                <td><input aria-label={t('Unit Cost')} dir="ltr" inputMode="decimal" value={l.unit_cost} onChange={(e) => setLine(l.key, { unit_cost: e.target.value })} /></td>
                <td><input aria-label={t('Expiry')} type="date" value={l.expires_at} onChange={(e) => setLine(l.key, { expires_at: e.target.value })} /></td>
                <td>
                  {!fixed && lines.length > 1 && (
                    <button type="button" className="btn btn-small" onClick={() => setLines((ls) => ls.filter((x) => x.key !== l.key))}>{t('Remove')}</button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        {!fixed && <button type="button" className="btn btn-small" onClick={() => setLines((ls) => [...ls, emptyLine()])}>{t('Add Line')}</button>}
      </SourceState>
    </FormDialog>
  );
}

export function WasteDialog(props: DialogProps & { withNote?: boolean }) {
  return props.open ? <OpenWaste {...props} /> : null;
}

function OpenWaste({ onClose, source, fixed, withNote }: DialogProps & { withNote?: boolean }) {
  const qc = useQueryClient();
  const [form, setForm] = useState({ ingredient_id: fixed?.id ?? '', location_id: fixed ? heldAt(source.rows, fixed.id) : '',
    quantity: '', reason: '', note: '' });
  const set = (patch: Partial<typeof form>) => setForm((f) => ({ ...f, ...patch }));
  const submit = async () => {
    const body = wasteBody({ ...form, note: withNote ? form.note : '' });
    await stockApi.logWaste(body, timeKey('wst'));
    toast.success(t('Waste recorded'));
    await refreshStock(qc);
  };
  return (
    <FormDialog open title={t('Record Waste')} submitLabel={t('Record Waste')} onClose={onClose} onSubmit={submit}
      incomplete={source.state !== 'ready'}>
      <SourceState source={source}>
        <IngredientAtLocation source={source} fixed={fixed} value={form} onChange={set} />
        <Field label={t('Quantity')}><input name="quantity" dir="ltr" inputMode="decimal" value={form.quantity} onChange={(e) => set({ quantity: e.target.value })} /></Field>
        <Field label={t('Reason')}>
          <select name="reason" value={form.reason} onChange={(e) => set({ reason: e.target.value })}>
            <option value="">{t('Choose a reason…')}</option>
            {WASTE_REASONS.map((r) => <option key={r} value={r}>{wasteReasonLabel(r)}</option>)}
          </select>
        </Field>
        {withNote && (
          <Field label={t('Note (optional)')}><input name="note" dir="auto" value={form.note} onChange={(e) => set({ note: e.target.value })} /></Field>
        )}
      </SourceState>
    </FormDialog>
  );
}

export function AdjustDialog(props: DialogProps) {
  return props.open ? <OpenAdjust {...props} /> : null;
}

function OpenAdjust({ onClose, source, fixed }: DialogProps) {
  const qc = useQueryClient();
  const [form, setForm] = useState({ ingredient_id: fixed?.id ?? '', location_id: fixed ? heldAt(source.rows, fixed.id) : '',
    delta: '', reason: '' });
  const set = (patch: Partial<typeof form>) => setForm((f) => ({ ...f, ...patch }));
  const submit = async () => {
    const body = adjustBody(form);
    await stockApi.adjust(body, newIdempotencyKey());
    toast.success(t('Stock adjusted'));
    await refreshStock(qc);
  };
  return (
    <FormDialog open title={t('Adjust Stock')} submitLabel={t('Adjust')} onClose={onClose} onSubmit={submit}
      incomplete={source.state !== 'ready'}>
      <SourceState source={source}>
        <IngredientAtLocation source={source} fixed={fixed} value={form} onChange={set} />
        <Field label={t('Quantity (+ adds, − removes)')}>
          <input name="delta" dir="ltr" inputMode="decimal" value={form.delta} onChange={(e) => set({ delta: e.target.value })} />
        </Field>
        <Field label={t('Reason')}><input name="reason" dir="auto" value={form.reason} onChange={(e) => set({ reason: e.target.value })} /></Field>
      </SourceState>
    </FormDialog>
  );
}

// A location's items with on hand, counted and variance; empty counted fields are not counted.
export function CountSheet({ rows, counted, onCount }: {
  rows: OverviewRow[]; counted: Record<string, string>; onCount: (ingredientId: string, text: string) => void;
}) {
  if (rows.length === 0) return <div className="table-state muted">{t('Nothing is held at this location')}</div>;
  return (
    <table className="lines" data-testid="count-sheet">
      <thead>
        <tr><th>{t('Ingredient')}</th><th>{t('On Hand')}</th><th>{t('Counted')}</th><th>{t('Variance')}</th></tr>
      </thead>
      <tbody>
        {rows.map((r) => {
          const text = counted[r.id] ?? '';
          const v = text.trim() ? variance(r.on_hand, text) : null;
          return (
            <tr key={r.id}>
              <td dir="auto">{r.name}</td>
              <td>{number(r.on_hand, 4)} {r.unit}</td>
              <td><input aria-label={`${t('Counted')}: ${r.name}`} dir="ltr" inputMode="decimal" value={text}
                onChange={(e) => onCount(r.id, e.target.value)} /></td>
              <td data-testid="variance">{v === null ? '—' : number(v, 4)}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

// A count in progress: the location, what was counted there and the note.
export function useCount() {
  const [location, setLocationState] = useState('');
  const [note, setNote] = useState('');
  const [counted, setCounted] = useState<Record<string, string>>({});
  const setLocation = (v: string) => {
    setLocationState(v);
    setCounted({});
  };
  const reset = () => {
    setCounted({});
    setNote('');
  };
  return { location, setLocation, note, setNote, counted, setCounted, reset };
}
export type Count = ReturnType<typeof useCount>;

export function CountFields({ source, count }: { source: StockSource; count: Count }) {
  return (
    <>
      <Field label={t('Location')}><LocationSelect locations={source.locations} value={count.location} onChange={count.setLocation} /></Field>
      {count.location && <CountSheet rows={sheetAt(source.rows, count.location)} counted={count.counted}
        onCount={(id, text) => count.setCounted((c) => ({ ...c, [id]: text }))} />}
      <Field label={t('Note (optional)')}>
        <input name="note" dir="auto" value={count.note} onChange={(e) => count.setNote(e.target.value)} />
      </Field>
    </>
  );
}

export async function submitCount(qc: ReturnType<typeof useQueryClient>, count: Count): Promise<void> {
  const body = countBody(count.location, count.note, count.counted);
  await stockApi.count(body, timeKey('cnt'));
  toast.success(t('Stock count submitted'));
  await refreshStock(qc);
}

export function CountDialog(props: Omit<DialogProps, 'fixed'>) {
  return props.open ? <OpenCount {...props} /> : null;
}

function OpenCount({ onClose, source }: Omit<DialogProps, 'fixed'>) {
  const qc = useQueryClient();
  const count = useCount();
  return (
    <FormDialog open wide title={t('Stock Count')} submitLabel={t('Submit Count')} onClose={onClose}
      onSubmit={() => submitCount(qc, count)} incomplete={source.state !== 'ready'}>
      <SourceState source={source}>
        <CountFields source={source} count={count} />
      </SourceState>
    </FormDialog>
  );
}
