import { Link } from 'react-router-dom';
import { t } from '../i18n';

export function NotFound() {
  return (
    <div className="not-found">
      <div className="not-found-code">404</div>
      <h1>{t('Page not found')}</h1>
      <Link to="/dashboard" className="btn btn-primary">{t('Back to Dashboard')}</Link>
    </div>
  );
}
