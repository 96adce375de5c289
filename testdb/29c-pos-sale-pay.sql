-- KelPos payment of a sale bill: the columns the sale window's bill row reads beyond the stored
-- receipts of 20-pos-sale (packing, gift-card sum, no-discount flag), the window's update
-- procedure PR_KM_BILL, and an open sale bill and advances for the payment dialog's tests. Builds on 12-pos-logon, 20-pos-sale and
-- 27-pos-bank. Ids the program holds in 64 bits are BIGINT above 2^31.
set term ^;
execute block
as
  declare procedure ensure_column(tbl varchar(63), col varchar(63), definition varchar(200))
  as
  begin
    if (not exists(select 1 from rdb$relation_fields
                   where rdb$relation_name = :tbl and rdb$field_name = :col)) then
      execute statement 'alter table ' || tbl || ' add ' || col || ' ' || definition;
  end
begin
  execute procedure ensure_column('BILLS', 'PACKED', 'POS_BOOLEAN');
  execute procedure ensure_column('BILLS', 'GIFT_PAY_SUM', 'numeric(15,2)');
  execute procedure ensure_column('BILLS', 'NO_DISCOUNT', 'POS_BOOLEAN');
  -- Bill ids are document ids of this database's node (DOC_GN and DOCS.DOC_NODE, see
  -- 20-pos-sale).
end^
set term ;^
commit;

set term ^;
-- The sale window's bill header: UKIND 1 stores a new bill (its DOC_ID comes back), 0 writes the
-- header's editable columns (the status 2 of a registered bill closes it with its fiscal data),
-- 2 removes an unfinished bill with its lines. Money parts missing on a new bill are 0.
create or alter procedure PR_KM_BILL (
  UKIND        smallint,
  BILLTYPE     integer,
  SMEN_ID      integer,
  USMEN        integer,
  USER_ID      integer,
  DEP_ID       integer,
  CHIEF_ID     integer,
  PAYMENT      smallint,
  SALETYPE     integer,
  PREPAID      smallint,
  PAID         smallint,
  CACHE_INPUT  numeric(15,2),
  CACHE_PAY    numeric(15,2),
  E_PAY        numeric(15,2),
  AVANS_PAY    numeric(15,2),
  EPAYMENT     smallint,
  BANK_TRAN    varchar(60),
  AVANS_ID     bigint,
  GIFT_PAY_SUM numeric(15,2),
  EADDR        varchar(100),
  STATUS       smallint,
  FISC_NUM     varchar(20),
  FISC_SIGN    varchar(20),
  FISC_DATE    timestamp,
  OLD_DOC_ID   bigint)
returns (DOC_ID bigint)
as
declare variable node integer;
begin
  if (UKIND = 1) then
  begin
    -- A bill made on the server carries the server's node, one made offline on a register's
    -- own file the register's: the two never meet when the offline bill goes up.
    node = (select first 1 o.NODE_ID from ORGANIZATION o);
    DOC_ID = gen_id(DOC_GN, 1) * iif(node < 1000, 1000, 10000) + node;
    insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, STATUS, DOC_NODE)
      values (:DOC_ID, 40, :BILLTYPE, current_date, :USER_ID, :DEP_ID, 0, :node);
    insert into BILLS (DOC_ID, SMEN_ID, USMEN, CHIEF_ID, PAYMENT, SALETYPE, PREPAID, PAID, CACHE_INPUT,
        CACHE_PAY, E_PAY, AVANS_PAY, EPAYMENT, BANK_TRAN, AVANS_ID, GIFT_PAY_SUM, EADDR)
      values (:DOC_ID, :SMEN_ID, :USMEN, :CHIEF_ID, coalesce(:PAYMENT, 1), coalesce(:SALETYPE, 1),
        coalesce(:PREPAID, 0), coalesce(:PAID, 0), :CACHE_INPUT, coalesce(:CACHE_PAY, 0), coalesce(:E_PAY, 0),
        coalesce(:AVANS_PAY, 0), :EPAYMENT, :BANK_TRAN, :AVANS_ID, :GIFT_PAY_SUM, :EADDR);
  end
  else if (UKIND = 0) then
  begin
    update DOCS set USER_ID = :USER_ID, DEP_ID = :DEP_ID, STATUS = coalesce(:STATUS, STATUS),
        CLOSEDATE = iif(:STATUS = 2, coalesce(CLOSEDATE, current_timestamp), CLOSEDATE)
      where DOC_ID = :OLD_DOC_ID;
    update BILLS set CHIEF_ID = :CHIEF_ID, PAYMENT = :PAYMENT, SALETYPE = :SALETYPE, PREPAID = :PREPAID,
        PAID = :PAID, CACHE_INPUT = :CACHE_INPUT, CACHE_PAY = :CACHE_PAY, E_PAY = :E_PAY,
        AVANS_PAY = :AVANS_PAY, EPAYMENT = :EPAYMENT, BANK_TRAN = :BANK_TRAN, AVANS_ID = :AVANS_ID,
        GIFT_PAY_SUM = :GIFT_PAY_SUM, EADDR = :EADDR, FISC_NUM = :FISC_NUM, FISC_SIGN = :FISC_SIGN,
        FISC_DATE = :FISC_DATE
      where DOC_ID = :OLD_DOC_ID;
    DOC_ID = OLD_DOC_ID;
  end
  else if (UKIND = 2) then
  begin
    delete from DOCITEM where DOC_ID = :OLD_DOC_ID;
    delete from BILLS where DOC_ID = :OLD_DOC_ID;
    delete from DOCS where DOC_ID = :OLD_DOC_ID and STATUS = 0;
    DOC_ID = OLD_DOC_ID;
  end
end^
set term ;^
commit;
grant execute on procedure PR_KM_BILL to public;
grant usage on sequence DOC_GN to procedure PR_KM_BILL;
grant select on ORGANIZATION to procedure PR_KM_BILL;
grant all on DOCS to procedure PR_KM_BILL;
grant all on BILLS to procedure PR_KM_BILL;
grant all on DOCITEM to procedure PR_KM_BILL;
commit;

-- An open sale bill of one line (500.00), to be paid in the payment dialog's tests (they set the
-- parts each case needs), in a closed shift of register 2960, a node no other area starts, so
-- that neither its shift nor its open bill meets another area's start-up.
update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE)
  values (2961, 2960, 2, 3, '2026-12-14 08:00:00', 0, '2026-12-14 20:00:00') matching (SMEN_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, USER_ID, DEP_ID, STATUS)
  values (8000000001, 40, 40, null, '2026-12-14', 21, 11, 0) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, CACHE_INPUT,
    CACHE_PAY, E_PAY, AVANS_PAY, EPAYMENT, BANK_TRAN, AVANS_ID, GIFT_PAY_SUM)
  values (8000000001, 2961, 1, 1, 1, 0, 0, 0, null, 0, 0, 0, null, null, null, null) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS)
  values (8000000001, 1, 3000000002, 1, 1, 500, 500, 0) matching (DOC_ID, NUM);
commit;

-- Advances of 800.00 received in shift 2961: one in a department of this node (1), one in a
-- department of node 2, whose rest a sale here may not use.
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (8000000101, 40, 47, '5', '2026-12-14', '2026-12-14 09:00:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, PREPAID, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY)
  values (8000000101, 2961, 1, 1, 1, 0, 1, 800, 800, 0, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (8000000102, 40, 47, '6', '2026-12-14', '2026-12-14 09:05:00', 21, 13, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, PREPAID, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY)
  values (8000000102, 2961, 1, 1, 1, 0, 1, 800, 800, 0, 0) matching (DOC_ID);
commit;
