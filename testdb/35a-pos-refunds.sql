-- KelPos refunds and the advance list: what an advance was taken for (the pre-order or
-- reservation behind it, PR_AVANS_INFO over a table of its own here), the advance-return task for
-- the list's action, advances of June 2025 for the list's filters, and closed sales with open
-- annulments and returns of them, one for each way a sale can be paid. Builds on 12-pos-logon,
-- 20-pos-sale and 29-pos-sale-shifts (shift 2801 of register 2902); ids are BIGINT above 2^31.
set term ^;
execute block
as
  declare procedure ensure_table(tbl varchar(63), definition varchar(1000))
  as
  begin
    if (not exists(select 1 from rdb$relations where rdb$relation_name = :tbl)) then
      execute statement 'create table ' || tbl || ' (' || definition || ')';
  end
  declare procedure ensure_column(tbl varchar(63), col varchar(63), definition varchar(200))
  as
  begin
    if (not exists(select 1 from rdb$relation_fields
                   where rdb$relation_name = :tbl and rdb$field_name = :col)) then
      execute statement 'alter table ' || tbl || ' add ' || col || ' ' || definition;
  end
begin
  -- The pre-order (or reservation) an advance was taken for, and whether work on it goes on.
  execute procedure ensure_table('AVANS_ORDERS', 'AVANS_ID bigint not null, '
    || 'constraint PK_AVANS_ORDERS primary key (AVANS_ID)');
  execute procedure ensure_column('AVANS_ORDERS', 'ORD_ID', 'bigint');
  execute procedure ensure_column('AVANS_ORDERS', 'RESERVE_ID', 'bigint');
  execute procedure ensure_column('AVANS_ORDERS', 'FIO', 'varchar(100)');
  execute procedure ensure_column('AVANS_ORDERS', 'PHONE', 'varchar(20)');
  execute procedure ensure_column('AVANS_ORDERS', 'WAITING', 'smallint');
end^
set term ;^
commit;

set term ^;
-- One row for an advance taken for a pre-order or reservation, none otherwise.
create or alter procedure PR_AVANS_INFO (AVANS_ID bigint)
returns (ORD_ID bigint, RESERVE_ID bigint, FIO varchar(100), PHONE varchar(20), WAITING smallint)
as
begin
  for select o.ORD_ID, o.RESERVE_ID, o.FIO, o.PHONE, o.WAITING
      from AVANS_ORDERS o
      where o.AVANS_ID = :AVANS_ID
      into :ORD_ID, :RESERVE_ID, :FIO, :PHONE, :WAITING
  do
    suspend;
end^
set term ;^
commit;
grant select on AVANS_ORDERS to procedure PR_AVANS_INFO;
grant execute on procedure PR_AVANS_INFO to public;
grant execute on procedure PR_AVANS_REST to public;
commit;

-- The advance-return task: Сидорова (23) holds it fully, Иванова (21) only to look.
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (23, 428, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (21, 428, 1) matching (USER_ID, TASK_ID);
commit;

-- Advances of June 2025: 3500000001001 here (400, its pre-order in work), 3500000002001 here
-- (150, used up by a sale, its pre-order done), 3500000003001 in pharmacy 2 (300), and
-- 3500000004001 here (100) from May, before the list's usual dates.
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (3500000001001, 40, 47, '0', '2025-06-01', '2025-06-01 10:00:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY)
  values (3500000001001, 2801, 1, 11, 1, 1, 400, 400, 0, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (3500000002001, 40, 47, '0', '2025-06-05', '2025-06-05 11:00:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY)
  values (3500000002001, 2801, 1, 12, 1, 1, 150, 150, 0, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (3500000002101, 40, 40, '13', '2025-06-06', '2025-06-06 12:00:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY, AVANS_ID)
  values (3500000002101, 2801, 1, 13, 7, 1, 150, 0, 0, 150, 3500000002001) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (3500000003001, 40, 47, '0', '2025-06-08', '2025-06-08 12:00:00', 21, 13, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY)
  values (3500000003001, 2801, 1, 14, 1, 1, 300, 300, 0, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (3500000004001, 40, 47, '0', '2025-05-20', '2025-05-20 09:00:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY)
  values (3500000004001, 2801, 1, 15, 1, 1, 100, 100, 0, 0) matching (DOC_ID);
update or insert into AVANS_ORDERS (AVANS_ID, ORD_ID, RESERVE_ID, FIO, PHONE, WAITING)
  values (3500000001001, 3500000000501, null, 'Смирнова Ольга', '+79001112233', 1) matching (AVANS_ID);
update or insert into AVANS_ORDERS (AVANS_ID, ORD_ID, RESERVE_ID, FIO, PHONE, WAITING)
  values (3500000002001, null, 3500000000601, 'Козлов Игорь', '+79004445566', 0) matching (AVANS_ID);
commit;

-- Advances of May 2025 that paid sales: 3500000005001 in cash, 3500000006001 by card (kind 2).
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (3500000005001, 40, 47, '0', '2025-05-02', '2025-05-02 09:00:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY)
  values (3500000005001, 2801, 1, 16, 1, 1, 300, 300, 0, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (3500000006001, 40, 47, '0', '2025-05-02', '2025-05-02 09:30:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, EPAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY, BANK_TRAN)
  values (3500000006001, 2801, 1, 17, 2, 2, 1, 300, 0, 300, 0, '000000000606#AUTH66') matching (DOC_ID);
commit;

-- Closed sales of 300 (500 for the last) and open refunds of them (one line each):
--   3500000010001 by card 300 (kind 2)            - return 3500000010002
--   3500000011001 cash 100 and card 200 (kind 2)  - return 3500000011002, annulment 3500000011003
--   3500000012001 from the cash advance           - return 3500000012002
--   3500000013001 from the card advance           - return 3500000013002
--   3500000014001 in cash 500                     - return 3500000014002
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (3500000010001, 40, 40, '21', '2025-05-03', '2025-05-03 10:00:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, EPAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY, BANK_TRAN)
  values (3500000010001, 2801, 1, 21, 2, 2, 1, 300, 0, 300, 0, '000000001001#AUTH11') matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (3500000011001, 40, 40, '22', '2025-05-03', '2025-05-03 10:10:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, EPAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY, BANK_TRAN)
  values (3500000011001, 2801, 1, 22, 8, 2, 1, 300, 100, 200, 0, '000000001101#AUTH12') matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (3500000012001, 40, 40, '23', '2025-05-03', '2025-05-03 10:20:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY, AVANS_ID)
  values (3500000012001, 2801, 1, 23, 7, 1, 300, 0, 0, 300, 3500000005001) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (3500000013001, 40, 40, '24', '2025-05-03', '2025-05-03 10:30:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY, AVANS_ID)
  values (3500000013001, 2801, 1, 24, 7, 1, 300, 0, 0, 300, 3500000006001) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (3500000014001, 40, 40, '25', '2025-05-03', '2025-05-03 10:40:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY)
  values (3500000014001, 2801, 1, 25, 1, 1, 500, 500, 0, 0) matching (DOC_ID);

update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, STATUS, REF_ID)
  values (3500000010002, 40, 42, '2025-05-04', 21, 11, 0, 3500000010001) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, STATUS, REF_ID)
  values (3500000011002, 40, 42, '2025-05-04', 21, 11, 0, 3500000011001) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, STATUS, REF_ID)
  values (3500000011003, 40, 41, '2025-05-04', 21, 11, 0, 3500000011001) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, STATUS, REF_ID)
  values (3500000012002, 40, 42, '2025-05-04', 21, 11, 0, 3500000012001) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, STATUS, REF_ID)
  values (3500000013002, 40, 42, '2025-05-04', 21, 11, 0, 3500000013001) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, STATUS, REF_ID)
  values (3500000014002, 40, 42, '2025-05-04', 21, 11, 0, 3500000014001) matching (DOC_ID);
commit;
set term ^;
execute block
as
  declare variable id bigint;
  declare variable price numeric(15,2);
begin
  for select d.DOC_ID, iif(d.REF_ID = 3500000014001, 500, 300)
      from DOCS d
      where d.DOC_ID in (3500000010002, 3500000011002, 3500000011003, 3500000012002, 3500000013002, 3500000014002)
      into :id, :price
  do
  begin
    update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, CACHE_INPUT,
        CACHE_PAY, E_PAY, AVANS_PAY, EPAYMENT, BANK_TRAN, AVANS_ID)
      values (:id, 2801, 1, 1, 1, 0, 0, 0, null, 0, 0, 0, null, null, null) matching (DOC_ID);
    update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS)
      values (:id, 1, 3000000002, 1, 1, :price, :price, 0) matching (DOC_ID, NUM);
  end
end^
set term ;^
commit;
