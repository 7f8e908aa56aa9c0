import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Link } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { signOut } from '../../auth/flows';
import { useSession } from '../../auth/session';
import { ConfirmDialog } from '../../components/Dialogs';
import { useSubmit } from '../../components/submit';
import type { PageProps } from '../../pages';
import { IconBell, IconClock, IconLogout, IconSettings } from '../../ui/icons';
import { toast } from '../../ui/toast';
import { waiterApi } from './api';
import { t } from './i18n';
import { Guarded, WaiterFrame } from './WaiterFrame';

// Clock in, notifications, settings, about and signing out.
export default function WaiterMore({ page }: PageProps) {
  const { user } = useSession();
  const qc = useQueryClient();
  const [leaving, setLeaving] = useState(false);
  // The shift is the signed-in user's own: their employee record is found by its user id.
  const clockIn = useSubmit(async () => {
    if (!user) return;
    const me = await waiterApi.ownEmployee(user);
    if (!me) throw new Error(t('No employee record is linked to your account'));
    await waiterApi.clockIn(me.id);
    toast.success(t('Clocked in — shift started'));
  });
  return (
    <WaiterFrame title={page.title} back="/waiter/tables" nav>
      {user && <p className="muted" dir="auto" data-testid="signed-in-as">{user.display_name}</p>}
      <ul className="more-list">
        <li>
          <Guarded code="employees.edit">
            {(ok, by) => (
              <button type="button" className="more-item" disabled={!ok || clockIn.busy} aria-describedby={by}
                onClick={() => void clockIn.run().catch((e: unknown) => toast.error(errorText(e)))}>
                <IconClock size={22} /><span>{clockIn.busy ? t('Working...') : t('Clock In')}</span>
              </button>
            )}
          </Guarded>
        </li>
        <li>
          <Link className="more-item" to="/waiter/notifications"><IconBell size={22} /><span>{t('Notifications')}</span></Link>
        </li>
        <li>
          <button type="button" className="more-item" onClick={() => toast.info(t('Settings coming in a later release'))}>
            <IconSettings size={22} /><span>{t('Settings')}</span>
          </button>
        </li>
        <li>
          <div className="more-item static" data-testid="about"><span>{t('About')}</span><span className="muted">Mirevo · v1</span></div>
        </li>
        <li>
          <button type="button" className="more-item danger" onClick={() => setLeaving(true)}>
            <IconLogout size={22} /><span>{t('Log Out')}</span>
          </button>
        </li>
      </ul>
      <ConfirmDialog open={leaving} title={t('Log Out')} confirmLabel={t('Log Out')} danger
        message={<p>{t('Are you sure you want to log out?')}</p>} onClose={() => setLeaving(false)}
        onConfirm={async () => {
          // signOut ignores the server's answer and clears the user; a new document drops every cache.
          await signOut(qc);
          window.location.assign('/login');
        }} />
    </WaiterFrame>
  );
}
