import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Link } from 'react-router-dom';
import { errorText } from '../../api/errors';
import { ErrorPanel } from '../../components/Panels';
import { Spinner } from '../../ui/Spinner';
import { customerKeys, customersApi, type Insight } from './api';
import { t } from './i18n';

const tones: Record<string, string> = { success: 'green', warning: 'amber', info: 'blue', danger: 'red' };

function InsightItem({ insight }: { insight: Insight }) {
  return (
    <li className={`cust-insight tone-${tones[insight.tone] ?? 'grey'}`}>
      <strong dir="auto">{insight.title}</strong>
      <span dir="auto">{insight.body}</span>
      {insight.action && insight.action_label && (
        <Link to={`/${insight.action}`} dir="auto">{insight.action_label}</Link>
      )}
    </li>
  );
}

// Asks for the insights only once opened, and once: each request is an AI job, so neither events nor
// a failure ask again by themselves.
export function InsightsPanel() {
  const [open, setOpen] = useState(false);
  const query = useQuery({
    queryKey: customerKeys.insights(),
    queryFn: customersApi.insights,
    enabled: open,
    retry: false,
    staleTime: Infinity,
  });
  let body = null;
  if (open) {
    if (query.isPending) body = <div className="table-state"><Spinner /></div>;
    else if (query.isError) body = <ErrorPanel message={errorText(query.error)} onRetry={() => void query.refetch()} />;
    else if (!query.data.available || !query.data.result) body = <p className="muted">{t('AI unavailable')}</p>;
    else {
      body = (
        <>
          <p dir="auto">{query.data.result.summary}</p>
          <ul className="cust-insights">
            {query.data.result.insights.map((i, n) => <InsightItem key={n} insight={i} />)}
          </ul>
        </>
      );
    }
  }
  return (
    <section className="card cust-ai" data-testid="ai-panel">
      <div className="card-head">
        <h2>{t('AI Insights')}</h2>
        <button type="button" className="btn btn-small" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          {open ? t('Hide') : t('Show')}
        </button>
      </div>
      {body}
    </section>
  );
}
