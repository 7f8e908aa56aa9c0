import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import { ListView } from '../../components/ListPage';
import { useEvents } from '../../events/useEvents';
import type { ShellKey } from '../../i18n';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { groupKeys, productEvents, productsApi, type ModifierGroup } from './api';
import { GroupCards, GroupDialog } from './GroupDialog';
import { t } from './i18n';

// Every modifier group with its options; new, edit and delete.
export default function ModifierGroups({ page }: PageProps) {
  useEvents(productEvents.groups.topics, productEvents.groups.caches);
  const navigate = useNavigate();
  const query = useQuery({ queryKey: groupKeys.list(), queryFn: productsApi.groups });
  const [editing, setEditing] = useState<ModifierGroup | 'new' | null>(null);
  return (
    <div className="page">
      <div className="page-header">
        <h1>{t(page.title as ShellKey)}</h1>
        <div className="page-actions">
          <button type="button" className="btn" onClick={() => navigate('/products')}>{t('Back to Products')}</button>
          <button type="button" className="btn btn-primary" onClick={() => setEditing('new')}>{t('New Group')}</button>
        </div>
      </div>
      <ListView<ModifierGroup> query={query} loadError={t('Could not load modifier groups')} emptyText={t('No modifier groups yet')}>
        {(groups) => <GroupCards groups={groups} onEdit={setEditing} />}
      </ListView>
      <GroupDialog open={editing !== null} group={editing === 'new' || editing === null ? undefined : editing}
        onClose={() => setEditing(null)} onSaved={() => toast.success(t('Modifier group saved'))} />
    </div>
  );
}
