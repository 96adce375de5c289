-- KelPos receipts: register shifts, stored bills with their lines, marking codes, scores and
-- cards, and the goods and parties the lines name. Builds on 12-pos-logon (users, departments,
-- payment kinds, sale types, registers). Other areas may hold some of these tables, so each table
-- and column is made only where it is missing. Ids the program holds in 64 bits are BIGINT here
-- and the rows use values above 2^31.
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

  -- Register shifts: one row per shift of a register node.
  execute procedure ensure_table('KM_SMEN', 'SMEN_ID integer not null, constraint PK_KM_SMEN primary key (SMEN_ID)');
  execute procedure ensure_column('KM_SMEN', 'POS_ID', 'integer');
  execute procedure ensure_column('KM_SMEN', 'KKM_ID', 'integer');
  execute procedure ensure_column('KM_SMEN', 'SMENNO', 'integer');
  execute procedure ensure_column('KM_SMEN', 'STARTDATE', 'timestamp');
  execute procedure ensure_column('KM_SMEN', 'STARTSUM', 'numeric(15,2)');
  execute procedure ensure_column('KM_SMEN', 'SMENSUM', 'numeric(15,2)');
  execute procedure ensure_column('KM_SMEN', 'CLOSEDATE', 'timestamp');
  execute procedure ensure_column('KM_SMEN', 'USMEN_START', 'integer');
  execute procedure ensure_column('KM_SMEN', 'FN_SERIAL', 'varchar(20)');

  -- Documents: a bill is document type 40, its kind the sub-type (40 to 48).
  execute procedure ensure_table('DOCS', 'DOC_ID bigint not null, constraint PK_DOCS primary key (DOC_ID)');
  execute procedure ensure_column('DOCS', 'DOCTYPE', 'integer');
  execute procedure ensure_column('DOCS', 'SUBTYPE', 'integer');
  execute procedure ensure_column('DOCS', 'DOCNO', 'varchar(20)');
  execute procedure ensure_column('DOCS', 'DOCDATE', 'date');
  execute procedure ensure_column('DOCS', 'CLOSEDATE', 'timestamp');
  execute procedure ensure_column('DOCS', 'USER_ID', 'integer');
  execute procedure ensure_column('DOCS', 'DEP_ID', 'integer');
  execute procedure ensure_column('DOCS', 'REF_ID', 'bigint');
  execute procedure ensure_column('DOCS', 'STATUS', 'smallint default 0');
  execute procedure ensure_column('DOCS', 'PARTNER_ID', 'integer');
  execute procedure ensure_column('DOCS', 'SENTDATE', 'timestamp');
  -- A reservation holds its codes for the pharmacy's holding period (from the stock date).
  execute procedure ensure_column('DOCS', 'STOCKDATE', 'date');
  execute procedure ensure_column('ORGANIZATION', 'KM_RESERVE_PERIOD', 'integer');

  execute procedure ensure_table('BILLS', 'DOC_ID bigint not null, constraint PK_BILLS primary key (DOC_ID)');
  execute procedure ensure_column('BILLS', 'SMEN_ID', 'integer');
  execute procedure ensure_column('BILLS', 'USMEN', 'integer');
  execute procedure ensure_column('BILLS', 'BILLSMENNO', 'integer');
  execute procedure ensure_column('BILLS', 'CHIEF_ID', 'integer');
  execute procedure ensure_column('BILLS', 'PAYMENT', 'smallint');
  execute procedure ensure_column('BILLS', 'SALETYPE', 'integer');
  execute procedure ensure_column('BILLS', 'DISCOUNT', 'numeric(15,2) default 0');
  execute procedure ensure_column('BILLS', 'PREPAID', 'POS_BOOLEAN');
  execute procedure ensure_column('BILLS', 'PAID', 'POS_BOOLEAN');
  execute procedure ensure_column('BILLS', 'PAY_SUM', 'numeric(15,2)');
  execute procedure ensure_column('BILLS', 'CACHE_INPUT', 'numeric(15,2)');
  execute procedure ensure_column('BILLS', 'CACHE_PAY', 'numeric(15,2) default 0');
  execute procedure ensure_column('BILLS', 'E_PAY', 'numeric(15,2) default 0');
  execute procedure ensure_column('BILLS', 'AVANS_PAY', 'numeric(15,2) default 0');
  execute procedure ensure_column('BILLS', 'EPAYMENT', 'smallint');
  execute procedure ensure_column('BILLS', 'BANK_TRAN', 'varchar(60)');
  execute procedure ensure_column('BILLS', 'AVANS_ID', 'bigint');
  execute procedure ensure_column('BILLS', 'BONUS_BEFORE', 'integer');
  execute procedure ensure_column('BILLS', 'BONUS_ENABLE', 'integer');
  execute procedure ensure_column('BILLS', 'BONUS_ACT', 'integer');
  execute procedure ensure_column('BILLS', 'BONUS_LIMIT', 'integer');
  execute procedure ensure_column('BILLS', 'BONUS_ADD', 'integer');
  execute procedure ensure_column('BILLS', 'BONUS_PAY', 'integer');
  execute procedure ensure_column('BILLS', 'EADDR', 'varchar(100)');
  execute procedure ensure_column('BILLS', 'EDS_ID', 'integer');
  execute procedure ensure_column('BILLS', 'DCARD', 'bigint');
  execute procedure ensure_column('BILLS', 'FISC_NUM', 'varchar(20)');
  execute procedure ensure_column('BILLS', 'FISC_SIGN', 'varchar(20)');
  execute procedure ensure_column('BILLS', 'FISC_DATE', 'timestamp');
  execute procedure ensure_column('BILLS', 'RECIPE_ID', 'bigint');

  execute procedure ensure_table('DIS_CARD', 'CARD_ID bigint not null, constraint PK_DIS_CARD primary key (CARD_ID)');
  execute procedure ensure_column('DIS_CARD', 'CARD_NUM', 'varchar(40)');
  execute procedure ensure_column('DIS_CARD', 'CARDTYPE', 'integer');
  execute procedure ensure_column('DIS_CARD', 'CARD_KIND', 'integer');
  execute procedure ensure_column('DIS_CARD', 'PHONE', 'varchar(20)');
  execute procedure ensure_table('RECIPE', 'RECIPE_ID bigint not null, constraint PK_RECIPE primary key (RECIPE_ID)');
  execute procedure ensure_column('RECIPE', 'RECIPE_TYPE', 'integer');

  -- Goods, parties (a stock party: IID, its goods and the parts a pack holds), properties.
  execute procedure ensure_table('MEDICINE', 'MED_ID integer not null, constraint PK_MEDICINE primary key (MED_ID)');
  execute procedure ensure_column('MEDICINE', 'MED_NAME', 'varchar(250)');
  execute procedure ensure_column('MEDICINE', 'VENDOR_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'KIND_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'TK_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'INTER_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'POS_INFO', 'varchar(250)');
  execute procedure ensure_table('PARTIES', 'PART_ID integer not null, constraint PK_PARTIES primary key (PART_ID)');
  execute procedure ensure_column('PARTIES', 'PARTNER_ID', 'integer');
  execute procedure ensure_table('ITEMS', 'IID bigint not null, constraint PK_ITEMS primary key (IID)');
  execute procedure ensure_column('ITEMS', 'MED_ID', 'integer');
  execute procedure ensure_column('ITEMS', 'PART_ID', 'integer');
  execute procedure ensure_column('ITEMS', 'DIVISOR', 'integer default 1');
  execute procedure ensure_column('ITEMS', 'HAS_TAGS', 'POS_BOOLEAN');
  execute procedure ensure_column('ITEMS', 'VALID_DATE', 'date');
  execute procedure ensure_table('MEDPROPS', 'MED_ID integer not null, PROP_ID integer not null, '
    || 'constraint PK_MEDPROPS primary key (MED_ID, PROP_ID)');
  execute procedure ensure_column('MEDPROPS', 'VAL_STR', 'varchar(200)');

  -- Document lines: QTTY counts parts of a pack, DIVISOR parts make one pack. The sums come
  -- from the database (trigger below), never from the program.
  execute procedure ensure_table('DOCITEM', 'DOC_ID bigint not null, NUM integer not null, '
    || 'constraint PK_DOCITEM primary key (DOC_ID, NUM)');
  execute procedure ensure_column('DOCITEM', 'NUM', 'integer');
  execute procedure ensure_column('DOCITEM', 'IID', 'bigint');
  execute procedure ensure_column('DOCITEM', 'QTTY', 'integer');
  execute procedure ensure_column('DOCITEM', 'DIVISOR', 'integer default 1');
  execute procedure ensure_column('DOCITEM', 'EPRICE', 'numeric(15,2)');
  execute procedure ensure_column('DOCITEM', 'RPRICE', 'numeric(15,2)');
  execute procedure ensure_column('DOCITEM', 'LPRICE', 'numeric(15,2)');
  execute procedure ensure_column('DOCITEM', 'NDS', 'numeric(5,2)');
  execute procedure ensure_column('DOCITEM', 'RSUM', 'numeric(15,2)');
  execute procedure ensure_column('DOCITEM', 'DISCSUM', 'numeric(15,2)');
  execute procedure ensure_column('DOCITEM', 'BONSUM', 'numeric(15,2) default 0');
  execute procedure ensure_column('DOCITEM', 'ASUM', 'numeric(15,2)');
  execute procedure ensure_column('DOCITEM', 'NDSSUM', 'numeric(15,2)');
  execute procedure ensure_column('DOCITEM', 'RATESUM', 'numeric(15,2) default 0');
  execute procedure ensure_column('DOCITEM', 'DIS_MATRIX_ID', 'integer');
  execute procedure ensure_column('DOCITEM', 'PLACE_ID', 'integer');
  execute procedure ensure_column('DOCITEM', 'SCORE', 'integer');

  -- The marking code sold on a line, and the score points a line earned.
  execute procedure ensure_table('DOCITEM_TAGS', 'DOC_ID bigint not null, NUM integer not null, '
    || 'constraint PK_DOCITEM_TAGS primary key (DOC_ID, NUM)');
  execute procedure ensure_column('DOCITEM_TAGS', 'SGTIN', 'varchar(27)');
  execute procedure ensure_table('BILL_SCORE', 'DOC_ID bigint not null, NUM integer not null, '
    || 'constraint PK_BILL_SCORE primary key (DOC_ID, NUM)');
  execute procedure ensure_column('BILL_SCORE', 'SCORE', 'integer');
  -- A reservation (a document of type 17) and its client, whom a refused marking code names.
  execute procedure ensure_table('RESERVE', 'DOC_ID bigint not null, constraint PK_RESERVE primary key (DOC_ID)');
  execute procedure ensure_column('RESERVE', 'FIO', 'varchar(60)');
  if (not exists(select 1 from rdb$exceptions where rdb$exception_name = 'E_KM_TAG')) then
    execute statement 'create exception E_KM_TAG ''КИЗ не может быть добавлен в чек''';
  -- One row per marking code ever claimed, the last claimer's document in DOC_ID: a claim
  -- writes the code's row before it checks, so two claims of one code at once collide there.
  execute procedure ensure_table('KM_TAG_CLAIMS', 'SGTIN varchar(27) not null, DOC_ID bigint, '
    || 'constraint PK_KM_TAG_CLAIMS primary key (SGTIN)');

  -- The lines of the one bill the connection works on (the parts already sold of each line).
  if (not exists(select 1 from rdb$relations where rdb$relation_name = 'KM_ONE_BILL_ITEM')) then
    execute statement 'create global temporary table KM_ONE_BILL_ITEM (NUM integer not null, SQTTY integer, '
      || 'constraint PK_KM_ONE_BILL_ITEM primary key (NUM)) on commit preserve rows';

  -- Document ids of this database's node: DOC_GN, then the node's number (PR_DOCID in
  -- 29-pos-sale-shifts), the node in DOC_NODE; bills and reservations take them too.
  execute procedure ensure_column('DOCS', 'DOC_NODE', 'integer');
  if (not exists(select 1 from rdb$generators where rdb$generator_name = 'DOC_GN')) then
    execute statement 'create generator DOC_GN';
end^
set term ;^
commit;

-- Document ids start above 2^31.
set term ^;
execute block
as
  declare variable v bigint;
begin
  execute statement 'select gen_id(DOC_GN, 0) from RDB$DATABASE' into :v;
  if (v < 2200000) then
    execute statement 'alter sequence DOC_GN restart with 2200000';
end^
set term ;^
commit;

-- The lines are stored with the goods' movement: a sale's lines leave the stock and are stored
-- negative (quantity, sums, points), an annulment's or a return's come back and are positive;
-- statements over DOCITEM itself negate a sale's sums (-sum(di.ASUM)). The line as a bill reads it
-- is this view: quantities and sums positive whichever way the goods moved, packs as a decimal with
-- three places, whole packs and the parts left over.
create or alter view DOCITEM_V as
select di.DOC_ID, di.NUM, di.IID, cast(abs(di.QTTY) as integer) as QTTY,
  cast(abs(di.QTTY) as integer) / di.DIVISOR as IQTTY,
  mod(cast(abs(di.QTTY) as integer), di.DIVISOR) as RQTTY,
  cast(cast(cast(abs(di.QTTY) as integer) as numeric(18,6)) / di.DIVISOR as numeric(15,3)) as FLOATQTTY,
  di.DIVISOR, di.EPRICE, di.RPRICE, di.LPRICE, di.NDS,
  iif(di.QTTY < 0, -di.RSUM, di.RSUM) as RSUM,
  iif(di.QTTY < 0, -di.DISCSUM, di.DISCSUM) as DISCSUM,
  iif(di.QTTY < 0, -di.BONSUM, di.BONSUM) as BONSUM,
  iif(di.QTTY < 0, -di.ASUM, di.ASUM) as ASUM,
  iif(di.QTTY < 0, -di.NDSSUM, di.NDSSUM) as NDSSUM,
  iif(di.QTTY < 0, -di.RATESUM, di.RATESUM) as RATESUM,
  di.DIS_MATRIX_ID, di.PLACE_ID,
  iif(di.QTTY < 0, -di.SCORE, di.SCORE) as SCORE
from DOCITEM di;

set term ^;
-- A bill's line takes the sign of the goods' movement, whatever sign it is written with: a sale
-- (bill type 40) negative, an annulment or a return positive; lines of other documents keep theirs.
-- The sums of a line: retail sum of the parts moved, the bill's discount in percent, VAT included at
-- the line's rate; each rounded to kopecks with halves away from zero, with the line's sign.
create or alter trigger TESTDB_DOCITEM_SUMS for DOCITEM active before insert or update position 0
as
declare variable disc numeric(15,2);
declare variable k smallint;
begin
  k = (select iif(d.SUBTYPE = 40, -1, 1) from DOCS d where d.DOC_ID = new.DOC_ID and d.DOCTYPE = 40);
  if (k is not null) then
  begin
    new.QTTY = k * abs(new.QTTY);
    new.BONSUM = k * abs(new.BONSUM);
    new.SCORE = k * abs(new.SCORE);
  end
  disc = coalesce((select b.DISCOUNT from BILLS b where b.DOC_ID = new.DOC_ID), 0);
  new.RSUM = round(cast(new.EPRICE * new.QTTY as numeric(18,4)) / new.DIVISOR, 2);
  new.DISCSUM = round(new.RSUM * :disc / 100, 2);
  new.ASUM = new.RSUM - new.DISCSUM;
  new.NDSSUM = round(new.ASUM * new.NDS / (100 + new.NDS), 2);
end^

-- A marking code is in at most one open sale bill, reservation or sale at a time. Refuses the
-- code when a document other than DOC_ID takes it: a closed sale that no closed annulment or
-- return took it back from, a reservation still held (status 2, within the holding period the
-- register's list of reservations shows: one past it is gone for the cashier and holds nothing),
-- an open sale bill; the refusal names the reservation or the bill. Every road that puts a code into a sale bill or a
-- reservation asks here first: a scan, a bill reserved, a reservation taken back, a sale before
-- its receipt. A sale a register made offline reaches the server as it was made, never refused:
-- a reservation or bill holding the same code then meets the refusal at its next step.
-- The claim is exclusive: the code's row of KM_TAG_CLAIMS is written first, so a transaction
-- claiming the code at the same time, or one that claimed it after this transaction's snapshot
-- began (whose bill the checks below cannot see), makes this claim fail on the row instead of
-- both passing; the failure is refused in words.
create or alter procedure PR_KM_TAG_FREE (SGTIN varchar(27), DOC_ID bigint)
as
declare variable holder bigint;
declare variable docno varchar(20);
declare variable fio varchar(60);
begin
  begin
    update or insert into KM_TAG_CLAIMS (SGTIN, DOC_ID) values (:SGTIN, :DOC_ID) matching (SGTIN);
    when gdscode lock_conflict, gdscode deadlock, gdscode update_conflict, gdscode unique_key_violation,
         gdscode no_dup, gdscode lock_timeout do
      exception E_KM_TAG 'КИЗ ' || :SGTIN || ' занят другой кассой, повторите';
  end
  if (exists(select 1 from DOCITEM_TAGS t join DOCS d on d.DOC_ID = t.DOC_ID
             where t.SGTIN = :SGTIN and t.DOC_ID is distinct from :DOC_ID
               and d.DOCTYPE = 40 and d.SUBTYPE = 40 and d.STATUS = 2
               and not exists(select 1 from DOCS r join DOCITEM_TAGS rt on rt.DOC_ID = r.DOC_ID
                              where r.REF_ID = d.DOC_ID and r.SUBTYPE in (41, 42) and r.STATUS = 2
                                and rt.SGTIN = :SGTIN))) then
    exception E_KM_TAG 'КИЗ ' || :SGTIN || ' уже продан';
  select first 1 d.DOC_ID, d.DOCNO, r.FIO
    from DOCITEM_TAGS t
      join DOCS d on d.DOC_ID = t.DOC_ID
      left join RESERVE r on r.DOC_ID = d.DOC_ID
    where t.SGTIN = :SGTIN and t.DOC_ID is distinct from :DOC_ID and d.DOCTYPE = 17 and d.STATUS = 2
      and d.STOCKDATE > current_date - (select first 1 o.KM_RESERVE_PERIOD from ORGANIZATION o)
    order by d.DOC_ID
    into :holder, :docno, :fio;
  if (holder is not null) then
    exception E_KM_TAG 'КИЗ ' || :SGTIN || ' забронирован: бронь № ' || coalesce(trim(:docno), cast(:holder as varchar(20)))
      || coalesce(', клиент ' || nullif(trim(:fio), ''), '');
  select first 1 d.DOC_ID, d.DOCNO
    from DOCITEM_TAGS t join DOCS d on d.DOC_ID = t.DOC_ID
    where t.SGTIN = :SGTIN and t.DOC_ID is distinct from :DOC_ID
      and d.DOCTYPE = 40 and d.SUBTYPE = 40 and d.STATUS in (0, 1)
    order by d.DOC_ID
    into :holder, :docno;
  if (holder is not null) then
    exception E_KM_TAG 'КИЗ ' || :SGTIN || ' уже в другом открытом чеке № ' || coalesce(trim(:docno), cast(:holder as varchar(20)));
end^

-- 1 for a party that carries no marking codes.
create or alter procedure PR_NO_MED_TAG (IID bigint)
returns (NO_MED_TAG smallint)
as
begin
  NO_MED_TAG = (select iif(coalesce(i.HAS_TAGS, 0) = 0, 1, 0) from ITEMS i where i.IID = :IID);
  suspend;
end^
set term ;^
commit;

update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, LABEL, BASETYPE, TASK_ID) values (41, 'Аннулирование', null, 40, null) matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, LABEL, BASETYPE, TASK_ID) values (43, 'Внесение', null, 40, null) matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, LABEL, BASETYPE, TASK_ID) values (44, 'Изъятие', null, 40, null) matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, LABEL, BASETYPE, TASK_ID) values (45, 'Открытие смены кассира', null, 40, null) matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, LABEL, BASETYPE, TASK_ID) values (47, 'Аванс', null, 40, null) matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, LABEL, BASETYPE, TASK_ID) values (48, 'Возврат аванса', null, 40, null) matching (DOCTYPE);

update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE, FN_SERIAL)
  values (501, 101, 2, 17, '2024-03-05 08:00:00', 1500.00, null, '9960440300012345') matching (SMEN_ID);
update or insert into DIS_CARD (CARD_ID, CARD_NUM, CARDTYPE, CARD_KIND, PHONE)
  values (4000000001, '2900000000017', 1, 3, '+79001234567') matching (CARD_ID);
update or insert into RECIPE (RECIPE_ID, RECIPE_TYPE) values (5000000001, 2) matching (RECIPE_ID);

update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, KIND_ID, TK_ID, INTER_ID, POS_INFO)
  values (2001, 'Нурофен табл. п/о 200мг №10', 2, 71, 72, 1, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, KIND_ID, TK_ID, INTER_ID, POS_INFO)
  values (2002, 'Анальгин табл. 500мг №20', 1, 71, 72, null, 'Отпуск без рецепта') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, KIND_ID, TK_ID, INTER_ID, POS_INFO)
  values (2003, 'Подарочная карта 500', null, 333, null, null, null) matching (MED_ID);
update or insert into PARTIES (PART_ID, PARTNER_ID) values (2601, 701) matching (PART_ID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, VALID_DATE)
  values (3000000001, 2001, 2601, 10, 1, '2026-05-31') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, VALID_DATE)
  values (3000000002, 2002, 2601, 1, 0, '2027-01-31') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, VALID_DATE)
  values (3000000003, 2003, 2601, 1, 0, null) matching (IID);
-- NKMI codes: a valid EAN-13 with a trailing blank, and a 12-digit one.
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (2001, 34, '4601234567893 ') matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (2002, 34, '460123456789') matching (MED_ID, PROP_ID);
commit;

-- A closed sale with a bonus card, a 5 % discount, a marked line of 3/10 of a pack and a
-- combined payment; a return of part of it; a sale of a gift card paid electronically and by
-- an advance.
insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS, PARTNER_ID)
  values (6000000001, 40, 40, '15', '2024-03-05', '2024-03-05 10:15:00', 21, 11, null, 2, 702);
insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, CHIEF_ID, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID,
    CACHE_INPUT, CACHE_PAY, E_PAY, AVANS_PAY, EPAYMENT, BANK_TRAN, BONUS_BEFORE, BONUS_ENABLE, BONUS_ADD,
    BONUS_PAY, EADDR, DCARD, FISC_NUM, FISC_SIGN, FISC_DATE, RECIPE_ID)
  values (6000000001, 501, 1, 15, 22, 8, 1, 5, 0, 1,
    200, 100, 23.15, 0, 2, 'RRN 000123', 50, 40, 3,
    10, '  +79001234567 ', 4000000001, '1234', '987654321', '2024-03-05 10:15:07', 5000000001);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS, PLACE_ID, SCORE)
  values (6000000001, 1, 3000000001, 3, 10, 125.50, 125.50, 10, 2, 1);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS, PLACE_ID, SCORE)
  values (6000000001, 2, 3000000002, 2, 1, 45.99, 45.99, 20, null, 2);
insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (6000000001, 1, '046012345678930000000001ABC');
insert into BILL_SCORE (DOC_ID, NUM, SCORE) values (6000000001, 1, 5);
insert into BILL_SCORE (DOC_ID, NUM, SCORE) values (6000000001, 2, 7);

insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS)
  values (6000000002, 40, 42, '16', '2024-03-05', '2024-03-05 11:00:00', 22, 11, 6000000001, 2);
insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID,
    CACHE_INPUT, CACHE_PAY, E_PAY, AVANS_PAY)
  values (6000000002, 501, 1, 1, 1, 1, 5, 0, 1, null, 43.69, 0, 0);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS)
  values (6000000002, 1, 3000000002, 1, 1, 45.99, 45.99, 20);

insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (6000000003, 40, 40, '17', '2024-03-05', null, 21, 12, 0);
insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID,
    CACHE_INPUT, CACHE_PAY, E_PAY, AVANS_PAY, EPAYMENT, AVANS_ID, EDS_ID)
  values (6000000003, 501, 1, 17, 8, 7, 0, 0, 0, null, 0, 300, 200, 2, 7000000001, 7);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS)
  values (6000000003, 1, 3000000003, 1, 1, 500, 500, 0);
commit;

grant execute on procedure PR_KM_TAG_FREE to public;
grant select on DOCS to procedure PR_KM_TAG_FREE;
grant select on DOCITEM_TAGS to procedure PR_KM_TAG_FREE;
grant select on RESERVE to procedure PR_KM_TAG_FREE;
grant select on ORGANIZATION to procedure PR_KM_TAG_FREE;
grant all on KM_TAG_CLAIMS to procedure PR_KM_TAG_FREE;
commit;
