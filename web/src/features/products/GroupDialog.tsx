import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { newIdempotencyKey } from '../../api/keys';
import { ConfirmDialog, FormDialog } from '../../components/Dialogs';
import { Card, Field } from '../../components/Panels';
import { useSubmit } from '../../components/submit';
import { money } from '../../format';
import { toast } from '../../ui/toast';
import { groupKeys, productKeys, productsApi, type ModifierGroup } from './api';
import { groupBody, groupForm, newOption, type GroupForm, type OptionForm } from './forms';
import { t } from './i18n';

// New group (no group) or edit: name, required, minimum, maximum, single or multiple choice, and the
// options. A save replaces the group and all its options; onSaved tells whether it was new.
export function GroupDialog({ open, group, onClose, onSaved }: {
  open: boolean;
  group?: ModifierGroup;
  onClose: () => void;
  onSaved: (isNew: boolean) => void;
}) {
  if (!open) return null;
  return <OpenGroupDialog group={group} onClose={onClose} onSaved={onSaved} />;
}

function OpenGroupDialog({ group, onClose, onSaved }: { group?: ModifierGroup; onClose: () => void; onSaved: (isNew: boolean) => void }) {
  const qc = useQueryClient();
  const [form, setForm] = useState<GroupForm>(() => groupForm(group));
  const set = <K extends keyof GroupForm>(key: K, value: GroupForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const setOption = (i: number, patch: Partial<OptionForm>) =>
    setForm((f) => ({ ...f, options: f.options.map((o, j) => (j === i ? { ...o, ...patch } : o)) }));
  const save = async () => {
    const body = groupBody(form);
    await productsApi.saveGroup(body, newIdempotencyKey());
    await Promise.all([qc.invalidateQueries({ queryKey: groupKeys.all }), qc.invalidateQueries({ queryKey: productKeys.all })]);
    onSaved(!group);
  };
  return (
    <FormDialog open wide title={group ? t('Edit Group') : t('New Group')} onClose={onClose} onSubmit={save}>
      <Field label={t('Name')}><input name="group_name" dir="auto" value={form.name} onChange={(e) => set('name', e.target.value)} /></Field>
      <label className="check">
        <input type="checkbox" className="switch" role="switch" checked={form.required} onChange={(e) => set('required', e.target.checked)} />
        {t('Required')}
      </label>
      <div className="form-grid">
        <Field label={t('Minimum')}>
          <input name="min_select" inputMode="numeric" dir="ltr" value={form.min_select} onChange={(e) => set('min_select', e.target.value)} />
        </Field>
        <Field label={t('Maximum')}>
          <input name="max_select" inputMode="numeric" dir="ltr" value={form.max_select} placeholder={String(form.options.length)}
            onChange={(e) => set('max_select', e.target.value)} />
          <span className="field-hint">{t('Left empty, the number of options')}</span>
        </Field>
        <Field label={t('Choice')}>
          <select name="input_type" value={form.input_type} onChange={(e) => set('input_type', e.target.value as GroupForm['input_type'])}>
            <option value="radio">{t('Single choice')}</option>
            <option value="checkbox">{t('Multiple choice')}</option>
          </select>
        </Field>
      </div>
      <table className="lines">
        <thead>
          <tr><th>{t('Option')}</th><th>{t('Price delta')}</th><th>{t('Default')}</th><th><span className="sr-only">{t('Remove')}</span></th></tr>
        </thead>
        <tbody>
          {form.options.map((o, i) => (
            <tr key={i}>
              <td><input aria-label={t('Option')} dir="auto" value={o.name} onChange={(e) => setOption(i, { name: e.target.value })} /></td>
              <td><input aria-label={t('Price delta')} dir="ltr" inputMode="decimal" value={o.price_delta}
                onChange={(e) => setOption(i, { price_delta: e.target.value })} /></td>
              <td><input type="checkbox" aria-label={t('Default')} checked={o.is_default}
                onChange={(e) => setOption(i, { is_default: e.target.checked })} /></td>
              <td>
                <button type="button" className="btn btn-small"
                  onClick={() => setForm((f) => ({ ...f, options: f.options.filter((_, j) => j !== i) }))}>{t('Remove')}</button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <button type="button" className="btn btn-small" onClick={() => setForm((f) => ({ ...f, options: [...f.options, newOption()] }))}>
        {t('Add Option')}
      </button>
    </FormDialog>
  );
}

const signedMoney = (delta: string) => (delta.trim().startsWith('-') ? `-${money(delta.trim().slice(1))}` : `+${money(delta)}`);

// The groups as cards with their options, each with Edit and Delete. Deleting sends the request; the
// server has no such route, so the failure says so and the list is read again.
export function GroupCards({ groups, onEdit }: { groups: ModifierGroup[]; onEdit: (g: ModifierGroup) => void }) {
  const qc = useQueryClient();
  const [deleting, setDeleting] = useState<ModifierGroup | null>(null);
  const remove = useSubmit(async (g: ModifierGroup) => {
    try {
      await productsApi.deleteGroup(g.id);
      toast.success(t('Modifier group deleted'));
    } catch {
      toast.info(t("Server doesn't support deleting groups — removed from this view"));
    }
    await Promise.all([qc.invalidateQueries({ queryKey: groupKeys.all }), qc.invalidateQueries({ queryKey: productKeys.all })]);
  });
  return (
    <div className="stack">
      {groups.map((g) => (
        <div key={g.id} className="group-card" data-testid="group-card">
          <Card title={<span dir="auto">{g.name}</span>} actions={
            <span className="row-actions">
              <button type="button" className="btn btn-small" onClick={() => onEdit(g)}>{t('Edit')}</button>
              <button type="button" className="btn btn-small" onClick={() => setDeleting(g)}>{t('Delete')}</button>
            </span>
          }>
            <p className="muted small">
              {g.input_type === 'checkbox' ? t('Multiple choice') : t('Single choice')}
              {' · '}{g.required ? t('Required') : t('Optional')}
              {' · '}{t('Minimum')} {g.min_select} · {t('Maximum')} {g.max_select}
            </p>
            {(g.options ?? []).length === 0 ? <p className="muted">{t('No options')}</p> : (
              <ul>
                {(g.options ?? []).map((o) => (
                  <li key={o.id}>
                    <span dir="auto">{o.name}</span> <span className="muted">{signedMoney(o.price_delta)}</span>
                    {o.is_default && <span className="muted"> · {t('Default')}</span>}
                  </li>
                ))}
              </ul>
            )}
          </Card>
        </div>
      ))}
      <ConfirmDialog open={!!deleting} danger title={t('Delete Group')} confirmLabel={t('Delete')}
        message={<p>{t('Delete this modifier group?')} <strong dir="auto">{deleting?.name}</strong></p>}
        onClose={() => setDeleting(null)}
        onConfirm={async () => {
          if (deleting) await remove.run(deleting);
        }} />
    </div>
  );
}
