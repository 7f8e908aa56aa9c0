import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCan } from '../../auth/session';
import { errorText } from '../../api/errors';
import { Card, KpiCard } from '../../components/Panels';
import { useSubmit } from '../../components/submit';
import { useEvents } from '../../events/useEvents';
import { dateTime, money, number } from '../../format';
import { actionLabel, entityLabel } from '../../i18n/records';
import { t as translate } from '../../i18n';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { ViewState } from '../../components/ViewState';
import { dashboardApi, managerEvents, managerKeys, type ApprovalRow, type Decision, type ManagerView } from './api';
import { t } from './i18n';
import { DailyChart, LowStockList, RecentOrders, TopItems } from './DashboardPanels';

// The pending requests with their reason and requester; Approve and Reject only for those who may
// decide. A refusal shows the server's message, and the list is read again whatever the outcome.
function Approvals({ rows }: { rows: ApprovalRow[] | null }) {
  const can = useCan();
  const qc = useQueryClient();
  const decide = useSubmit(async (id: string, decision: Decision) => {
    try {
      await dashboardApi.decide(id, decision);
      toast.success(t(decision === 'approved' ? 'Request approved' : 'Request rejected'));
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      await qc.invalidateQueries({ queryKey: managerKeys.all });
    }
  });
  const list = rows ?? [];
  return (
    <Card title={t('Pending Approvals')}>
      <div data-testid="approvals">
        {list.length === 0 ? <div className="table-state muted">{t('No pending approvals')}</div> : (
          <ul className="approval-list">
            {list.map((a) => (
              <li key={a.id} className="approval" data-id={a.id}>
                <div className="approval-text">
                  <div className="approval-title"><bdi>{actionLabel(a.action)}</bdi> · <bdi>{entityLabel(a.entity_type)}</bdi></div>
                  <div className="approval-reason" dir="auto">{a.reason || t('No reason provided')}</div>
                  <div className="muted small">
                    {t('Requested by')} <span dir="auto">{a.requested_by_name}</span> · {dateTime(a.created_at)}
                  </div>
                </div>
                {can('approvals.approve') && (
                  <div className="row-actions">
                    <button type="button" className="btn btn-small btn-primary" disabled={decide.busy}
                      onClick={() => void decide.run(a.id, 'approved')}>{t('Approve')}</button>
                    <button type="button" className="btn btn-small btn-danger" disabled={decide.busy}
                      onClick={() => void decide.run(a.id, 'rejected')}>{t('Reject')}</button>
                  </div>
                )}
              </li>
            ))}
          </ul>
        )}
      </div>
    </Card>
  );
}

function Body({ d }: { d: ManagerView }) {
  const k = d.kpis;
  return (
    <div className="report-body">
      <div className="kpi-grid" data-testid="manager-cards">
        <KpiCard label={t('Total Sales')} value={money(k.total_sales)} />
        <KpiCard label={translate('Orders')} value={number(k.orders, 0)}
          hint={`${t('Takeaway')} ${number(k.takeaway_orders, 0)} · ${t('Delivery')} ${number(k.delivery_orders, 0)}`} />
        <KpiCard label={t('Net Profit')} value={money(k.net_profit)} />
        <KpiCard label={t('Open Tables')} value={number(k.open_tables, 0)}
          hint={`${t('Staff on shift')} ${number(k.staff_on_shift, 0)}`} />
      </div>
      <DailyChart rows={d.sales_trend} />
      <div className="report-pair">
        <TopItems rows={d.top_items?.slice(0, 5) ?? null} />
        <LowStockList rows={d.low_stock} />
      </div>
      <Approvals rows={d.approvals} />
      <RecentOrders rows={d.recent_orders?.slice(0, 5) ?? null} />
    </div>
  );
}

// The manager's view: the figures, the daily chart, the best sellers, low stock, the requests waiting
// for a decision and the newest orders. Approval, order and payment events refresh it.
export default function ManagerDashboard({ page }: PageProps) {
  useEvents(managerEvents.topics, managerEvents.caches);
  const query = useQuery({ queryKey: managerKeys.view(), queryFn: dashboardApi.manager });
  return (
    <div className="page">
      <div className="page-header"><h1>{translate(page.title)}</h1></div>
      <ViewState query={query} loadError={t('Could not load the dashboard')}>{(d) => <Body d={d} />}</ViewState>
    </div>
  );
}
