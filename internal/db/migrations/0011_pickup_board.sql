-- The pickup board polls the takeaway and delivery orders in hand that changed in the last day; prepaid
-- takeaway orders stay ready_for_pickup for good, so without this it would read every one ever made.
CREATE INDEX idx_orders_pickup_board ON orders (updated_at)
 WHERE dining_option IN ('takeaway', 'delivery')
   AND status IN ('ready_for_pickup', 'ready_for_delivery', 'out_for_delivery', 'preparing', 'ready');
