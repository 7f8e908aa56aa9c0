import { useId, useState, type FormEvent } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import { api } from '../../api/client';
import { errorText } from '../../api/errors';
import { setUser } from '../../auth/session';
import { Modal } from '../../components/Dialogs';
import { Field } from '../../components/Panels';
import { useSubmit } from '../../components/submit';
import { toast } from '../../ui/toast';
import { accountApi } from './api';
import { t } from './i18n';

// The password change from the account menu. Its refusals show inside the dialog. Success has ended this
// browser's session on the server, so the client signs out here and sends the user to sign in again.
export default function ChangePasswordDialog({ onClose }: { onClose: () => void }) {
  const qc = useQueryClient();
  const navigate = useNavigate();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [repeat, setRepeat] = useState('');
  const [error, setError] = useState('');
  const formId = useId();
  const submit = useSubmit(async () => {
    setError('');
    if (next !== repeat) {
      setError(t('The new passwords do not match'));
      return;
    }
    try {
      await accountApi.changePassword(current, next);
    } catch (e) {
      setError(errorText(e));
      return;
    }
    // The old session is gone: nothing may answer its 401s by reloading the page (the toast would go).
    api.setUnauthorizedHandler(null);
    setUser(null);
    qc.clear();
    toast.success(t('Password changed. Sign in with your new password.'));
    navigate('/login', { replace: true });
  });
  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    void submit.run();
  };
  return (
    <Modal open title={t('Change password')} onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>{t('Cancel')}</button>
          <button type="submit" form={formId} className="btn btn-primary" disabled={submit.busy}
            aria-busy={submit.busy}>
            {submit.busy ? t('Working...') : t('Change password')}
          </button>
        </>
      }>
      <form id={formId} className="dialog-form" onSubmit={onSubmit} noValidate>
        <Field label={t('Current password')}>
          <input type="password" name="current_password" autoComplete="current-password" autoFocus required
            value={current} onChange={(e) => setCurrent(e.target.value)} />
        </Field>
        <Field label={t('New password')}>
          <input type="password" name="new_password" autoComplete="new-password" required
            value={next} onChange={(e) => setNext(e.target.value)} />
        </Field>
        <Field label={t('Repeat the new password')}>
          <input type="password" name="repeat_password" autoComplete="new-password" required
            value={repeat} onChange={(e) => setRepeat(e.target.value)} />
        </Field>
        {error && <p className="form-error" role="alert" data-testid="password-error">{error}</p>}
      </form>
    </Modal>
  );
}
