-- KelPos sale window: the update procedures of its current bill (PR_KM_BILL for the header,
-- PR_KM_BILLITEM for the lines with prices, the bill's discount, sums and the stock check,
-- PR_KM_BILL_CARDS for the cards and the discount they give), what the window's line select
-- reads beyond 20-pos-sale (party prices, the stock left of each line, the card kind), and demo
-- goods stocked in the register departments: goods sold by the maker's EAN-13, one by the
-- in-store code, marked ones.
-- Builds on 12-pos-logon, 16-pos-startup and 20-pos-sale. Ids the program holds in 64 bits are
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
  -- The bill row beyond the stored receipts.
  execute procedure ensure_column('BILLS', 'PACKED', 'POS_BOOLEAN');
  execute procedure ensure_column('BILLS', 'GIFT_PAY_SUM', 'numeric(15,2)');
  execute procedure ensure_column('BILLS', 'NO_DISCOUNT', 'POS_BOOLEAN');
  execute procedure ensure_column('DOCS', 'CREATEDATE', 'timestamp');
  -- The party's prices the line select reads.
  execute procedure ensure_column('ITEMS', 'RPRICE', 'numeric(15,2)');
  execute procedure ensure_column('ITEMS', 'LPRICE', 'numeric(15,2)');
  execute procedure ensure_column('ITEMS', 'NDS', 'numeric(5,2)');
  execute procedure ensure_column('MEDICINE', 'VBARCODE', 'varchar(13)');
  execute procedure ensure_column('ITEMS', 'IVBARCODE', 'varchar(13)');
  -- Stock of a department: QTTY in parts of a pack.
  execute procedure ensure_table('STOCK', 'DEP_ID integer not null, IID bigint not null, '
    || 'constraint PK_STOCK primary key (DEP_ID, IID)');
  execute procedure ensure_column('STOCK', 'MED_ID', 'integer');
  execute procedure ensure_column('STOCK', 'QTTY', 'integer');
  execute procedure ensure_column('STOCK', 'PLACE_ID', 'integer');
  -- Employee score points of a party sold from a department.
  execute procedure ensure_table('ITEM_SCORE', 'IID bigint not null, DEP_ID integer not null, '
    || 'constraint PK_ITEM_SCORE primary key (IID, DEP_ID)');
  execute procedure ensure_column('ITEM_SCORE', 'SCORE', 'numeric(15,2)');
  -- The cards of a bill.
  execute procedure ensure_table('BILL_CARDS', 'CARD_NUM varchar(40) not null, DOC_ID bigint not null, '
    || 'constraint PK_BILL_CARDS primary key (CARD_NUM, DOC_ID)');
  execute procedure ensure_column('BILL_CARDS', 'NUM', 'integer');
  execute procedure ensure_column('BILL_CARDS', 'CARDTYPE', 'integer');
  execute procedure ensure_column('BILL_CARDS', 'CARDKIND', 'integer');
  -- A card's own discount (its type's when null), which the bill takes with the card.
  execute procedure ensure_column('DIS_CARD', 'DISCOUNT', 'numeric(15,2)');
  -- The lines of the one bill the connection works on: the stock left and the storage place.
  execute procedure ensure_column('KM_ONE_BILL_ITEM', 'PLACE_ID', 'integer');
  execute procedure ensure_table('KM_DEPS', 'POS_ID integer not null, DEP_ID integer not null, '
    || 'constraint PK_KM_DEPS primary key (POS_ID, DEP_ID)');
  -- Bill ids are document ids of this database's node (DOC_GN and DOCS.DOC_NODE, see
  -- 20-pos-sale).
  -- The pharmacy's numbers of bills the register gives none (the emulator's 0).
  if (not exists(select 1 from rdb$generators where rdb$generator_name = 'G_TESTDB_BILL_NO')) then
    execute statement 'create sequence G_TESTDB_BILL_NO';
  if (not exists(select 1 from rdb$exceptions where rdb$exception_name = 'E_KM_STOCK')) then
    execute statement 'create exception E_KM_STOCK ''Недостаточно товара в отделе''';
  if (not exists(select 1 from rdb$exceptions where rdb$exception_name = 'E_KM_BILL_ITEM')) then
    execute statement 'create exception E_KM_BILL_ITEM ''Строку чека изменить нельзя''';
end^
set term ;^
commit;

set term ^;
-- The sale window's bill header. UKIND 1 stores a new bill (its DOC_ID comes back; the bill it
-- refers to goes into DOCS.REF_ID before the BILLS row is made) with its creation time and its
-- number (the register's, or the pharmacy's next one where the register gives 0), 0 writes the
-- header's editable columns and, at registration, the status with the fiscal data (a bill
-- becoming closed gets its close time; a new discount recounts the lines), 2 removes an
-- unfinished bill (status 0) with its lines, codes, scores and cards; a closed bill is left as it
-- is. The bill's sum (PAY_SUM) is its lines' total as the bill reads them, kept at every write.
create or alter procedure PR_KM_BILL (
  UKIND        smallint,
  BILLTYPE     integer,
  BILLNO       varchar(20),
  SMENDATE     date,
  SMEN_ID      integer,
  USMEN        integer,
  BILLSMENNO   integer,
  USER_ID      integer,
  DEP_ID       integer,
  REF_ID       bigint,
  AGENT_ID     integer,
  CHIEF_ID     integer,
  PAYMENT      smallint,
  SALETYPE     integer,
  DISCOUNT     numeric(15,2),
  PREPAID      smallint,
  PAID         smallint,
  PACKED       smallint,
  CACHE_INPUT  numeric(15,2),
  CACHE_PAY    numeric(15,2),
  E_PAY        numeric(15,2),
  AVANS_PAY    numeric(15,2),
  EPAYMENT     smallint,
  BANK_TRAN    varchar(60),
  AVANS_ID     bigint,
  BONUS_BEFORE integer,
  BONUS_ENABLE integer,
  BONUS_ACT    integer,
  BONUS_LIMIT  integer,
  BONUS_ADD    integer,
  BONUS_PAY    integer,
  EDS_ID       integer,
  DCARD        bigint,
  RECIPE_ID    bigint,
  NO_DISCOUNT  smallint,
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
declare variable old_discount numeric(15,2);
declare variable ctx integer;
begin
  if (UKIND = 1) then
  begin
    -- A bill made on the server carries the server's node, one made offline on a register's
    -- own file the register's: the two never meet when the offline bill goes up.
    node = (select first 1 o.NODE_ID from ORGANIZATION o);
    DOC_ID = gen_id(DOC_GN, 1) * iif(node < 1000, 1000, 10000) + node;
    -- A new bill of the connection: the stock figures of an earlier one go.
    delete from KM_ONE_BILL_ITEM;
    if (BILLNO is null or BILLNO = '0') then
      BILLNO = gen_id(G_TESTDB_BILL_NO, 1);
    insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CREATEDATE, USER_ID, DEP_ID, REF_ID, PARTNER_ID, STATUS,
        DOC_NODE)
      values (:DOC_ID, 40, :BILLTYPE, :BILLNO, coalesce(:SMENDATE, current_date), current_timestamp, :USER_ID,
        :DEP_ID, :REF_ID, :AGENT_ID, 0, :node);
    -- The new bill is the window's own: a bill it refers to may fill its lines (see 32c).
    ctx = rdb$set_context('USER_TRANSACTION', 'KM_BILL_NEW', '1');
    insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, CHIEF_ID, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID,
        PACKED, CACHE_INPUT, CACHE_PAY, E_PAY, AVANS_PAY, EPAYMENT, BANK_TRAN, AVANS_ID, BONUS_BEFORE,
        BONUS_ENABLE, BONUS_ACT, BONUS_LIMIT, BONUS_ADD, BONUS_PAY, EDS_ID, DCARD, RECIPE_ID, NO_DISCOUNT,
        GIFT_PAY_SUM, EADDR)
      values (:DOC_ID, :SMEN_ID, :USMEN, :BILLSMENNO, :CHIEF_ID, coalesce(:PAYMENT, 1), coalesce(:SALETYPE, 1),
        coalesce(:DISCOUNT, 0), coalesce(:PREPAID, 0), coalesce(:PAID, 0), coalesce(:PACKED, 0), :CACHE_INPUT,
        coalesce(:CACHE_PAY, 0), coalesce(:E_PAY, 0), coalesce(:AVANS_PAY, 0), :EPAYMENT, :BANK_TRAN, :AVANS_ID,
        :BONUS_BEFORE, :BONUS_ENABLE, :BONUS_ACT, :BONUS_LIMIT, :BONUS_ADD, :BONUS_PAY, :EDS_ID, :DCARD,
        :RECIPE_ID, coalesce(:NO_DISCOUNT, 0), :GIFT_PAY_SUM, :EADDR);
    ctx = rdb$set_context('USER_TRANSACTION', 'KM_BILL_NEW', null);
  end
  else if (UKIND = 0) then
  begin
    old_discount = (select DISCOUNT from BILLS where DOC_ID = :OLD_DOC_ID);
    update DOCS set USER_ID = :USER_ID, DEP_ID = :DEP_ID, PARTNER_ID = :AGENT_ID,
        DOCNO = iif(:BILLNO is null or :BILLNO = '0', DOCNO, :BILLNO), STATUS = coalesce(:STATUS, STATUS),
        CLOSEDATE = iif(:STATUS = 2, coalesce(CLOSEDATE, current_timestamp), CLOSEDATE)
      where DOC_ID = :OLD_DOC_ID;
    update BILLS set CHIEF_ID = :CHIEF_ID, PAYMENT = :PAYMENT, SALETYPE = :SALETYPE,
        DISCOUNT = coalesce(:DISCOUNT, 0), PREPAID = :PREPAID, PAID = :PAID, PACKED = coalesce(:PACKED, 0),
        CACHE_INPUT = :CACHE_INPUT, CACHE_PAY = :CACHE_PAY, E_PAY = :E_PAY,
        AVANS_PAY = :AVANS_PAY, EPAYMENT = :EPAYMENT, BANK_TRAN = :BANK_TRAN, AVANS_ID = :AVANS_ID,
        BONUS_BEFORE = :BONUS_BEFORE, BONUS_ENABLE = :BONUS_ENABLE, BONUS_ACT = :BONUS_ACT,
        BONUS_LIMIT = :BONUS_LIMIT, BONUS_ADD = :BONUS_ADD, BONUS_PAY = :BONUS_PAY, EDS_ID = :EDS_ID,
        DCARD = :DCARD, RECIPE_ID = :RECIPE_ID, NO_DISCOUNT = coalesce(:NO_DISCOUNT, 0),
        GIFT_PAY_SUM = :GIFT_PAY_SUM, EADDR = :EADDR,
        FISC_NUM = :FISC_NUM, FISC_SIGN = :FISC_SIGN, FISC_DATE = :FISC_DATE
      where DOC_ID = :OLD_DOC_ID;
    -- The line sums follow the bill's discount.
    if (coalesce(old_discount, 0) <> coalesce(:DISCOUNT, 0)) then
      update DOCITEM set QTTY = QTTY where DOC_ID = :OLD_DOC_ID;
    DOC_ID = OLD_DOC_ID;
  end
  if (UKIND in (0, 1)) then
    update BILLS set PAY_SUM = coalesce((select sum(abs(di.ASUM)) from DOCITEM di where di.DOC_ID = :DOC_ID), 0)
      where DOC_ID = :DOC_ID;
  else if (UKIND = 2) then
  begin
    if (exists(select 1 from DOCS where DOC_ID = :OLD_DOC_ID and STATUS = 0)) then
    begin
      delete from DOCITEM_TAGS where DOC_ID = :OLD_DOC_ID;
      delete from BILL_SCORE where DOC_ID = :OLD_DOC_ID;
      delete from BILL_CARDS where DOC_ID = :OLD_DOC_ID;
      delete from DOCITEM where DOC_ID = :OLD_DOC_ID;
      delete from BILLS where DOC_ID = :OLD_DOC_ID;
      delete from DOCS where DOC_ID = :OLD_DOC_ID;
      delete from KM_ONE_BILL_ITEM;
    end
    DOC_ID = OLD_DOC_ID;
  end
end^

-- The sum of an open bill follows its lines, as the pharmacy's database keeps it: whatever adds,
-- changes, moves or removes a line (the line procedure, a scanned marking code or gift card, a
-- reservation taken back, the discount recounted) leaves PAY_SUM the lines' total as the bill
-- reads them, so what is asked of the bill before its header is written again (the card's
-- threshold advice) sees the bill as it stands. A closed bill keeps the sum it was registered
-- with.
create or alter trigger TESTDB_BILL_PAY_SUM for DOCITEM active after insert or update or delete position 100
as
begin
  if (not deleting) then
    if (exists(select 1 from DOCS d where d.DOC_ID = new.DOC_ID and d.DOCTYPE = 40 and d.STATUS = 0)) then
      update BILLS set PAY_SUM = coalesce((select sum(abs(di.ASUM)) from DOCITEM di where di.DOC_ID = new.DOC_ID), 0)
        where DOC_ID = new.DOC_ID;
  if (deleting or (updating and old.DOC_ID is distinct from new.DOC_ID)) then
    if (exists(select 1 from DOCS d where d.DOC_ID = old.DOC_ID and d.DOCTYPE = 40 and d.STATUS = 0)) then
      update BILLS set PAY_SUM = coalesce((select sum(abs(di.ASUM)) from DOCITEM di where di.DOC_ID = old.DOC_ID), 0)
        where DOC_ID = old.DOC_ID;
end^

-- A line of the current bill. UKIND 1 appends a line of party IID (its number comes back) with
-- the party's prices and pack size, 0 changes its quantity (whole packs IQTTY and parts RQTTY
-- when either changed, else QTTY, all in parts of a pack), 2 removes it with its marking code
-- and score (quantities as the bill reads them; stored with the movement's sign, see 20-pos-sale).
-- The quantity of the party in the whole bill must not exceed what the bill's
-- department holds (a return: what the returned bill sold); the sums come from the line trigger
-- with the bill's discount. Only lines of a bill of status 0 change.
create or alter procedure PR_KM_BILLITEM (
  UKIND      smallint,
  DOC_ID     bigint,
  IID        bigint,
  QTTY       integer,
  IQTTY      integer,
  RQTTY      integer,
  PLACE_ID   integer,
  DIS_MATRIX_ID integer,
  OLD_DOC_ID bigint,
  OLD_NUM    integer,
  OLD_QTTY   integer,
  OLD_IQTTY  integer,
  OLD_RQTTY  integer)
returns (NUM integer, SQTTY integer)
as
declare variable doc bigint;
declare variable line integer;
declare variable divisor integer;
declare variable dep_id integer;
declare variable bill_type integer;
declare variable ref_id bigint;
declare variable status smallint;
declare variable in_bill integer;
declare variable avail integer;
declare variable med_name varchar(250);
declare variable score numeric(15,2);
begin
  doc = coalesce(:OLD_DOC_ID, :DOC_ID);
  line = OLD_NUM;
  select d.DEP_ID, d.SUBTYPE, d.REF_ID, d.STATUS from DOCS d where d.DOC_ID = :doc
    into :dep_id, :bill_type, :ref_id, :status;
  if (status is distinct from 0) then
    exception E_KM_BILL_ITEM 'Чек ' || coalesce(:doc, 0) || ' не открыт: строки не меняются';
  if (UKIND = 2) then
  begin
    delete from DOCITEM_TAGS where DOC_ID = :doc and NUM = :line;
    delete from BILL_SCORE where DOC_ID = :doc and NUM = :line;
    delete from DOCITEM where DOC_ID = :doc and NUM = :line;
    delete from KM_ONE_BILL_ITEM where NUM = :line;
    NUM = line;
    exit;
  end
  if (UKIND = 0) then
    IID = (select di.IID from DOCITEM di where di.DOC_ID = :doc and di.NUM = :line);
  select coalesce(i.DIVISOR, 1), m.MED_NAME from ITEMS i inner join MEDICINE m on m.MED_ID = i.MED_ID
    where i.IID = :IID into :divisor, :med_name;
  if (divisor is null) then
    exception E_KM_BILL_ITEM 'Партия ' || coalesce(:IID, 0) || ' не найдена';
  if (UKIND = 0 and (IQTTY is distinct from OLD_IQTTY or RQTTY is distinct from OLD_RQTTY)) then
    QTTY = coalesce(IQTTY, 0) * divisor + coalesce(RQTTY, 0);
  if (QTTY is null or QTTY <= 0) then
    exception E_KM_BILL_ITEM 'Количество товара "' || med_name || '" должно быть больше нуля';
  in_bill = QTTY + coalesce((select sum(abs(di.QTTY)) from DOCITEM di
                             where di.DOC_ID = :doc and di.IID = :IID and di.NUM <> coalesce(:line, -1)), 0);
  if (bill_type = 42) then
    avail = coalesce((select sum(abs(di.QTTY)) from DOCITEM di where di.DOC_ID = :ref_id and di.IID = :IID), 0);
  else
    avail = coalesce((select s.QTTY from STOCK s where s.DEP_ID = :dep_id and s.IID = :IID), 0);
  -- Quantities told as packs and parts: "2 уп. 5/10".
  if (in_bill > avail) then
    exception E_KM_STOCK 'Недостаточно товара "' || med_name || '" в отделе: в наличии '
      || iif(divisor = 1, avail || ' уп.', (avail / divisor) || ' уп. ' || mod(avail, divisor) || '/' || divisor)
      || ', в чеке ' || iif(divisor = 1, in_bill || ' уп.',
                             (in_bill / divisor) || ' уп. ' || mod(in_bill, divisor) || '/' || divisor);
  if (UKIND = 1) then
  begin
    line = coalesce((select max(di.NUM) from DOCITEM di where di.DOC_ID = :doc), 0) + 1;
    insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, LPRICE, NDS, PLACE_ID, DIS_MATRIX_ID)
      select :doc, :line, i.IID, :QTTY, :divisor, i.RPRICE, i.RPRICE, i.LPRICE, coalesce(i.NDS, 0),
        coalesce(:PLACE_ID, (select s.PLACE_ID from STOCK s where s.DEP_ID = :dep_id and s.IID = i.IID)),
        :DIS_MATRIX_ID
      from ITEMS i where i.IID = :IID;
  end
  else
    update DOCITEM set QTTY = :QTTY where DOC_ID = :doc and NUM = :line;
  -- The employee's points for the packs sold.
  score = (select s.SCORE from ITEM_SCORE s where s.IID = :IID and s.DEP_ID = :dep_id);
  if (score is not null) then
    update or insert into BILL_SCORE (DOC_ID, NUM, SCORE)
      values (:doc, :line, round(:score * :QTTY / :divisor, 0)) matching (DOC_ID, NUM);
  SQTTY = avail;
  update or insert into KM_ONE_BILL_ITEM (NUM, SQTTY, PLACE_ID)
    values (:line, :avail, (select di.PLACE_ID from DOCITEM di where di.DOC_ID = :doc and di.NUM = :line))
    matching (NUM);
  NUM = line;
end^

-- A card of the current bill: UKIND 1 adds it (its number in the bill comes back), 0 changes its
-- type or kind, 2 removes it. The database then recomputes the bill's discount: its card (DCARD)
-- is its last own discount card (kind 1; an outside system's card is kind 4 in the bill), whose
-- discount (the card's, else its type's) replaces the bill's, the lines recounted; when the bill
-- loses its card it has no discount.
create or alter procedure PR_KM_BILL_CARDS (
  UKIND        smallint,
  CARD_NUM     varchar(40),
  DOC_ID       bigint,
  CARDTYPE     integer,
  CARDKIND     integer,
  OLD_CARD_NUM varchar(40),
  OLD_DOC_ID   bigint)
returns (NUM integer)
as
declare variable doc bigint;
declare variable card bigint;
declare variable disc numeric(15,2);
begin
  doc = coalesce(:DOC_ID, :OLD_DOC_ID);
  if (UKIND = 1) then
  begin
    NUM = coalesce((select max(c.NUM) from BILL_CARDS c where c.DOC_ID = :DOC_ID), 0) + 1;
    insert into BILL_CARDS (CARD_NUM, DOC_ID, NUM, CARDTYPE, CARDKIND)
      values (:CARD_NUM, :DOC_ID, :NUM, :CARDTYPE, :CARDKIND);
  end
  else if (UKIND = 0) then
  begin
    update BILL_CARDS set CARD_NUM = :CARD_NUM, CARDTYPE = :CARDTYPE, CARDKIND = :CARDKIND
      where CARD_NUM = :OLD_CARD_NUM and DOC_ID = :OLD_DOC_ID;
    NUM = (select c.NUM from BILL_CARDS c where c.CARD_NUM = :CARD_NUM and c.DOC_ID = :OLD_DOC_ID);
  end
  else if (UKIND = 2) then
    delete from BILL_CARDS where CARD_NUM = :OLD_CARD_NUM and DOC_ID = :OLD_DOC_ID;

  select first 1 dc.CARD_ID, coalesce(dc.DISCOUNT, t.DISCOUNT, 0)
    from BILL_CARDS bc
    join DIS_CARD dc on dc.CARD_NUM = bc.CARD_NUM
    left join DIS_CARD_TYPE t on t.CARDTYPE = dc.CARDTYPE
    where bc.DOC_ID = :doc and bc.CARDKIND = 1 and dc.CARD_KIND = 1
    order by bc.NUM desc
    into :card, :disc;
  if (exists(select 1 from BILLS b where b.DOC_ID = :doc and b.DCARD is distinct from :card)) then
  begin
    update BILLS set DCARD = :card, DISCOUNT = coalesce(:disc, 0) where DOC_ID = :doc;
    update DOCITEM set QTTY = QTTY where DOC_ID = :doc;
    update BILLS set PAY_SUM = coalesce((select sum(abs(di.ASUM)) from DOCITEM di where di.DOC_ID = :doc), 0)
      where DOC_ID = :doc;
  end
end^
set term ;^
commit;

-- Demo goods of the sale window, stocked in the register departments 11 ("Торговый зал") and
-- 12: a pack of 10 blisters sold by parts (25 parts in stock), a single pack (100), a pack of 10
-- with 3 parts left, a marked medicine (GTIN 04607000003244, 5 packs), goods known only by the
-- in-store code 2000000032054 (party 200000003205), a marked non-medicine, and score points.
-- Register 101 of the demo sells from department 11.
update or insert into KM_DEPS (POS_ID, DEP_ID) values (101, 11) matching (POS_ID, DEP_ID);
update or insert into PARTIES (PART_ID, PARTNER_ID) values (3201, 701) matching (PART_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, KIND_ID, TK_ID, INTER_ID, POS_INFO, VBARCODE)
  values (3201, 'Цитрамон П табл. №10', 1, 71, 72, null, 'Принимать после еды', '4607000003213') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, KIND_ID, TK_ID, INTER_ID, POS_INFO, VBARCODE)
  values (3202, 'Аскорбиновая кислота драже 50мг №200', 2, 71, 72, null, null, '4607000003220') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, KIND_ID, TK_ID, INTER_ID, POS_INFO, VBARCODE)
  values (3203, 'Ибупрофен табл. 200мг №10', 1, 71, 72, null, null, '4607000003237') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, KIND_ID, TK_ID, INTER_ID, POS_INFO, VBARCODE)
  values (3204, 'Амоксициллин капс. 500мг №16', 2, 71, 72, null, 'Отпуск по рецепту', '4607000003244') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, KIND_ID, TK_ID, INTER_ID, POS_INFO, VBARCODE)
  values (3205, 'Пластырь бактерицидный 2,5х7,2', 1, 14, 73, null, null, null) matching (MED_ID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, VALID_DATE, RPRICE, LPRICE, NDS)
  values (200000003201, 3201, 3201, 10, 0, '2028-03-31', 50.00, 55.00, 10) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, VALID_DATE, RPRICE, LPRICE, NDS)
  values (200000003202, 3202, 3201, 1, 0, '2027-11-30', 89.90, null, 10) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, VALID_DATE, RPRICE, LPRICE, NDS)
  values (200000003203, 3203, 3201, 10, 0, '2027-08-31', 32.00, null, 10) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, VALID_DATE, RPRICE, LPRICE, NDS)
  values (200000003204, 3204, 3201, 1, 1, '2027-05-31', 312.40, 320.00, 10) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, HAS_TAGS, VALID_DATE, RPRICE, LPRICE, NDS)
  values (200000003205, 3205, 3201, 1, 0, null, 7.50, null, 20) matching (IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000003201, 3201, 25, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000003202, 3202, 100, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000003203, 3203, 3, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000003204, 3204, 5, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000003205, 3205, 40, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (12, 200000003202, 3202, 10, null) matching (DEP_ID, IID);
update or insert into ITEM_SCORE (IID, DEP_ID, SCORE) values (200000003202, 11, 2) matching (IID, DEP_ID);
commit;

grant execute on procedure PR_KM_BILL to public;
grant usage on sequence DOC_GN to procedure PR_KM_BILL;
grant select on ORGANIZATION to procedure PR_KM_BILL;
grant execute on procedure PR_KM_BILLITEM to public;
grant execute on procedure PR_KM_BILL_CARDS to public;
grant all on DOCS to procedure PR_KM_BILL;
grant all on BILLS to procedure PR_KM_BILL;
grant all on DOCITEM to procedure PR_KM_BILL;
grant all on DOCITEM_TAGS to procedure PR_KM_BILL;
grant all on BILL_SCORE to procedure PR_KM_BILL;
grant all on BILL_CARDS to procedure PR_KM_BILL;
grant all on KM_ONE_BILL_ITEM to procedure PR_KM_BILL;
grant usage on sequence G_TESTDB_BILL_NO to procedure PR_KM_BILL;
grant all on DOCITEM to procedure PR_KM_BILLITEM;
grant all on DOCITEM_TAGS to procedure PR_KM_BILLITEM;
grant all on BILL_SCORE to procedure PR_KM_BILLITEM;
grant all on KM_ONE_BILL_ITEM to procedure PR_KM_BILLITEM;
grant select on DOCS to procedure PR_KM_BILLITEM;
grant select on ITEMS to procedure PR_KM_BILLITEM;
grant select on MEDICINE to procedure PR_KM_BILLITEM;
grant select on STOCK to procedure PR_KM_BILLITEM;
grant select on ITEM_SCORE to procedure PR_KM_BILLITEM;
grant all on BILL_CARDS to procedure PR_KM_BILL_CARDS;
grant all on BILLS to procedure PR_KM_BILL_CARDS;
grant all on DOCITEM to procedure PR_KM_BILL_CARDS;
grant select on DIS_CARD to procedure PR_KM_BILL_CARDS;
grant select on DIS_CARD_TYPE to procedure PR_KM_BILL_CARDS;
grant select on DOCS to trigger TESTDB_BILL_PAY_SUM;
grant select on DOCITEM to trigger TESTDB_BILL_PAY_SUM;
grant all on BILLS to trigger TESTDB_BILL_PAY_SUM;
grant select on STOCK to public;
grant select on ITEM_SCORE to public;
grant select on BILL_CARDS to public;
grant all on KM_ONE_BILL_ITEM to public;
commit;
