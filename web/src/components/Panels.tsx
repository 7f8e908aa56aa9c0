import type { ReactNode } from 'react';
import { t } from '../i18n';

export function ErrorPanel({ message, onRetry }: { message?: string; onRetry?: () => void }) {
  return (
    <div className="panel panel-error" role="alert">
      <p>{message ?? t('Something went wrong')}</p>
      {onRetry && <button type="button" className="btn" onClick={onRetry}>{t('Retry')}</button>}
    </div>
  );
}

export function EmptyPanel({ message }: { message?: string }) {
  return <div className="panel panel-empty">{message ?? t('Nothing here yet')}</div>;
}

export function Card({ title, children, actions }: { title?: ReactNode; children?: ReactNode; actions?: ReactNode }) {
  return (
    <section className="card">
      {(title || actions) && (
        <div className="card-head">
          {title && <h2>{title}</h2>}
          {actions}
        </div>
      )}
      {children}
    </section>
  );
}

export function KpiCard({ label, value, hint }: { label: ReactNode; value: ReactNode; hint?: ReactNode }) {
  return (
    <div className="card kpi">
      <div className="kpi-label">{label}</div>
      <div className="kpi-value">{value}</div>
      {hint && <div className="kpi-hint">{hint}</div>}
    </div>
  );
}

export function Field({ label, children, error }: { label: ReactNode; children: ReactNode; error?: string }) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      {children}
      {error && <span className="field-error">{error}</span>}
    </label>
  );
}
