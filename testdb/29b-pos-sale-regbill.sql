-- KelPos bill registration: the database's last preparation of a bill before the register
-- prints it (PR_KM_BILL_BEFORE_CLOSE), the goods properties of the cold-storage reminder (72, 73),
-- the sale window's bill update procedure PR_KM_BILL as far as registration writes it, and
-- register node 2950 of pharmacy 1 with the tests' scriptable register, an open register shift
-- and goods kept cold. Builds on 12-pos-logon, 16-pos-startup and 20-pos-sale. Document ids are
-- BIGINT above 2^31.
set term ^;
execute block
as
  declare procedure ensure_domain(dom varchar(63), definition varchar(200))
  as
  begin
    if (not exists(select 1 from rdb$fields where rdb$field_name = :dom)) then
      execute statement 'create domain ' || dom || ' as ' || definition;
  end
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
  execute procedure ensure_domain('POS_BOOLEAN', 'smallint default 0');
  -- What the sale window's bill row reads beyond the stored receipts.
  execute procedure ensure_column('BILLS', 'PACKED', 'POS_BOOLEAN');
  execute procedure ensure_column('BILLS', 'GIFT_PAY_SUM', 'numeric(15,2)');
  execute procedure ensure_column('BILLS', 'NO_DISCOUNT', 'POS_BOOLEAN');
  execute procedure ensure_column('DOCS', 'CREATEDATE', 'timestamp');
  -- Each call of the preparation procedure, in order.
  execute procedure ensure_table('KM_BEFORE_CLOSE_CALLS', 'N integer not null, DOC_ID bigint, '
    || 'constraint PK_KM_BEFORE_CLOSE_CALLS primary key (N)');
  -- Bill ids are document ids of this database's node (DOC_GN and DOCS.DOC_NODE, see
  -- 20-pos-sale).
  if (not exists(select 1 from rdb$exceptions where rdb$exception_name = 'E_KM_BILL_EMPTY')) then
    execute statement 'create exception E_KM_BILL_EMPTY ''Чек не содержит ни одной строки''';
end^
set term ;^
commit;

set term ^;
-- The bill's last preparation before the print: a bill without lines is refused, and so is a
-- sale whose marking code was sold, reserved or put into another open bill since it was scanned
-- (claimed again, see PR_KM_TAG_FREE in 20-pos-sale). Every call is noted.
create or alter procedure PR_KM_BILL_BEFORE_CLOSE (DOC_ID bigint)
as
declare variable sgtin varchar(27);
begin
  insert into KM_BEFORE_CLOSE_CALLS (N, DOC_ID)
    values ((select coalesce(max(N), 0) + 1 from KM_BEFORE_CLOSE_CALLS), :DOC_ID);
  if (not exists(select 1 from DOCITEM where DOC_ID = :DOC_ID)) then
    exception E_KM_BILL_EMPTY;
  if (exists(select 1 from DOCS d where d.DOC_ID = :DOC_ID and d.DOCTYPE = 40 and d.SUBTYPE = 40)) then
    for select t.SGTIN from DOCITEM_TAGS t where t.DOC_ID = :DOC_ID and t.SGTIN is not null order by t.NUM into :sgtin do
      execute procedure PR_KM_TAG_FREE(:sgtin, :DOC_ID);
end^

-- The sale window's bill header. UKIND 1 stores a new bill (its DOC_ID comes back), 0 writes the
-- header's editable columns and, at registration, the status with the fiscal data (a bill
-- becoming closed gets its close time), 2 removes an unfinished bill with its lines.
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
        GIFT_PAY_SUM = :GIFT_PAY_SUM, EADDR = :EADDR,
        FISC_NUM = :FISC_NUM, FISC_SIGN = :FISC_SIGN, FISC_DATE = :FISC_DATE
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

-- Register node 2950 of pharmacy 1, with the tests' scriptable register (its serial number) and
-- an open register shift from the morning of 14.12.2026.
update or insert into NODES (NODE_ID, NODE_NAME, ISKKM, ROOT_ID) values (2950, 'Касса регистрации', 1, 1) matching (NODE_ID);
update or insert into POSES (POS_ID, DEP_ID, KKM_DRIVER, TAX_SYSTEM) values (2950, 11, 'Тестовая ККМ', 0) matching (POS_ID);
update or insert into KKMS (KKM_ID, KKM_NAME, KKM_MODEL, KKMNO, KKM_NUM, KKM_NODE)
  values (2950, 'Касса регистрации', 'Сценарий', 5, 'SCRIPT02950', 1) matching (KKM_ID);
update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE)
  values (2950, 2950, 2950, 4, '2026-12-14 08:00:00', 0, null) matching (SMEN_ID);

-- Goods kept cold: property 72 (a refrigerator, 2..8 °C) and 73 (a freezer).
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, KIND_ID, TK_ID, INTER_ID, POS_INFO)
  values (2951, 'Инсулин гларгин р-р 100 ЕД/мл 3мл №5', 1, 71, 72, null, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, KIND_ID, TK_ID, INTER_ID, POS_INFO)
  values (2952, 'Вакцина гриппозная 0,5мл №1', 1, 71, 72, null, null) matching (MED_ID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, VALID_DATE)
  values (3000002951, 2951, 2601, 1, 0, '2027-06-30') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, VALID_DATE)
  values (3000002952, 2952, 2601, 1, 0, '2027-06-30') matching (IID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (2951, 72, '1') matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (2952, 73, '1') matching (MED_ID, PROP_ID);
commit;

grant execute on procedure PR_KM_BILL_BEFORE_CLOSE to public;
grant execute on procedure PR_KM_BILL to public;
grant usage on sequence DOC_GN to procedure PR_KM_BILL;
grant select on ORGANIZATION to procedure PR_KM_BILL;
grant all on KM_BEFORE_CLOSE_CALLS to procedure PR_KM_BILL_BEFORE_CLOSE;
grant select on DOCITEM to procedure PR_KM_BILL_BEFORE_CLOSE;
grant select on DOCS to procedure PR_KM_BILL_BEFORE_CLOSE;
grant select on DOCITEM_TAGS to procedure PR_KM_BILL_BEFORE_CLOSE;
grant execute on procedure PR_KM_TAG_FREE to procedure PR_KM_BILL_BEFORE_CLOSE;
grant all on DOCS to procedure PR_KM_BILL;
grant all on BILLS to procedure PR_KM_BILL;
grant all on DOCITEM to procedure PR_KM_BILL;
grant select on MEDPROPS to public;
commit;
