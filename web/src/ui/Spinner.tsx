import { t } from '../i18n';

export function Spinner({ size = 20 }: { size?: number }) {
  return <span className="spinner" style={{ width: size, height: size }} role="status" aria-label={t('Loading')} />;
}

// A spinner with what is loading in words, for the screen and for screen readers.
export function Loading({ text }: { text: string }) {
  return (
    <div className="table-state loading" data-state="loading" role="status">
      <span className="spinner" style={{ width: 20, height: 20 }} aria-hidden="true" />
      <span>{text}</span>
    </div>
  );
}

export function FullScreenSpinner({ label }: { label?: string }) {
  return (
    <div className="fullscreen-spinner">
      {label ? <Loading text={label} /> : <Spinner size={36} />}
    </div>
  );
}
