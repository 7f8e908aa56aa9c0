-- A product's prices and cost are never below zero: a negative price takes money off every order it is
-- sold in. NOT VALID leaves rows stored before as they are; every row written from now on is checked.
ALTER TABLE products
  ADD CONSTRAINT chk_products_money
  CHECK (price >= 0 AND takeaway_price >= 0 AND delivery_price >= 0 AND cost >= 0) NOT VALID;
