import { useStore } from '../store';
import { t } from '../i18n';
import { dismissToast, toasts } from './toast';
import { IconClose } from './icons';

export function Toaster() {
  const list = useStore(toasts);
  return (
    <div className="toasts" aria-live="polite">
      {list.map((x) => (
        <div key={x.id} className={`toast toast-${x.kind}`} role={x.kind === 'error' ? 'alert' : 'status'}>
          <span className="toast-message">{x.message}</span>
          <button type="button" className="icon-button" aria-label={t('Dismiss')} onClick={() => dismissToast(x.id)}>
            <IconClose size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}
