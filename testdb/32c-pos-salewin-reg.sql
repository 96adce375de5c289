-- KelPos sale window, bills made from other documents: an annulment (41) takes every line of the
-- sale it refers to when it is first stored, a return (42) gets its lines from PR_KM_RETURN_ITEMS
-- (with or without the marked goods), a sale stored with the DOC_ID of a reservation takes the
-- reservation's goods. Closed sales of register 2950 to annul and return (plain goods, marked
-- goods only, both, a gift card), and register node 3260 where registration is switched off.
-- Builds on 20-pos-sale, 29a-pos-sale-init, 29b-pos-sale-regbill and 30c-pos-goods-bills. Document ids are BIGINT
-- above 2^31.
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
  execute procedure ensure_column('POSES', 'STOP_REG_BILL', 'smallint default 0');
  if (not exists(select 1 from rdb$exceptions where rdb$exception_name = 'E_KM_RETURN_EMPTY')) then
    execute statement 'create exception E_KM_RETURN_EMPTY ''В чеке продажи нет товаров для возврата''';
  if (not exists(select 1 from rdb$exceptions where rdb$exception_name = 'E_KM_RESERVE')) then
    execute statement 'create exception E_KM_RESERVE ''Бронь не может быть взята в чек''';
end^
set term ;^
commit;

set term ^;
-- The lines of return bill DOC_ID from sale REF_ID: what the sale holds less what closed returns
-- of it took already, at the sale's prices (quantities compared without the stored sign); marked goods (with their codes) only when RETURN_TAGS
-- is 1. A return left without lines is refused.
create or alter procedure PR_KM_RETURN_ITEMS (DOC_ID bigint, REF_ID bigint, RETURN_TAGS smallint)
as
declare variable num integer;
declare variable iid bigint;
declare variable qtty integer;
declare variable divisor integer;
declare variable eprice numeric(15,2);
declare variable rprice numeric(15,2);
declare variable lprice numeric(15,2);
declare variable nds numeric(5,2);
declare variable has_tags smallint;
declare variable sgtin varchar(27);
declare variable returned integer;
declare variable n integer;
declare variable first_n integer;
begin
  n = coalesce((select max(NUM) from DOCITEM where DOC_ID = :DOC_ID), 0);
  first_n = n;
  for select di.NUM, di.IID, abs(di.QTTY), di.DIVISOR, di.EPRICE, di.RPRICE, di.LPRICE, di.NDS,
        coalesce(i.HAS_TAGS, 0), t.SGTIN
      from DOCITEM di
        join ITEMS i on i.IID = di.IID
        left join DOCITEM_TAGS t on t.DOC_ID = di.DOC_ID and t.NUM = di.NUM
      where di.DOC_ID = :REF_ID
      order by di.NUM
      into :num, :iid, :qtty, :divisor, :eprice, :rprice, :lprice, :nds, :has_tags, :sgtin
  do
  begin
    if (has_tags = 0 or RETURN_TAGS = 1) then
    begin
      returned = coalesce((select sum(abs(r.QTTY)) from DOCITEM r join DOCS d on d.DOC_ID = r.DOC_ID
                           where d.REF_ID = :REF_ID and d.SUBTYPE = 42 and d.STATUS = 2 and r.IID = :iid), 0);
      if (qtty - returned > 0) then
      begin
        n = n + 1;
        insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, LPRICE, NDS)
          values (:DOC_ID, :n, :iid, :qtty - :returned, :divisor, :eprice, :rprice, :lprice, :nds);
        if (sgtin is not null) then
          insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (:DOC_ID, :n, :sgtin);
        -- What the return may hold of the line at most.
        update or insert into KM_ONE_BILL_ITEM (NUM, SQTTY) values (:n, :qtty - :returned) matching (NUM);
      end
    end
  end
  if (n = first_n) then
    exception E_KM_RETURN_EMPTY;
end^

-- A return's line is a share of what its sale sold of the goods and no return took back yet (closed
-- returns and the other lines of this one): sums in proportion to the packs, and the line that takes
-- all that is left takes all the sums left, so a sale returned in parts comes back to the kopeck.
-- It runs after the line's own sums (and an outside system's discount) are laid.
create or alter trigger TESTDB_RETURN_LINE_SUMS for DOCITEM active before insert or update position 20
as
declare variable ref_id bigint;
declare variable qtty integer;
declare variable sold_qtty integer;
declare variable sold_rsum numeric(15,2);
declare variable sold_disc numeric(15,2);
declare variable back_qtty integer;
declare variable back_rsum numeric(15,2);
declare variable back_disc numeric(15,2);
declare variable this_back_qtty integer;
declare variable this_back_rsum numeric(15,2);
declare variable this_back_disc numeric(15,2);
begin
  -- Only while the return is open: a closed return's lines keep the sums it was registered with.
  ref_id = (select d.REF_ID from DOCS d
            where d.DOC_ID = new.DOC_ID and d.DOCTYPE = 40 and d.SUBTYPE = 42 and d.STATUS <> 2);
  if (ref_id is null) then
    exit;
  -- A sale under an outside discount system: that system splits its discount over the returns.
  if (exists(select 1 from BILLS b where b.DOC_ID = :ref_id and b.EDS_ID is not null)) then
    exit;
  select sum(abs(s.QTTY)), sum(abs(s.RSUM)), sum(abs(s.DISCSUM)) from DOCITEM s
    where s.DOC_ID = :ref_id and s.IID = new.IID
    into :sold_qtty, :sold_rsum, :sold_disc;
  if (sold_qtty is null or sold_rsum is null or sold_disc is null) then
    exit;
  select coalesce(sum(abs(r.QTTY)), 0), coalesce(sum(abs(r.RSUM)), 0), coalesce(sum(abs(r.DISCSUM)), 0)
    from DOCITEM r join DOCS d on d.DOC_ID = r.DOC_ID
    where d.REF_ID = :ref_id and d.SUBTYPE = 42 and d.STATUS = 2 and r.IID = new.IID
    into :back_qtty, :back_rsum, :back_disc;
  select coalesce(sum(abs(r.QTTY)), 0), coalesce(sum(abs(r.RSUM)), 0), coalesce(sum(abs(r.DISCSUM)), 0)
    from DOCITEM r
    where r.DOC_ID = new.DOC_ID and r.IID = new.IID and r.NUM <> new.NUM
    into :this_back_qtty, :this_back_rsum, :this_back_disc;
  back_qtty = back_qtty + this_back_qtty;
  back_rsum = back_rsum + this_back_rsum;
  back_disc = back_disc + this_back_disc;
  qtty = abs(new.QTTY);
  if (sold_qtty - back_qtty <= 0) then
    exit;
  if (qtty >= sold_qtty - back_qtty) then
  begin
    new.RSUM = sold_rsum - back_rsum;
    new.DISCSUM = sold_disc - back_disc;
  end
  else
  begin
    new.RSUM = round(cast((sold_rsum - back_rsum) * qtty as numeric(18,4)) / (sold_qtty - back_qtty), 2);
    new.DISCSUM = round(cast((sold_disc - back_disc) * qtty as numeric(18,4)) / (sold_qtty - back_qtty), 2);
  end
  new.ASUM = new.RSUM - new.DISCSUM;
  new.NDSSUM = round(new.ASUM * new.NDS / (100 + new.NDS), 2);
end^

-- A reservation is in at most one open bill, whichever till takes it: the first store of the
-- sale bill DOC_ID that takes reservation RESERVE_ID asks here. Refuses a reservation no longer
-- held (status other than 2), naming where it went: another open bill, a sale, or released.
-- With CLAIM 1 the reservation's own row is written first (its status to 3, held no longer, so
-- no list shows it): a store taking it at the same time, or one that took it after this
-- transaction's snapshot began (whose bill the check cannot see), makes this claim fail on the
-- row instead of two bills taking it; the failure is refused in words. CLAIM 0 only checks.
create or alter procedure TESTDB_RESERVE_CLAIM (RESERVE_ID bigint, DOC_ID bigint, CLAIM smallint)
as
declare variable docno varchar(20);
declare variable fio varchar(60);
declare variable status smallint;
declare variable claimed integer;
declare variable what varchar(120);
declare variable holder bigint;
declare variable holder_no varchar(20);
declare variable holder_status smallint;
begin
  select trim(d.DOCNO), trim(r.FIO), d.STATUS
    from DOCS d left join RESERVE r on r.DOC_ID = d.DOC_ID
    where d.DOC_ID = :RESERVE_ID and d.DOCTYPE = 17
    into :docno, :fio, :status;
  what = 'Бронь № ' || coalesce(nullif(docno, ''), cast(RESERVE_ID as varchar(20)))
    || coalesce(', клиент ' || nullif(fio, '') || ',', '');
  if (CLAIM = 1) then
  begin
    begin
      update DOCS set STATUS = 3 where DOC_ID = :RESERVE_ID and DOCTYPE = 17 and STATUS = 2;
      claimed = row_count;
      when gdscode lock_conflict, gdscode deadlock, gdscode update_conflict, gdscode lock_timeout do
        exception E_KM_RESERVE what || ' занята другой кассой, повторите';
    end
    if (claimed = 1) then
      exit;
  end
  else if (status = 2) then
    exit;
  select first 1 b.DOC_ID, trim(b.DOCNO), b.STATUS from DOCS b
    where b.REF_ID = :RESERVE_ID and b.DOCTYPE = 40 and b.SUBTYPE = 40 and b.DOC_ID is distinct from :DOC_ID
    order by b.DOC_ID desc
    into :holder, :holder_no, :holder_status;
  if (holder_status in (0, 1)) then
    exception E_KM_RESERVE what || ' уже в другом открытом чеке № ' || coalesce(nullif(holder_no, ''), cast(holder as varchar(20)));
  if (holder_status = 2) then
    exception E_KM_RESERVE what || ' уже продана';
  exception E_KM_RESERVE what || ' снята';
end^

-- A bill stored with a reference: an annulment or a return keeps the sale's discount, and an
-- annulment takes all of the sale's lines with their codes; a sale referring to a reservation
-- takes the reservation's goods with their codes and points, and the reservation is held no
-- longer. A reservation another bill took or takes at the same instant (TESTDB_RESERVE_CLAIM),
-- or holding a marking code that was sold meanwhile, or that another bill or reservation holds
-- (PR_KM_TAG_FREE in 20-pos-sale), is not taken: the database's reason stops the bill's first
-- store and nothing moves, so no bill of it is left.
create or alter trigger TESTDB_BILLS_FROM_REF for BILLS active after insert position 10
as
declare variable subtype integer;
declare variable ref_id bigint;
declare variable ref_type integer;
declare variable num integer;
declare variable qtty integer;
declare variable sgtin varchar(27);
begin
  select d.SUBTYPE, d.REF_ID from DOCS d where d.DOC_ID = new.DOC_ID into :subtype, :ref_id;
  if (ref_id is null) then
    exit;
  ref_type = (select d.DOCTYPE from DOCS d where d.DOC_ID = :ref_id);
  if (subtype in (41, 42)) then
    update BILLS set DISCOUNT = (select b.DISCOUNT from BILLS b where b.DOC_ID = :ref_id)
      where DOC_ID = new.DOC_ID;
  -- The lines only for a bill the sale window stores through PR_KM_BILL; bills other tests write
  -- row by row keep the lines they write themselves.
  if (rdb$get_context('USER_TRANSACTION', 'KM_BILL_NEW') is distinct from '1') then
    exit;
  if (subtype = 41) then
  begin
    insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, LPRICE, NDS, PLACE_ID)
      select new.DOC_ID, di.NUM, di.IID, di.QTTY, di.DIVISOR, di.EPRICE, di.RPRICE, di.LPRICE, di.NDS, di.PLACE_ID
      from DOCITEM di where di.DOC_ID = :ref_id;
    insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN)
      select new.DOC_ID, t.NUM, t.SGTIN from DOCITEM_TAGS t where t.DOC_ID = :ref_id;
    -- What the annulment may hold of each line: all of it.
    for select di.NUM, abs(di.QTTY) from DOCITEM di where di.DOC_ID = :ref_id into :num, :qtty do
      update or insert into KM_ONE_BILL_ITEM (NUM, SQTTY) values (:num, :qtty) matching (NUM);
  end
  else if (subtype = 40 and ref_type = 17) then
  begin
    -- Where a reservation taken already went is told first; its codes, then the reservation
    -- itself, are claimed before anything moves.
    execute procedure TESTDB_RESERVE_CLAIM(:ref_id, new.DOC_ID, 0);
    for select t.SGTIN from DOCITEM_TAGS t where t.DOC_ID = :ref_id and t.SGTIN is not null into :sgtin do
      execute procedure PR_KM_TAG_FREE(:sgtin, :ref_id);
    execute procedure TESTDB_RESERVE_CLAIM(:ref_id, new.DOC_ID, 1);
    update DOCITEM set DOC_ID = new.DOC_ID where DOC_ID = :ref_id;
    update DOCITEM_TAGS set DOC_ID = new.DOC_ID where DOC_ID = :ref_id;
    update BILL_SCORE set DOC_ID = new.DOC_ID where DOC_ID = :ref_id;
  end
end^
set term ;^
commit;

-- Goods of the sales below: a plain one, a marked one, a gift card.
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, KIND_ID, TK_ID, INTER_ID, POS_INFO)
  values (3251, 'Ибупрофен табл. 400мг №20', 1, 71, 72, null, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, KIND_ID, TK_ID, INTER_ID, POS_INFO)
  values (3252, 'Арбидол капс. 100мг №20', 1, 71, 72, null, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, KIND_ID, TK_ID, INTER_ID, POS_INFO)
  values (3253, 'Подарочная карта 1000', null, 333, null, null, null) matching (MED_ID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, VALID_DATE)
  values (3000003251, 3251, 2601, 1, 0, '2027-10-31') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, VALID_DATE)
  values (3000003252, 3252, 2601, 1, 1, '2027-08-31') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, VALID_DATE)
  values (3000003253, 3253, 2601, 1, 0, null) matching (IID);
commit;

-- Closed sales of register shift 2950 (14.12.2026), paid in cash:
--   8200000101  plain goods only (2 x 150.00 and 1 x 89.90)
--   8200000102  marked goods only (1 x 512.00 with its code)
--   8200000103  plain and marked (1 x 150.00, 1 x 512.00 with its code), 10 % discount
--   8200000104  a gift card and plain goods (1 x 1000.00, 1 x 150.00)
delete from DOCITEM_TAGS where DOC_ID between 8200000101 and 8200000104;
delete from DOCITEM where DOC_ID between 8200000101 and 8200000104;
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (8200000101, 40, 40, '101', '2026-12-14', '2026-12-14 10:01:00', 21, 11, null, 2) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (8200000102, 40, 40, '102', '2026-12-14', '2026-12-14 10:02:00', 21, 11, null, 2) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (8200000103, 40, 40, '103', '2026-12-14', '2026-12-14 10:03:00', 21, 11, null, 2) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (8200000104, 40, 40, '104', '2026-12-14', '2026-12-14 10:04:00', 21, 11, null, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, CACHE_INPUT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (8200000101, 2950, 1, 101, 1, 1, 0, 0, 1, 389.90, 389.90, 0, 0) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, CACHE_INPUT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (8200000102, 2950, 1, 102, 1, 1, 0, 0, 1, 512.00, 512.00, 0, 0) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, CACHE_INPUT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (8200000103, 2950, 1, 103, 1, 1, 10, 0, 1, 595.80, 595.80, 0, 0) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, CACHE_INPUT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (8200000104, 2950, 1, 104, 1, 1, 0, 0, 1, 1150.00, 1150.00, 0, 0) matching (DOC_ID);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (8200000101, 1, 3000003251, 2, 1, 150.00, 150.00, 10);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (8200000101, 2, 3000000002, 1, 1, 89.90, 89.90, 20);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (8200000102, 1, 3000003252, 1, 1, 512.00, 512.00, 10);
insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (8200000102, 1, '04607028393120RTX5Z8K9QWE2M');
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (8200000103, 1, 3000003251, 1, 1, 150.00, 150.00, 10);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (8200000103, 2, 3000003252, 1, 1, 512.00, 512.00, 10);
insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (8200000103, 2, '04607028393120A1B2C3D4E5F6G');
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (8200000104, 1, 3000003253, 1, 1, 1000.00, 1000.00, 0);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) values (8200000104, 2, 3000003251, 1, 1, 150.00, 150.00, 10);
commit;

-- A reservation a sale bill took back is the bill's until the bill is registered: a bill removed
-- unpaid (cleared, or an unfinished one removed at a register's start, by whatever procedure)
-- gives it back whole, its goods, points and marking codes as they were when taken and its
-- status, whatever the cashier changed in the bill meanwhile. A bill whose goods went into a
-- reservation of their own gives nothing back; a code that went into another bill, reservation
-- or sale meanwhile stays where it is, and its line comes back without it. Until then the lines
-- taken are the bill's like any other: their quantities change against the department's stock.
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
  execute procedure ensure_column('DOCITEM_TAGS', 'MANUAL_INPUT', 'smallint');
  execute procedure ensure_column('KM_ONE_BILL_ITEM', 'PLACE_ID', 'integer');
  execute procedure ensure_table('TESTDB_RESERVE_TAKEN', 'BILL_ID bigint not null, RESERVE_ID bigint not null, '
    || 'STATUS smallint, constraint PK_TESTDB_RESERVE_TAKEN primary key (BILL_ID)');
  execute procedure ensure_table('TESTDB_RESERVE_TAKEN_ITEM', 'BILL_ID bigint not null, NUM integer not null, '
    || 'IID bigint, QTTY integer, DIVISOR integer, EPRICE numeric(15,2), RPRICE numeric(15,2), '
    || 'LPRICE numeric(15,2), NDS numeric(5,2), BONSUM numeric(15,2), DIS_MATRIX_ID integer, PLACE_ID integer, '
    || 'SCORE integer, constraint PK_TESTDB_RESERVE_TAKEN_ITEM primary key (BILL_ID, NUM)');
  execute procedure ensure_table('TESTDB_RESERVE_TAKEN_TAG', 'BILL_ID bigint not null, NUM integer not null, '
    || 'SGTIN varchar(27), MANUAL_INPUT smallint, constraint PK_TESTDB_RESERVE_TAKEN_TAG primary key (BILL_ID, NUM)');
  execute procedure ensure_table('TESTDB_RESERVE_TAKEN_SCORE', 'BILL_ID bigint not null, NUM integer not null, '
    || 'SCORE integer, constraint PK_TESTDB_RESERVE_TAKEN_SCORE primary key (BILL_ID, NUM)');
end^
set term ;^
commit;

set term ^;
create or alter procedure TESTDB_RESERVE_FORGET (BILL_ID bigint)
as
begin
  delete from TESTDB_RESERVE_TAKEN_ITEM where BILL_ID = :BILL_ID;
  delete from TESTDB_RESERVE_TAKEN_TAG where BILL_ID = :BILL_ID;
  delete from TESTDB_RESERVE_TAKEN_SCORE where BILL_ID = :BILL_ID;
  delete from TESTDB_RESERVE_TAKEN where BILL_ID = :BILL_ID;
end^

-- Runs before TESTDB_BILLS_FROM_REF moves the reservation's rows; a take-back it refuses undoes
-- this with the bill's store.
create or alter trigger TESTDB_RESERVE_KEEP for BILLS active after insert position 5
as
declare variable ref_id bigint;
begin
  if (rdb$get_context('USER_TRANSACTION', 'KM_BILL_NEW') is distinct from '1') then
    exit;
  select d.REF_ID from DOCS d where d.DOC_ID = new.DOC_ID and d.SUBTYPE = 40 into :ref_id;
  if (not exists(select 1 from DOCS r where r.DOC_ID = :ref_id and r.DOCTYPE = 17)) then
    exit;
  insert into TESTDB_RESERVE_TAKEN (BILL_ID, RESERVE_ID, STATUS)
    select new.DOC_ID, r.DOC_ID, r.STATUS from DOCS r where r.DOC_ID = :ref_id;
  insert into TESTDB_RESERVE_TAKEN_ITEM (BILL_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, LPRICE, NDS, BONSUM,
      DIS_MATRIX_ID, PLACE_ID, SCORE)
    select new.DOC_ID, di.NUM, di.IID, di.QTTY, di.DIVISOR, di.EPRICE, di.RPRICE, di.LPRICE, di.NDS, di.BONSUM,
      di.DIS_MATRIX_ID, di.PLACE_ID, di.SCORE
    from DOCITEM di where di.DOC_ID = :ref_id;
  insert into TESTDB_RESERVE_TAKEN_TAG (BILL_ID, NUM, SGTIN, MANUAL_INPUT)
    select new.DOC_ID, t.NUM, t.SGTIN, t.MANUAL_INPUT from DOCITEM_TAGS t where t.DOC_ID = :ref_id and t.SGTIN is not null;
  insert into TESTDB_RESERVE_TAKEN_SCORE (BILL_ID, NUM, SCORE)
    select new.DOC_ID, s.NUM, s.SCORE from BILL_SCORE s where s.DOC_ID = :ref_id;
end^

-- The lines taken are the bill's own: the stock left beside each (what a changed quantity is
-- checked against) is the department's, as for a line the cashier adds.
create or alter trigger TESTDB_RESERVE_TAKEN_STOCK for BILLS active after insert position 15
as
declare variable num integer;
declare variable sqtty integer;
declare variable place_id integer;
begin
  if (not exists(select 1 from TESTDB_RESERVE_TAKEN k where k.BILL_ID = new.DOC_ID)) then
    exit;
  for select di.NUM, coalesce(s.QTTY, 0), di.PLACE_ID
      from DOCITEM di
        join DOCS d on d.DOC_ID = di.DOC_ID
        left join STOCK s on s.DEP_ID = d.DEP_ID and s.IID = di.IID
      where di.DOC_ID = new.DOC_ID
      into :num, :sqtty, :place_id
  do
    update or insert into KM_ONE_BILL_ITEM (NUM, SQTTY, PLACE_ID) values (:num, :sqtty, :place_id) matching (NUM);
end^

-- The bill is gone: a reservation still taken (no goods of its own) gets back what it had.
create or alter trigger TESTDB_RESERVE_GIVE_BACK for DOCS active after delete position 0
as
declare variable reserve_id bigint;
declare variable status smallint;
declare variable num integer;
declare variable sgtin varchar(27);
declare variable manual smallint;
begin
  select k.RESERVE_ID, k.STATUS from TESTDB_RESERVE_TAKEN k where k.BILL_ID = old.DOC_ID into :reserve_id, :status;
  if (reserve_id is null) then
    exit;
  if (exists(select 1 from DOCS r where r.DOC_ID = :reserve_id and r.DOCTYPE = 17)
      and not exists(select 1 from DOCITEM di where di.DOC_ID = :reserve_id)) then
  begin
    insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, LPRICE, NDS, BONSUM, DIS_MATRIX_ID, PLACE_ID,
        SCORE)
      select :reserve_id, k.NUM, k.IID, k.QTTY, k.DIVISOR, k.EPRICE, k.RPRICE, k.LPRICE, k.NDS, k.BONSUM,
        k.DIS_MATRIX_ID, k.PLACE_ID, k.SCORE
      from TESTDB_RESERVE_TAKEN_ITEM k where k.BILL_ID = old.DOC_ID;
    insert into BILL_SCORE (DOC_ID, NUM, SCORE)
      select :reserve_id, k.NUM, k.SCORE from TESTDB_RESERVE_TAKEN_SCORE k where k.BILL_ID = old.DOC_ID;
    for select k.NUM, k.SGTIN, k.MANUAL_INPUT from TESTDB_RESERVE_TAKEN_TAG k where k.BILL_ID = old.DOC_ID
      into :num, :sgtin, :manual
    do
    begin
      execute procedure PR_KM_TAG_FREE(:sgtin, :reserve_id);
      insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN, MANUAL_INPUT) values (:reserve_id, :num, :sgtin, :manual);
      -- Held elsewhere now (or claimed this instant by another till): the code stays there.
      when any do
      begin
      end
    end
    update DOCS set STATUS = :status where DOC_ID = :reserve_id;
  end
  execute procedure TESTDB_RESERVE_FORGET(old.DOC_ID);
end^

-- A registered bill keeps what it took; so does a bill whose goods went into a reservation of
-- their own (the bill reserved again).
create or alter trigger TESTDB_RESERVE_KEEP_DONE for DOCS active after update position 0
as
begin
  if (new.STATUS = 2 and old.STATUS is distinct from 2) then
    execute procedure TESTDB_RESERVE_FORGET(new.DOC_ID);
end^

create or alter trigger TESTDB_RESERVE_KEEP_MOVED for DOCITEM active after update position 50
as
begin
  if (new.DOC_ID is distinct from old.DOC_ID) then
    if (exists(select 1 from DOCS d where d.DOC_ID = new.DOC_ID and d.DOCTYPE = 17)) then
      execute procedure TESTDB_RESERVE_FORGET(old.DOC_ID);
end^
set term ;^
commit;

grant all on TESTDB_RESERVE_TAKEN to procedure TESTDB_RESERVE_FORGET;
grant all on TESTDB_RESERVE_TAKEN_ITEM to procedure TESTDB_RESERVE_FORGET;
grant all on TESTDB_RESERVE_TAKEN_TAG to procedure TESTDB_RESERVE_FORGET;
grant all on TESTDB_RESERVE_TAKEN_SCORE to procedure TESTDB_RESERVE_FORGET;
grant select on DOCS to trigger TESTDB_RESERVE_KEEP;
grant select on DOCITEM to trigger TESTDB_RESERVE_KEEP;
grant select on DOCITEM_TAGS to trigger TESTDB_RESERVE_KEEP;
grant select on BILL_SCORE to trigger TESTDB_RESERVE_KEEP;
grant all on TESTDB_RESERVE_TAKEN to trigger TESTDB_RESERVE_KEEP;
grant all on TESTDB_RESERVE_TAKEN_ITEM to trigger TESTDB_RESERVE_KEEP;
grant all on TESTDB_RESERVE_TAKEN_TAG to trigger TESTDB_RESERVE_KEEP;
grant all on TESTDB_RESERVE_TAKEN_SCORE to trigger TESTDB_RESERVE_KEEP;
grant select on TESTDB_RESERVE_TAKEN to trigger TESTDB_RESERVE_TAKEN_STOCK;
grant select on DOCITEM to trigger TESTDB_RESERVE_TAKEN_STOCK;
grant select on DOCS to trigger TESTDB_RESERVE_TAKEN_STOCK;
grant select on STOCK to trigger TESTDB_RESERVE_TAKEN_STOCK;
grant all on KM_ONE_BILL_ITEM to trigger TESTDB_RESERVE_TAKEN_STOCK;
grant all on DOCS to trigger TESTDB_RESERVE_GIVE_BACK;
grant all on DOCITEM to trigger TESTDB_RESERVE_GIVE_BACK;
grant all on DOCITEM_TAGS to trigger TESTDB_RESERVE_GIVE_BACK;
grant all on BILL_SCORE to trigger TESTDB_RESERVE_GIVE_BACK;
grant select on TESTDB_RESERVE_TAKEN to trigger TESTDB_RESERVE_GIVE_BACK;
grant select on TESTDB_RESERVE_TAKEN_ITEM to trigger TESTDB_RESERVE_GIVE_BACK;
grant select on TESTDB_RESERVE_TAKEN_TAG to trigger TESTDB_RESERVE_GIVE_BACK;
grant select on TESTDB_RESERVE_TAKEN_SCORE to trigger TESTDB_RESERVE_GIVE_BACK;
grant execute on procedure PR_KM_TAG_FREE to trigger TESTDB_RESERVE_GIVE_BACK;
grant execute on procedure TESTDB_RESERVE_FORGET to trigger TESTDB_RESERVE_GIVE_BACK;
grant execute on procedure TESTDB_RESERVE_FORGET to trigger TESTDB_RESERVE_KEEP_DONE;
grant select on DOCS to trigger TESTDB_RESERVE_KEEP_MOVED;
grant execute on procedure TESTDB_RESERVE_FORGET to trigger TESTDB_RESERVE_KEEP_MOVED;
commit;

-- Register node 3260 of pharmacy 1: bills may not be registered here (reservations only).
update or insert into NODES (NODE_ID, NODE_NAME, ISKKM, ROOT_ID) values (3260, 'Касса без пробития', 1, 1) matching (NODE_ID);
update or insert into POSES (POS_ID, DEP_ID, KKM_DRIVER, TAX_SYSTEM) values (3260, 11, 'Тестовая ККМ', 0) matching (POS_ID);
update POSES set STOP_REG_BILL = 1 where POS_ID = 3260;
update or insert into KM_DEPS (POS_ID, DEP_ID) values (3260, 11) matching (POS_ID, DEP_ID);
commit;

grant execute on procedure PR_KM_RETURN_ITEMS to public;
grant all on DOCITEM to procedure PR_KM_RETURN_ITEMS;
grant all on DOCITEM_TAGS to procedure PR_KM_RETURN_ITEMS;
grant select on DOCS to procedure PR_KM_RETURN_ITEMS;
grant select on ITEMS to procedure PR_KM_RETURN_ITEMS;
grant all on KM_ONE_BILL_ITEM to procedure PR_KM_RETURN_ITEMS;
grant all on DOCITEM to trigger TESTDB_BILLS_FROM_REF;
grant all on DOCITEM_TAGS to trigger TESTDB_BILLS_FROM_REF;
grant all on DOCS to trigger TESTDB_BILLS_FROM_REF;
grant all on BILLS to trigger TESTDB_BILLS_FROM_REF;
grant all on KM_ONE_BILL_ITEM to trigger TESTDB_BILLS_FROM_REF;
grant all on BILL_SCORE to trigger TESTDB_BILLS_FROM_REF;
grant execute on procedure PR_KM_TAG_FREE to trigger TESTDB_BILLS_FROM_REF;
grant execute on procedure TESTDB_RESERVE_CLAIM to trigger TESTDB_BILLS_FROM_REF;
grant all on DOCS to procedure TESTDB_RESERVE_CLAIM;
grant select on RESERVE to procedure TESTDB_RESERVE_CLAIM;
grant select on DOCS to trigger TESTDB_RETURN_LINE_SUMS;
grant select on DOCITEM to trigger TESTDB_RETURN_LINE_SUMS;
grant select on BILLS to trigger TESTDB_RETURN_LINE_SUMS;
commit;
