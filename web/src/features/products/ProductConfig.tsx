import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate, useParams } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { ErrorPanel } from '../../components/Panels';
import { useSubmit } from '../../components/submit';
import { TabPanel, Tabs, useTabs } from '../../components/Tabs';
import { useEvents } from '../../events/useEvents';
import { money } from '../../format';
import type { ShellKey } from '../../i18n';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { toast } from '../../ui/toast';
import { productEvents, productKeys, productsApi, type ModifierGroup, type Recipe } from './api';
import type { IngredientOption } from '../../shared/inventory/api';
import { GroupCards, GroupDialog } from './GroupDialog';
import { lineKey, recipeBody, recipeLines, recipeTotal, type RecipeLine } from './forms';
import { t } from './i18n';

type Tab = 'groups' | 'recipe';

export default function ProductConfig({ page }: PageProps) {
  useEvents(productEvents.config.topics, productEvents.config.caches);
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const product = useQuery({ queryKey: productKeys.one(id), queryFn: () => productsApi.get(id) });
  const tabs = useTabs<Tab>('groups');
  return (
    <div className="page">
      <div className="page-header">
        <h1>
          {t(page.title as ShellKey)}
          {product.data && <span className="muted"> · <span dir="auto">{product.data.name}</span></span>}
        </h1>
        <div className="page-actions">
          <button type="button" className="btn" onClick={() => navigate('/products')}>{t('Back to Products')}</button>
        </div>
      </div>
      {product.isError && <ErrorPanel message={t('Could not load the product')} onRetry={() => void product.refetch()} />}
      <Tabs label={t(page.title as ShellKey)} active={tabs.active} onChange={tabs.open}
        tabs={[{ key: 'groups', label: t('Modifier Groups') }, { key: 'recipe', label: t('Recipe') }]} />
      <TabPanel shown={tabs.active === 'groups'} mounted={tabs.opened('groups')}><GroupsTab id={id} /></TabPanel>
      <TabPanel shown={tabs.active === 'recipe'} mounted={tabs.opened('recipe')}><RecipeTab id={id} /></TabPanel>
    </div>
  );
}

function GroupsTab({ id }: { id: string }) {
  const config = useQuery({ queryKey: productKeys.config(id), queryFn: () => productsApi.configuration(id) });
  const [editing, setEditing] = useState<ModifierGroup | 'new' | null>(null);
  let body;
  if (config.isPending) body = <div className="table-state"><Spinner /></div>;
  else if (config.isError || !config.data.modifier_groups) {
    body = <ErrorPanel message={t('Could not load modifier groups')} onRetry={() => void config.refetch()} />;
  } else if (config.data.modifier_groups.length === 0) {
    body = <div className="table-state muted">{t('This product has no modifier groups')}</div>;
  } else body = <GroupCards groups={config.data.modifier_groups} onEdit={setEditing} />;
  return (
    <>
      <div className="list-toolbar">
        <button type="button" className="btn btn-primary" onClick={() => setEditing('new')}>{t('New Group')}</button>
      </div>
      {body}
      <GroupDialog open={editing !== null} group={editing === 'new' || editing === null ? undefined : editing}
        onClose={() => setEditing(null)}
        onSaved={(isNew) => {
          // Nothing links a new group to this product, so it shows only on the modifier groups page.
          if (isNew) toast.info(t('Group saved. It is not linked to this product: links are not managed in this screen.'));
          else toast.success(t('Modifier group saved'));
        }} />
    </>
  );
}

function RecipeTab({ id }: { id: string }) {
  const recipe = useQuery({ queryKey: productKeys.recipe(id), queryFn: () => productsApi.recipe(id) });
  if (recipe.isPending) return <div className="table-state"><Spinner /></div>;
  if (recipe.isError) return <ErrorPanel message={t('Could not load the recipe')} onRetry={() => void recipe.refetch()} />;
  // A new version after a save starts the editor again from what the server stored.
  return <RecipeEditor key={`${recipe.data.id}:${recipe.data.version}`} id={id} recipe={recipe.data} />;
}

function RecipeEditor({ id, recipe }: { id: string; recipe: Recipe }) {
  const qc = useQueryClient();
  const [lines, setLines] = useState<RecipeLine[]>(() => recipeLines(recipe.items));
  const ingredients = useQuery({ queryKey: productKeys.ingredients(), queryFn: productsApi.ingredients });
  const setLine = (key: string, patch: Partial<RecipeLine>) =>
    setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...patch } : l)));
  const choose = (line: RecipeLine, ingredient: IngredientOption | undefined) => setLine(line.key, {
    ingredient_id: ingredient?.id ?? '',
    ingredient_name: ingredient?.name ?? '',
    unit: line.unit || ingredient?.unit || '',
    unit_cost: ingredient?.avg_cost ?? null,
  });
  const save = useSubmit(async () => {
    try {
      const items = recipeBody(lines);
      await productsApi.saveRecipe(id, items);
      toast.success(t('Recipe saved'));
      // The recipe's cost becomes the product's.
      await qc.invalidateQueries({ queryKey: productKeys.all });
    } catch (e) {
      toast.error(errorText(e));
    }
  });
  const choices = ingredients.data ?? [];
  return (
    <div className="card">
      <p className="muted small">{t('Version')} {recipe.version}</p>
      <table className="lines" data-testid="recipe-lines">
        <thead>
          <tr>
            <th>{t('Ingredient')}</th><th>{t('Ingredient ID')}</th><th>{t('Quantity')}</th><th>{t('Unit')}</th>
            <th>{t('Yield %')}</th><th>{t('Line Cost')}</th><th><span className="sr-only">{t('Remove')}</span></th>
          </tr>
        </thead>
        <tbody>
          {lines.map((l) => (
            <tr key={l.key}>
              <td>
                {ingredients.isError ? <span dir="auto">{l.ingredient_name || '—'}</span> : (
                  <select aria-label={t('Ingredient')} value={l.ingredient_id}
                    onChange={(e) => choose(l, choices.find((c) => c.id === e.target.value))}>
                    <option value="">{t('Choose an ingredient…')}</option>
                    {l.ingredient_id && !choices.some((c) => c.id === l.ingredient_id) && (
                      <option value={l.ingredient_id}>{l.ingredient_name || l.ingredient_id}</option>
                    )}
                    {choices.map((c) => <option key={c.id} value={c.id}>{c.name}</option>)}
                  </select>
                )}
              </td>
              <td>
                {/* Without the ingredient list, a line names its ingredient by id. */}
                {ingredients.isError ? (
                  <input aria-label={t('Ingredient ID')} dir="ltr" value={l.ingredient_id}
                    onChange={(e) => setLine(l.key, { ingredient_id: e.target.value, unit_cost: null })} />
                ) : <code dir="ltr">{l.ingredient_id.slice(0, 8)}</code>}
              </td>
              <td><input aria-label={t('Quantity')} dir="ltr" inputMode="decimal" value={l.quantity}
                onChange={(e) => setLine(l.key, { quantity: e.target.value })} /></td>
              <td><input aria-label={t('Unit')} dir="auto" value={l.unit} onChange={(e) => setLine(l.key, { unit: e.target.value })} /></td>
              <td><input aria-label={t('Yield %')} dir="ltr" inputMode="decimal" value={l.yield_pct} placeholder="100"
                onChange={(e) => setLine(l.key, { yield_pct: e.target.value })} /></td>
              <td>{l.unit_cost === null ? '—' : money(recipeTotal([l]))}</td>
              <td>
                <button type="button" className="btn btn-small" onClick={() => setLines((ls) => ls.filter((x) => x.key !== l.key))}>
                  {t('Remove')}
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {ingredients.isError && (
        <p className="field-error">{t('Could not load ingredients')}{' '}
          <button type="button" className="btn btn-small" onClick={() => void ingredients.refetch()}>{t('Retry')}</button>
        </p>
      )}
      <div className="row-actions">
        <button type="button" className="btn btn-small" onClick={() => setLines((ls) => [...ls, {
          key: lineKey(), ingredient_id: '', ingredient_name: '', quantity: '', unit: '', yield_pct: '', unit_cost: null,
        }])}>{t('Add Line')}</button>
      </div>
      <p>
        {t('Total Cost')}: <strong data-testid="recipe-total">{money(recipeTotal(lines))}</strong>
      </p>
      <button type="button" className="btn btn-primary" disabled={save.busy} aria-busy={save.busy} onClick={() => void save.run()}>
        {save.busy ? t('Working...') : t('Save Recipe')}
      </button>
    </div>
  );
}
