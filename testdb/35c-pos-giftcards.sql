-- KelPos gift cards of a bill (BILL_GIFTS): cards sold, activated against a gift-card line of the
-- bill (PR_KM_BILL_GIFT_SALE), and cards presented for payment (PR_KM_BILL_GIFT_PAY), whose sum
-- the bill keeps in GIFT_PAY_SUM for the payment dialog. Builds on 20-pos-sale (DOCITEM,
-- DOCITEM_V, KM_ONE_BILL_ITEM), 29b/32a (BILLS.GIFT_PAY_SUM) and 32b-pos-salewin-scan (GIFT_CARDS:
-- state 0 not sold yet, 1 sold and valid, 2 spent; the gift card of 1000, party 200000003225).
-- The sale window's scan procedure PR_KM_BILL_GIFT is made to keep its cards here too: a sold
-- card is bound to the bill for payment, one not sold yet is activated against a line.
-- Goods and cards added here: a gift card of 500 (party 200000003526, kind 333), a tonometer of
-- 500 (party 200000003527), cards 7775... of 500 not sold yet, cards 7773... of 300 sold and valid,
-- and two cards under the card module's gift barcodes.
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
  -- One row per card of a bill: activated (IID the goods line's party, FOR_PAY 0) or paying
  -- (IID empty, FOR_PAY 1).
  execute procedure ensure_table('BILL_GIFTS', 'DOC_ID bigint not null, GIFT_NUM varchar(20) not null, '
    || 'constraint PK_BILL_GIFTS primary key (DOC_ID, GIFT_NUM)');
  execute procedure ensure_column('BILL_GIFTS', 'IID', 'bigint');
  execute procedure ensure_column('BILL_GIFTS', 'GIFT_SUM', 'numeric(15,2)');
  execute procedure ensure_column('BILL_GIFTS', 'FOR_PAY', 'smallint default 0');
  execute procedure ensure_column('BILLS', 'GIFT_PAY_SUM', 'numeric(15,2)');
  if (not exists(select 1 from rdb$exceptions where rdb$exception_name = 'E_KM_GIFT')) then
    execute statement 'create exception E_KM_GIFT ''Подарочная карта не может быть добавлена в чек''';
end^
set term ;^
commit;

set term ^;
-- The update procedure of the activated cards. Insert (UKIND 1): the card, not sold yet, is bound
-- to the first gift-card line of its value whose cards are not all activated; without one a line
-- of the card's goods (or of any gift-card goods of that value) is added (ADDED, NUM its number).
-- Delete (UKIND 2) frees the card; the line stays. Update (UKIND 0) changes nothing.
create or alter procedure PR_KM_BILL_GIFT_SALE (
  UKIND    smallint,
  DOC_ID   bigint,
  GIFT_NUM varchar(20),
  GIFT_SUM numeric(15,2))
returns (IID bigint, ADDED boolean, NUM integer)
as
declare variable state smallint;
declare variable card_iid bigint;
begin
  ADDED = false;
  if (UKIND = 2) then
  begin
    delete from BILL_GIFTS g where g.DOC_ID = :DOC_ID and g.GIFT_NUM = :GIFT_NUM and g.FOR_PAY = 0;
    exit;
  end
  if (UKIND <> 1) then
    exit;
  if (exists(select 1 from BILL_GIFTS g where g.DOC_ID = :DOC_ID and g.GIFT_NUM = :GIFT_NUM)) then
    exception E_KM_GIFT 'Подарочная карта ' || :GIFT_NUM || ' уже в чеке';
  select g.STATE, g.IID from GIFT_CARDS g where g.GIFT_NUM = :GIFT_NUM into :state, :card_iid;
  if (state = 1) then
    exception E_KM_GIFT 'Подарочная карта ' || :GIFT_NUM || ' уже активирована';
  if (state = 2) then
    exception E_KM_GIFT 'Подарочная карта ' || :GIFT_NUM || ' уже использована';
  -- A line of this value with cards still to activate.
  select first 1 di.IID, di.NUM
  from DOCITEM di
    join ITEMS i on i.IID = di.IID
    join MEDICINE md on md.MED_ID = i.MED_ID
  where di.DOC_ID = :DOC_ID and md.KIND_ID = 333 and i.RPRICE = :GIFT_SUM
    and (select count(*) from BILL_GIFTS bg where bg.DOC_ID = di.DOC_ID and bg.IID = di.IID)
      < (select sum(abs(d2.QTTY)) from DOCITEM d2 where d2.DOC_ID = di.DOC_ID and d2.IID = di.IID)
  order by di.NUM
  into :IID, :NUM;
  if (IID is null) then
  begin
    IID = card_iid;
    if (IID is null) then
      select first 1 i.IID from ITEMS i join MEDICINE md on md.MED_ID = i.MED_ID
      where md.KIND_ID = 333 and i.RPRICE = :GIFT_SUM
      order by i.IID
      into :IID;
    if (IID is null) then
      exception E_KM_GIFT 'Нет подарочной карты номиналом ' || :GIFT_SUM;
    NUM = coalesce((select max(di.NUM) from DOCITEM di where di.DOC_ID = :DOC_ID), 0) + 1;
    insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS)
      values (:DOC_ID, :NUM, :IID, 1, 1, :GIFT_SUM, :GIFT_SUM, 0);
    update or insert into KM_ONE_BILL_ITEM (NUM, SQTTY) values (:NUM, 1) matching (NUM);
    ADDED = true;
  end
  insert into BILL_GIFTS (DOC_ID, GIFT_NUM, IID, GIFT_SUM, FOR_PAY)
    values (:DOC_ID, :GIFT_NUM, :IID, :GIFT_SUM, 0);
end^

-- The update procedure of the paying cards. Insert (UKIND 1): a sold and valid card is bound to
-- the bill for payment and its value returned (GIFT_SUM); delete (UKIND 2) unbinds it. Either
-- way the bill's GIFT_PAY_SUM becomes the sum of its paying cards.
create or alter procedure PR_KM_BILL_GIFT_PAY (
  UKIND    smallint,
  DOC_ID   bigint,
  GIFT_NUM varchar(20))
returns (GIFT_SUM numeric(15,2))
as
declare variable state smallint;
begin
  if (UKIND = 1) then
  begin
    select g.STATE, g.NOMINAL from GIFT_CARDS g where g.GIFT_NUM = :GIFT_NUM into :state, :GIFT_SUM;
    if (state is null) then
      exception E_KM_GIFT 'Подарочная карта ' || :GIFT_NUM || ' не найдена';
    if (state = 0) then
      exception E_KM_GIFT 'Подарочная карта ' || :GIFT_NUM || ' не активирована';
    if (state = 2) then
      exception E_KM_GIFT 'Подарочная карта ' || :GIFT_NUM || ' уже использована';
    if (exists(select 1 from BILL_GIFTS g where g.DOC_ID = :DOC_ID and g.GIFT_NUM = :GIFT_NUM)) then
      exception E_KM_GIFT 'Подарочная карта ' || :GIFT_NUM || ' уже в чеке';
    insert into BILL_GIFTS (DOC_ID, GIFT_NUM, IID, GIFT_SUM, FOR_PAY)
      values (:DOC_ID, :GIFT_NUM, null, :GIFT_SUM, 1);
  end
  else if (UKIND = 2) then
    delete from BILL_GIFTS g where g.DOC_ID = :DOC_ID and g.GIFT_NUM = :GIFT_NUM and g.FOR_PAY = 1;
  else
    exit;
  update BILLS b set b.GIFT_PAY_SUM =
    (select sum(g.GIFT_SUM) from BILL_GIFTS g where g.DOC_ID = :DOC_ID and g.FOR_PAY = 1)
  where b.DOC_ID = :DOC_ID;
end^

-- A gift card scanned into a sale bill: a sold and valid card is bound to the bill for payment
-- (FOR_PAY 1); one not sold yet is activated against a gift-card line of its value, a line being
-- added when none is free (ADDED, NUM); a card already activated answers its line. A spent or
-- unknown card is refused.
create or alter procedure PR_KM_BILL_GIFT (
  DOC_ID   bigint,
  GIFT_NUM varchar(20),
  GIFT_SUM numeric(15,2))
returns (FOR_PAY smallint, IID bigint, ADDED boolean, NUM integer)
as
declare variable state smallint;
declare variable nominal numeric(15,2);
declare variable paid numeric(15,2);
begin
  FOR_PAY = 0;
  ADDED = false;
  select g.STATE, g.NOMINAL, g.IID from GIFT_CARDS g where g.GIFT_NUM = :GIFT_NUM into :state, :nominal, :IID;
  if (state is null) then
    exception E_KM_GIFT 'Подарочная карта ' || :GIFT_NUM || ' не найдена';
  if (state = 2) then
    exception E_KM_GIFT 'Подарочная карта ' || :GIFT_NUM || ' уже использована';
  if (state = 1) then
  begin
    -- IID: the card's goods, as the scan answers it.
    FOR_PAY = 1;
    if (not exists(select 1 from BILL_GIFTS g where g.DOC_ID = :DOC_ID and g.GIFT_NUM = :GIFT_NUM)) then
      execute procedure PR_KM_BILL_GIFT_PAY(1, :DOC_ID, :GIFT_NUM) returning_values :paid;
    exit;
  end
  IID = null;
  select g.IID from BILL_GIFTS g where g.DOC_ID = :DOC_ID and g.GIFT_NUM = :GIFT_NUM and g.FOR_PAY = 0
    into :IID;
  if (IID is not null) then
  begin
    NUM = (select min(di.NUM) from DOCITEM di where di.DOC_ID = :DOC_ID and di.IID = :IID);
    exit;
  end
  execute procedure PR_KM_BILL_GIFT_SALE(1, :DOC_ID, :GIFT_NUM, coalesce(:GIFT_SUM, :nominal))
    returning_values :IID, :ADDED, :NUM;
end^
set term ;^
commit;

update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, TK_ID, VBARCODE)
  values (3527, 'Тонометр механический', 1, 1, 71, 72, null) matching (MED_ID);
update or insert into ITEMS (IID, MED_ID, PART_ID, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS, VALID_DATE, BAD)
  values (200000003527, 3527, 3221, 0, 1, 500.00, null, 400.00, 20, '2029-12-31', 0) matching (IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000003527, 3527, 10, null) matching (DEP_ID, IID);

update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, TK_ID, VBARCODE)
  values (3526, 'Подарочная карта 500', null, null, 333, null, null) matching (MED_ID);
update or insert into ITEMS (IID, MED_ID, PART_ID, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS, VALID_DATE, BAD)
  values (200000003526, 3526, 3221, 0, 1, 500.00, null, 500.00, 0, null, 0) matching (IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000003526, 3526, 100, null) matching (DEP_ID, IID);

update or insert into GIFT_CARDS (GIFT_NUM, IID, NOMINAL, STATE) values ('7775000000014', 200000003526, 500, 0) matching (GIFT_NUM);
update or insert into GIFT_CARDS (GIFT_NUM, IID, NOMINAL, STATE) values ('7775000000021', 200000003526, 500, 0) matching (GIFT_NUM);
update or insert into GIFT_CARDS (GIFT_NUM, IID, NOMINAL, STATE) values ('7775000000038', 200000003526, 500, 0) matching (GIFT_NUM);
-- Cards under the card module's gift barcodes (GIFT_BARCODE): "2233..." of 1000 not sold yet,
-- "22..." of 500 sold and valid.
update or insert into GIFT_CARDS (GIFT_NUM, IID, NOMINAL, STATE) values ('2233000000017', 200000003225, 1000, 0) matching (GIFT_NUM);
update or insert into GIFT_CARDS (GIFT_NUM, IID, NOMINAL, STATE) values ('2200000000015', 200000003526, 500, 1) matching (GIFT_NUM);
update or insert into GIFT_CARDS (GIFT_NUM, IID, NOMINAL, STATE) values ('7773000000016', 200000003225, 300, 1) matching (GIFT_NUM);
update or insert into GIFT_CARDS (GIFT_NUM, IID, NOMINAL, STATE) values ('7773000000023', 200000003225, 300, 1) matching (GIFT_NUM);
update or insert into GIFT_CARDS (GIFT_NUM, IID, NOMINAL, STATE) values ('7773000000030', 200000003225, 300, 1) matching (GIFT_NUM);
commit;

grant execute on procedure PR_KM_BILL_GIFT_SALE to public;
grant execute on procedure PR_KM_BILL_GIFT_PAY to public;
grant all on BILL_GIFTS to procedure PR_KM_BILL_GIFT_SALE;
grant select on GIFT_CARDS to procedure PR_KM_BILL_GIFT_SALE;
grant all on DOCITEM to procedure PR_KM_BILL_GIFT_SALE;
grant select on ITEMS to procedure PR_KM_BILL_GIFT_SALE;
grant select on MEDICINE to procedure PR_KM_BILL_GIFT_SALE;
grant all on KM_ONE_BILL_ITEM to procedure PR_KM_BILL_GIFT_SALE;
grant all on BILL_GIFTS to procedure PR_KM_BILL_GIFT_PAY;
grant select on GIFT_CARDS to procedure PR_KM_BILL_GIFT_PAY;
grant all on BILLS to procedure PR_KM_BILL_GIFT_PAY;
grant execute on procedure PR_KM_BILL_GIFT_SALE to procedure PR_KM_BILL_GIFT;
grant execute on procedure PR_KM_BILL_GIFT_PAY to procedure PR_KM_BILL_GIFT;
grant select on BILL_GIFTS to procedure PR_KM_BILL_GIFT;
grant select on DOCITEM to procedure PR_KM_BILL_GIFT;
grant select on GIFT_CARDS to procedure PR_KM_BILL_GIFT;
grant select on BILL_GIFTS to public;
commit;
