-- KelPos goods area: the shift's bills, the sales a return may refer to, and reservations.
-- Register node 3001 of pharmacy 1 (departments 11 and 12) with an earlier closed shift (3101)
-- and the current open one (3102); node 3002 is a second register (its shift 3100 holds the
-- sales to return). Builds on 12-pos-logon,
-- 20-pos-sale and 29-pos-sale-shifts; each table and column is made only where it is missing.
-- Document ids are BIGINT and above 2^31. Sale lines store the stock going out: negative
-- quantities and sums, as the bill lists read them ("-sum(...)").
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
  execute procedure ensure_column('DOCS', 'CREATEDATE', 'timestamp');
  execute procedure ensure_column('DOCS', 'STOCKDATE', 'date');
  execute procedure ensure_column('DOCTYPES', 'PAY_ZNAK', 'smallint');
  execute procedure ensure_column('BILLS', 'EDS_ID', 'integer');
  execute procedure ensure_column('BILLS', 'BONUS_ADD', 'integer');
  execute procedure ensure_column('BILLS', 'BONUS_PAY', 'integer');
  execute procedure ensure_column('BILLS', 'FISC_NUM', 'varchar(20)');
  execute procedure ensure_column('BILLS', 'FISC_SIGN', 'varchar(20)');
  execute procedure ensure_column('BILLS', 'FISC_DATE', 'timestamp');
  execute procedure ensure_column('BILLS', 'RECIPE_ID', 'bigint');
  execute procedure ensure_column('ORGANIZATION', 'KM_SNODE_ID', 'integer');
  -- Days a reservation is held, counted from its stock date.
  execute procedure ensure_column('ORGANIZATION', 'KM_RESERVE_PERIOD', 'integer');

  -- The cards of a bill and their type.
  execute procedure ensure_table('BILL_CARDS', 'CARD_NUM varchar(40) not null, DOC_ID bigint not null, '
    || 'constraint PK_BILL_CARDS primary key (CARD_NUM, DOC_ID)');
  execute procedure ensure_column('BILL_CARDS', 'NUM', 'integer');
  execute procedure ensure_column('BILL_CARDS', 'CARDTYPE', 'integer');

  -- Goods parties: the codes the reservation list shows.
  execute procedure ensure_column('ITEMS', 'ALT_IID', 'bigint');
  execute procedure ensure_column('ITEMS', 'VBARCODE', 'varchar(20)');
  execute procedure ensure_column('ITEMS', 'IVBARCODE', 'varchar(20)');
  execute procedure ensure_column('ITEMS', 'SERIA', 'varchar(40)');
  execute procedure ensure_table('STOCK', 'DEP_ID integer not null, IID bigint not null, '
    || 'constraint PK_STOCK primary key (DEP_ID, IID)');
  execute procedure ensure_column('STOCK', 'PLACE_ID', 'integer');
  execute procedure ensure_table('KM_DEPS', 'POS_ID integer not null, DEP_ID integer not null, '
    || 'constraint PK_KM_DEPS primary key (POS_ID, DEP_ID)');

  -- A reservation: a document of type 17 with its client and, for web orders, the order.
  execute procedure ensure_table('RESERVE', 'DOC_ID bigint not null, constraint PK_RESERVE primary key (DOC_ID)');
  execute procedure ensure_column('RESERVE', 'FIO', 'varchar(60)');
  execute procedure ensure_column('RESERVE', 'PHONE', 'varchar(40)');
  execute procedure ensure_column('RESERVE', 'COMMENT', 'varchar(100)');
  execute procedure ensure_column('RESERVE', 'ADDR', 'varchar(200)');
  execute procedure ensure_column('RESERVE', 'START_TIME', 'timestamp');
  execute procedure ensure_column('RESERVE', 'END_TIME', 'timestamp');
  execute procedure ensure_column('RESERVE', 'POS_ID', 'integer');
  execute procedure ensure_column('RESERVE', 'CREATOR', 'varchar(20)');
  execute procedure ensure_column('RESERVE', 'ORDER_ID', 'bigint');
  execute procedure ensure_column('RESERVE', 'ORD_ID', 'bigint');
  execute procedure ensure_column('RESERVE', 'ORDER_NUM', 'varchar(20)');
  execute procedure ensure_column('RESERVE', 'PAYSUM', 'numeric(15,2)');
  execute procedure ensure_column('RESERVE', 'PAYMENT', 'smallint');
  execute procedure ensure_column('RESERVE', 'PAY_TRAN', 'varchar(60)');
  execute procedure ensure_column('RESERVE', 'AVANS_ID', 'bigint');
  execute procedure ensure_column('RESERVE', 'CLIENT_COMMENT', 'varchar(200)');
  execute procedure ensure_column('RESERVE', 'CLIENT_PASS', 'varchar(20)');
  -- The delivery order of a reservation.
  execute procedure ensure_table('RESERVE_DS', 'DOC_ID bigint not null, constraint PK_RESERVE_DS primary key (DOC_ID)');
  execute procedure ensure_column('RESERVE_DS', 'DS_COMPANY', 'varchar(10)');
  execute procedure ensure_column('RESERVE_DS', 'DS_ORDER_ID', 'varchar(40)');
  execute procedure ensure_column('RESERVE_DS', 'DS_STATE', 'integer');
  execute procedure ensure_column('RESERVE_DS', 'DS_TIME', 'timestamp');

  if (not exists(select 1 from rdb$exceptions where rdb$exception_name = 'E_RESERVE_EMPTY')) then
    execute statement 'create exception E_RESERVE_EMPTY ''Нельзя бронировать пустой чек''';
end^
set term ;^
commit;

set term ^;
-- Turns an open sale bill into a reservation (UKIND 1): a document of type 17 of the bill's
-- department takes the bill's lines with their marking codes, the client's row is written, the
-- bill is removed with all that was its own. A bill with a marking code that was sold meanwhile
-- or that another reservation or bill holds is refused first, naming where the code is (see
-- PR_KM_TAG_FREE in 20-pos-sale). A bill without lines is refused after the first rows are
-- written: the caller's transaction undoes them.
create or alter procedure PR_KM_BILL_RESERVE (
  UKIND smallint,
  BILL_ID bigint,
  FIO varchar(60),
  PHONE varchar(40),
  COMMENT varchar(100))
returns (DOC_ID bigint)
as
declare variable node smallint;
declare variable pos integer;
declare variable sgtin varchar(27);
begin
  if (UKIND <> 1) then
    exit;
  for select t.SGTIN from DOCITEM_TAGS t where t.DOC_ID = :BILL_ID and t.SGTIN is not null into :sgtin do
    execute procedure PR_KM_TAG_FREE(:sgtin, :BILL_ID);
  execute procedure PR_DOCID(17) returning_values :node, :DOC_ID;
  pos = (select s.POS_ID from BILLS b join KM_SMEN s on s.SMEN_ID = b.SMEN_ID where b.DOC_ID = :BILL_ID);
  insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, STOCKDATE, CREATEDATE, USER_ID, DEP_ID, STATUS, DOC_NODE)
    select :DOC_ID, 17, 17, d.DOCNO, current_date, current_date, current_timestamp, d.USER_ID, d.DEP_ID, 2, :node
    from DOCS d where d.DOC_ID = :BILL_ID;
  insert into RESERVE (DOC_ID, FIO, PHONE, COMMENT, START_TIME, END_TIME, POS_ID, CREATOR)
    values (:DOC_ID, :FIO, :PHONE, :COMMENT, current_timestamp, dateadd(3 day to current_timestamp), :pos, 'Касса');
  if (not exists(select 1 from DOCITEM di where di.DOC_ID = :BILL_ID)) then
    exception E_RESERVE_EMPTY;
  -- The lines go with their marking codes and points; the bill's cards go with the bill.
  update DOCITEM set DOC_ID = :DOC_ID where DOC_ID = :BILL_ID;
  update DOCITEM_TAGS set DOC_ID = :DOC_ID where DOC_ID = :BILL_ID;
  update BILL_SCORE set DOC_ID = :DOC_ID where DOC_ID = :BILL_ID;
  delete from BILL_CARDS where DOC_ID = :BILL_ID;
  delete from BILLS where DOC_ID = :BILL_ID;
  delete from DOCS where DOC_ID = :BILL_ID;
end^

-- Releases a reservation: the document is marked deleted and its goods return to stock.
create or alter procedure PR_RESERVE_FREE (DOC_ID bigint)
as
begin
  update DOCS set STATUS = 3 where DOC_ID = :DOC_ID and DOCTYPE = 17;
end^
set term ;^
commit;

update ORGANIZATION set KM_RESERVE_PERIOD = 3 where NODE_ID = 1;
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, BASETYPE) values (17, 'Бронь', null) matching (DOCTYPE);
update DOCTYPES set PAY_ZNAK = 1 where DOCTYPE in (40, 43, 47) and PAY_ZNAK is null;
update DOCTYPES set PAY_ZNAK = -1 where DOCTYPE in (41, 42, 44, 48) and PAY_ZNAK is null;
update DOCTYPES set PAY_ZNAK = 0 where DOCTYPE in (45, 46) and PAY_ZNAK is null;
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (406, 'Аннулировать чек', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (415, 'Показывать суммы', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (424, 'Бронировать чек', 2) matching (TASK_ID);
update or insert into NODES (NODE_ID, NODE_NAME, ISKKM, ROOT_ID) values (3001, 'Касса 3', 1, 1) matching (NODE_ID);
update or insert into NODES (NODE_ID, NODE_NAME, ISKKM, ROOT_ID) values (3002, 'Касса 4', 1, 1) matching (NODE_ID);
update or insert into KM_DEPS (POS_ID, DEP_ID) values (3001, 11) matching (POS_ID, DEP_ID);
update or insert into KM_DEPS (POS_ID, DEP_ID) values (3001, 12) matching (POS_ID, DEP_ID);
update or insert into KM_DEPS (POS_ID, DEP_ID) values (3002, 13) matching (POS_ID, DEP_ID);
update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE)
  values (3100, 3002, 1, 12, '2026-12-11 08:00:00', 0, '2026-12-12 09:00:00') matching (SMEN_ID);
update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE)
  values (3101, 3001, 2, 40, '2026-12-09 08:00:00', 0, '2026-12-09 21:00:00') matching (SMEN_ID);
update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE)
  values (3102, 3001, 2, 41, '2026-12-10 08:00:00', 0, null) matching (SMEN_ID);

update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID) values (3201, 'Аспирин ''Байер'' табл. №10', 2) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID) values (3202, 'Витамин C 100% порошок', 1) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID) values (3203, 'Бинт_стерильный 5м', 1) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID) values (3204, 'Бинт стерильный 7м', 1) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID) values (3205, 'Зеленка 100 мл', 1) matching (MED_ID);
update or insert into PARTIES (PART_ID, PARTNER_ID) values (3301, 701) matching (PART_ID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, ALT_IID, VBARCODE, IVBARCODE, SERIA)
  values (3400000001, 3201, 3301, 1, 1, 3400000101, '4600000000011', null, 'AB123') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, ALT_IID, VBARCODE, IVBARCODE, SERIA)
  values (3400000002, 3202, 3301, 1, 0, null, '4600000000028', null, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, ALT_IID, VBARCODE, IVBARCODE, SERIA)
  values (3400000003, 3203, 3301, 10, 0, null, null, '2900000000035', null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS) values (3400000004, 3204, 3301, 1, 0) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS) values (3400000005, 3205, 3301, 1, 0) matching (IID);
update or insert into STOCK (DEP_ID, IID, PLACE_ID) values (11, 3400000001, 2) matching (DEP_ID, IID);
commit;

-- The shift bills of register 3001: in the current shift a sale paid in cash and by card, its
-- annulment, a return, an unfinished sale, a cashier-shift opening (cash shown as it is), a
-- second cashier's opening, a payout, an advance and a deleted sale; in the earlier shift one sale.
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (7000000001, 40, 40, '101', '2026-12-10', '2026-12-10 09:00:00', '2026-12-10 09:01:00', 21, 11, null, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY, EPAYMENT,
    FISC_NUM, FISC_DATE)
  values (7000000001, 3102, 1, 1, 8, 1, 0, 100.00, 50.50, 0, 2, '11', '2026-12-10 09:01:00') matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (7000000001, 1, 3400000001, -2, 1, 50.00, 50.00, 10) matching (DOC_ID, NUM);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (7000000001, 2, 3400000002, -1, 1, 50.50, 50.50, 10) matching (DOC_ID, NUM);
update or insert into BILL_CARDS (CARD_NUM, DOC_ID, NUM, CARDTYPE) values ('2900000000017', 7000000001, 1, 1) matching (CARD_NUM, DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (7000000002, 40, 41, '102', '2026-12-10', '2026-12-10 09:10:00', '2026-12-10 09:11:00', 21, 11, 7000000001, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7000000002, 3102, 1, 2, 8, 1, 0, 100.00, 50.50, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (7000000003, 40, 42, '103', '2026-12-10', '2026-12-10 09:20:00', '2026-12-10 09:21:00', 21, 11, 7000000001, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7000000003, 3102, 1, 3, 1, 1, 0, 50.00, 0, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (7000000004, 40, 40, '104', '2026-12-10', '2026-12-10 09:30:00', null, 21, 11, null, 0) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7000000004, 3102, 1, 4, 1, 1, 0, 0, 0, 0) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (7000000004, 1, 3400000002, -1, 1, 50.50, 50.50, 10) matching (DOC_ID, NUM);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (7000000005, 40, 45, '105', '2026-12-10', '2026-12-10 08:05:00', '2026-12-10 08:05:00', 21, 11, null, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7000000005, 3102, 1, 5, 1, 1, 0, 1500.00, 0, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (7000000006, 40, 45, '106', '2026-12-10', '2026-12-10 12:00:00', '2026-12-10 12:00:00', 22, 11, null, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7000000006, 3102, 2, 6, 1, 1, 0, 700.00, 0, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (7000000007, 40, 44, '107', '2026-12-10', '2026-12-10 13:00:00', '2026-12-10 13:00:00', 21, 11, null, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7000000007, 3102, 1, 7, 1, 1, 0, 200.00, 0, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (7000000008, 40, 47, '108', '2026-12-10', '2026-12-10 14:00:00', '2026-12-10 14:00:00', 21, 11, null, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7000000008, 3102, 1, 8, 1, 1, 0, 300.00, 0, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (7000000009, 40, 40, '109', '2026-12-10', '2026-12-10 15:00:00', null, 21, 11, null, 3) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7000000009, 3102, 1, 9, 1, 1, 0, 0, 0, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (7000000011, 40, 40, '91', '2026-12-09', '2026-12-09 10:00:00', '2026-12-09 10:01:00', 21, 11, null, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7000000011, 3101, 1, 1, 1, 1, 0, 50.50, 0, 0) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (7000000011, 1, 3400000002, -1, 1, 50.50, 50.50, 10) matching (DOC_ID, NUM);

-- Sales to return, closed around 11.12.2026: numbers 501 and 502 (the second is 501st in its
-- shift), one closed at midnight after the 11th, one a second later, one of another pharmacy's
-- department, one of a department the employee only sees, an unfinished one and a return.
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (7100000001, 40, 40, '501', '2026-12-11', '2026-12-11 10:00:00', '2026-12-11 10:00:30', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7100000001, 3100, 1, 7, 1, 1, 0, 131.00, 0, 0) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (7100000001, 1, 3400000001, -2, 1, 50.00, 50.00, 10) matching (DOC_ID, NUM);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (7100000001, 2, 3400000002, -1, 1, 19.50, 19.50, 10) matching (DOC_ID, NUM);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (7100000001, 3, 3400000004, -1, 1, 11.50, 11.50, 10) matching (DOC_ID, NUM);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (7100000002, 40, 40, '502', '2026-12-11', '2026-12-11 23:59:00', '2026-12-12 00:00:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7100000002, 3100, 1, 501, 2, 1, 0, 0, 42.34, 0) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (7100000002, 1, 3400000003, -10, 10, 12.34, 12.34, 10) matching (DOC_ID, NUM);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (7100000002, 2, 3400000005, -1, 1, 30.00, 30.00, 10) matching (DOC_ID, NUM);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (7100000003, 40, 40, '503', '2026-12-12', '2026-12-12 00:00:00', '2026-12-12 00:00:01', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7100000003, 3100, 1, 9, 1, 1, 0, 30.00, 0, 0) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (7100000003, 1, 3400000005, -1, 1, 30.00, 30.00, 10) matching (DOC_ID, NUM);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (7100000004, 40, 40, '504', '2026-12-11', '2026-12-11 11:00:00', '2026-12-11 11:00:30', 21, 13, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7100000004, 3100, 1, 10, 1, 1, 0, 30.00, 0, 0) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (7100000004, 1, 3400000005, -1, 1, 30.00, 30.00, 10) matching (DOC_ID, NUM);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (7100000005, 40, 40, '505', '2026-12-11', '2026-12-11 12:00:00', '2026-12-11 12:00:30', 21, 12, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7100000005, 3100, 1, 11, 1, 1, 0, 30.00, 0, 0) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (7100000005, 1, 3400000005, -1, 1, 30.00, 30.00, 10) matching (DOC_ID, NUM);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (7100000006, 40, 40, '506', '2026-12-11', '2026-12-11 13:00:00', '2026-12-11 13:00:30', 21, 11, 0) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7100000006, 3100, 1, 12, 1, 1, 0, 0, 0, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (7100000007, 40, 42, '507', '2026-12-11', '2026-12-11 14:00:00', '2026-12-11 14:00:30', 21, 11, 7100000001, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (7100000007, 3100, 1, 13, 1, 1, 0, 19.50, 0, 0) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (7100000007, 1, 3400000002, 1, 1, 19.50, 19.50, 10) matching (DOC_ID, NUM);
commit;

-- Reservations of register 3001's departments (stock dates relative to the day the database is
-- made): its own; one from the web site; one made at register 3002; delivery orders returned by
-- the courier (101), paid by the service (100) and on the way (3); one just inside the period and
-- one just outside; a released one; one of another register's department.
set term ^;
execute block
as
  declare variable id bigint;
  declare variable n integer;
begin
  n = 0;
  for select x.ID from (
      select 8000000001 as ID from RDB$DATABASE union all select 8000000002 from RDB$DATABASE
      union all select 8000000003 from RDB$DATABASE union all select 8000000004 from RDB$DATABASE
      union all select 8000000005 from RDB$DATABASE union all select 8000000006 from RDB$DATABASE
      union all select 8000000007 from RDB$DATABASE union all select 8000000008 from RDB$DATABASE
      union all select 8000000009 from RDB$DATABASE union all select 8000000010 from RDB$DATABASE) x
    into :id
  do
  begin
    n = n + 1;
    update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, STOCKDATE, CREATEDATE, USER_ID, DEP_ID, STATUS)
      values (:id, 17, 17, 'Б-' || :n, current_date,
        case :n when 7 then current_date - 3 when 8 then current_date - 2 else current_date end,
        current_timestamp, 21, iif(:n = 10, 13, 11), iif(:n = 9, 3, 2)) matching (DOC_ID);
    update or insert into RESERVE (DOC_ID, FIO, PHONE, START_TIME, POS_ID, CREATOR, PAYSUM, CLIENT_PASS)
      values (:id, 'Клиент ' || :n, '+7900000000' || mod(:n, 10),
        dateadd(:n minute to cast(current_date as timestamp)), iif(:n = 3, 3002, 3001),
        iif(:n = 2, 'Сайт', 'Касса'), iif(:n = 2, 100, 0), 'P' || :n) matching (DOC_ID);
    update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, LPRICE, NDS)
      values (:id, 1, 3400000001, 1, 1, 50.00, 50.00, 40.00, 10) matching (DOC_ID, NUM);
    if (n = 1) then
      update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, LPRICE, NDS)
        values (:id, 2, 3400000003, 5, 10, 12.34, 12.34, 10.00, 10) matching (DOC_ID, NUM);
    if (n in (4, 5, 6)) then
      update or insert into RESERVE_DS (DOC_ID, DS_COMPANY, DS_ORDER_ID, DS_STATE, DS_TIME)
        values (:id, 'Курьер', 'DS-' || :n, case :n when 4 then 101 when 5 then 100 else 3 end, current_timestamp)
        matching (DOC_ID);
  end
end^
set term ;^
commit;

grant all on DOCS to procedure PR_KM_BILL_RESERVE;
grant all on BILLS to procedure PR_KM_BILL_RESERVE;
grant all on DOCITEM to procedure PR_KM_BILL_RESERVE;
grant all on DOCITEM_TAGS to procedure PR_KM_BILL_RESERVE;
grant all on BILL_SCORE to procedure PR_KM_BILL_RESERVE;
grant all on BILL_CARDS to procedure PR_KM_BILL_RESERVE;
grant all on RESERVE to procedure PR_KM_BILL_RESERVE;
grant select on KM_SMEN to procedure PR_KM_BILL_RESERVE;
grant execute on procedure PR_DOCID to procedure PR_KM_BILL_RESERVE;
grant execute on procedure PR_KM_TAG_FREE to procedure PR_KM_BILL_RESERVE;
grant all on DOCS to procedure PR_RESERVE_FREE;
commit;
