-- The sample catalogue the database example lists.
CREATE TABLE products (
  id INTEGER PRIMARY KEY,
  name VARCHAR(40) NOT NULL,
  category VARCHAR(20) NOT NULL,
  price NUMERIC(8,2),
  stock INTEGER,
  added DATE
);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)
INSERT INTO products (id, name, category, price, stock, added)
SELECT i,
       CASE i % 6 WHEN 0 THEN 'Teapot' WHEN 1 THEN 'Mug' WHEN 2 THEN 'Kettle'
                  WHEN 3 THEN 'Spoon' WHEN 4 THEN 'Tray' ELSE 'Strainer' END || ' no. ' || i,
       CASE i % 4 WHEN 0 THEN 'Kitchen' WHEN 1 THEN 'Table' WHEN 2 THEN 'Garden' ELSE 'Gifts' END,
       CASE WHEN i % 13 = 0 THEN NULL ELSE round(2.5 + (i * 37 % 100) * 0.75, 2) END,
       i * 7 % 23,
       date('2026-01-01', '+' || (i * 5) || ' days')
FROM n;
