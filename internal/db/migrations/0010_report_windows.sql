-- The reports and both dashboards select orders and stock movements by the days they were made, over
-- every branch, and the newest orders first; the dashboards count the open takeaway and delivery
-- orders on every request.
CREATE INDEX idx_orders_created_at ON orders (created_at);
CREATE INDEX idx_stock_mv_created ON stock_movements (created_at);
CREATE INDEX idx_orders_open_channel ON orders (dining_option) WHERE status NOT IN ('cancelled', 'completed');
