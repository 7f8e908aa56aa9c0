import { t } from '../i18n';

export function Spinner({ size = 20 }: { size?: number }) {
  return <span className="spinner" style={{ width: size, height: size }} role="status" aria-label={t('Loading')} />;
}

export function FullScreenSpinner() {
  return (
    <div className="fullscreen-spinner">
      <Spinner size={36} />
    </div>
  );
}
