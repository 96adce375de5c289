-- KelPos sale window, scanned codes: binding a marking code to a bill line (PR_KM_BILLITEM_TAG),
-- gift cards scanned into a bill (PR_KM_BILL_GIFT), agents of the bill, and goods of department
-- 11 for the scan and line tests: goods divided in ten parts (25 and 3 parts in stock), marked
-- goods with their marking codes, expired goods, goods of kind 14, a gift card's goods. Builds on
-- 12-pos-logon (departments, partners, the organisation's agent prefix "29"), 20-pos-sale (bills,
-- lines, DOCITEM_TAGS, KM_ONE_BILL_ITEM) and 30a-pos-goods-stock (stock, parties, maker
-- barcodes). Party ids (IID) are in-store codes of twelve digits beginning with "2": BIGINT.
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
  -- Marking codes of the pharmacy's stock by node: SID is the party (IID) the pack came in.
  execute procedure ensure_table('TAG_STOCK', 'NODE_ID integer not null, SGTIN varchar(27) not null, '
    || 'constraint PK_TAG_STOCK primary key (NODE_ID, SGTIN)');
  execute procedure ensure_column('TAG_STOCK', 'SID', 'bigint');
  execute procedure ensure_column('TAG_STOCK', 'STATE', 'char(1)');
  execute procedure ensure_column('ITEMS', 'SID', 'bigint');
  -- Marked goods that are not medicines (their codes are not reported as medicines' are).
  execute procedure ensure_column('ITEMS', 'NO_MED_TAG', 'POS_BOOLEAN');
  -- A code typed by hand is noted on the line's code.
  execute procedure ensure_column('DOCITEM_TAGS', 'MANUAL_INPUT', 'smallint');
  -- Gift cards: the card's goods party, its face value and its state (0 not sold yet, 1 sold
  -- and valid for payment, 2 spent).
  execute procedure ensure_table('GIFT_CARDS', 'GIFT_NUM varchar(20) not null, '
    || 'constraint PK_GIFT_CARDS primary key (GIFT_NUM)');
  execute procedure ensure_column('GIFT_CARDS', 'IID', 'bigint');
  execute procedure ensure_column('GIFT_CARDS', 'NOMINAL', 'numeric(15,2)');
  execute procedure ensure_column('GIFT_CARDS', 'STATE', 'smallint');
  -- The gift card sold on a bill line.
  execute procedure ensure_table('GIFT_BILL', 'DOC_ID bigint not null, GIFT_NUM varchar(20) not null, '
    || 'constraint PK_GIFT_BILL primary key (DOC_ID, GIFT_NUM)');
  execute procedure ensure_column('GIFT_BILL', 'NUM', 'integer');
  if (not exists(select 1 from rdb$exceptions where rdb$exception_name = 'E_KM_TAG')) then
    execute statement 'create exception E_KM_TAG ''КИЗ не может быть добавлен в чек''';
  if (not exists(select 1 from rdb$exceptions where rdb$exception_name = 'E_KM_GIFT')) then
    execute statement 'create exception E_KM_GIFT ''Подарочная карта не может быть добавлена в чек''';
end^
set term ;^
commit;

set term ^;
-- 1 for a party of marked goods that are not medicines, 0 for any other (the sale window treats
-- a party with HAS_TAGS or NO_MED_TAG as marked: one pack a line, waiting for its code).
create or alter procedure PR_NO_MED_TAG (IID bigint)
returns (NO_MED_TAG smallint)
as
begin
  NO_MED_TAG = coalesce((select i.NO_MED_TAG from ITEMS i where i.IID = :IID), 0);
  suspend;
end^

-- Binds a marking code to a line of the bill and returns the line's number. In a sale the code
-- must be a pack of a party in the bill department's stock, neither sold nor held by a
-- reservation or another open bill; it goes to the line CUR_NUM when that line holds the same
-- party and waits for a code, else to the first such line, else to a new line of one pack. In a
-- return the code must have been sold in the bill returned; it goes to the return line of its
-- party that waits for a code.
create or alter procedure PR_KM_BILLITEM_TAG (
  DOC_ID       bigint,
  SGTIN        varchar(27),
  CUR_NUM      integer,
  MANUAL_INPUT smallint)
returns (NUM integer)
as
declare variable billtype integer;
declare variable dep_id integer;
declare variable ref_id bigint;
declare variable iid bigint;
declare variable divisor integer;
declare variable stock integer;
declare variable in_bill integer;
begin
  select d.SUBTYPE, d.DEP_ID, d.REF_ID from DOCS d where d.DOC_ID = :DOC_ID
    into :billtype, :dep_id, :ref_id;
  if (billtype is null) then
    exception E_KM_TAG 'Чек ' || :DOC_ID || ' не найден';
  if (exists(select 1 from DOCITEM_TAGS t where t.DOC_ID = :DOC_ID and t.SGTIN = :SGTIN)) then
    exception E_KM_TAG 'КИЗ ' || :SGTIN || ' уже в чеке';

  if (billtype = 42) then
  begin
    select first 1 di.IID from DOCITEM_TAGS t join DOCITEM di on di.DOC_ID = t.DOC_ID and di.NUM = t.NUM
      where t.DOC_ID = :ref_id and t.SGTIN = :SGTIN
      into :iid;
    if (iid is null) then
      exception E_KM_TAG 'КИЗ ' || :SGTIN || ' не продавался в возвращаемом чеке';
    select first 1 di.NUM from DOCITEM di
      where di.DOC_ID = :DOC_ID and di.IID = :iid
        and not exists(select 1 from DOCITEM_TAGS t where t.DOC_ID = di.DOC_ID and t.NUM = di.NUM)
      order by iif(di.NUM = :CUR_NUM, 0, 1), di.NUM
      into :NUM;
    if (NUM is null) then
      exception E_KM_TAG 'В чеке возврата нет позиции для КИЗа ' || :SGTIN;
  end
  else
  begin
    -- The pack's party in the department's stock.
    select first 1 i.IID, coalesce(i.DIVISOR, 1), st.QTTY
      from TAG_STOCK ts
        join ITEMS i on i.IID = ts.SID or i.SID = ts.SID
        join STOCK st on st.IID = i.IID and st.DEP_ID = :dep_id
      where ts.SGTIN = :SGTIN and st.QTTY > 0
      order by iif(i.IID = ts.SID, 0, 1), i.IID
      into :iid, :divisor, :stock;
    if (iid is null) then
    begin
      if (not exists(select 1 from TAG_STOCK ts where ts.SGTIN = :SGTIN)) then
        exception E_KM_TAG 'КИЗ ' || :SGTIN || ' не найден в остатках аптеки';
      exception E_KM_TAG 'Товар с КИЗом ' || :SGTIN || ' отсутствует в запасах отдела';
    end
    -- Not sold, not held by a reservation, not in another open bill (see 20-pos-sale).
    execute procedure PR_KM_TAG_FREE(:SGTIN, :DOC_ID);

    select first 1 di.NUM from DOCITEM di
      where di.DOC_ID = :DOC_ID and di.IID = :iid and abs(di.QTTY) <= coalesce(di.DIVISOR, 1)
        and not exists(select 1 from DOCITEM_TAGS t where t.DOC_ID = di.DOC_ID and t.NUM = di.NUM)
      order by iif(di.NUM = :CUR_NUM, 0, 1), di.NUM
      into :NUM;
    if (NUM is null) then
    begin
      in_bill = coalesce((select sum(abs(di.QTTY)) from DOCITEM di where di.DOC_ID = :DOC_ID and di.IID = :iid), 0);
      if (in_bill + divisor > stock) then
        exception E_KM_TAG 'Попытка продать больше, чем имеется в запасах отдела.';
      NUM = coalesce((select max(di.NUM) from DOCITEM di where di.DOC_ID = :DOC_ID), 0) + 1;
      insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, LPRICE, NDS, PLACE_ID)
        select :DOC_ID, :NUM, i.IID, :divisor, :divisor, i.RPRICE, i.RPRICE, i.LPRICE, coalesce(i.NDS, 0), st.PLACE_ID
        from ITEMS i join STOCK st on st.IID = i.IID and st.DEP_ID = :dep_id
        where i.IID = :iid;
    end
    -- What the line may hold: the department's stock of its party.
    update or insert into KM_ONE_BILL_ITEM (NUM, SQTTY) values (:NUM, :stock) matching (NUM);
  end
  insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN, MANUAL_INPUT) values (:DOC_ID, :NUM, :SGTIN, :MANUAL_INPUT);
end^

-- A gift card scanned into a sale bill. A card sold and valid is for payment (FOR_PAY 1, the
-- bill unchanged); a card not sold yet becomes a line of the bill at its face value, once
-- (ADDED true with the new line's NUM); a spent or unknown card is refused.
create or alter procedure PR_KM_BILL_GIFT (
  DOC_ID   bigint,
  GIFT_NUM varchar(20),
  GIFT_SUM numeric(15,2))
returns (FOR_PAY smallint, IID bigint, ADDED boolean, NUM integer)
as
declare variable state smallint;
declare variable nominal numeric(15,2);
begin
  FOR_PAY = 0;
  ADDED = false;
  select g.IID, g.STATE, g.NOMINAL from GIFT_CARDS g where g.GIFT_NUM = :GIFT_NUM
    into :IID, :state, :nominal;
  if (IID is null) then
    exception E_KM_GIFT 'Подарочная карта ' || :GIFT_NUM || ' не найдена';
  if (state = 2) then
    exception E_KM_GIFT 'Подарочная карта ' || :GIFT_NUM || ' уже использована';
  if (state = 1) then
  begin
    FOR_PAY = 1;
    exit;
  end
  NUM = (select g.NUM from GIFT_BILL g where g.DOC_ID = :DOC_ID and g.GIFT_NUM = :GIFT_NUM);
  if (NUM is null) then
  begin
    NUM = coalesce((select max(di.NUM) from DOCITEM di where di.DOC_ID = :DOC_ID), 0) + 1;
    insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS)
      values (:DOC_ID, :NUM, :IID, 1, 1, coalesce(:GIFT_SUM, :nominal), coalesce(:GIFT_SUM, :nominal), 0);
    insert into GIFT_BILL (DOC_ID, GIFT_NUM, NUM) values (:DOC_ID, :GIFT_NUM, :NUM);
    update or insert into KM_ONE_BILL_ITEM (NUM, SQTTY) values (:NUM, 1) matching (NUM);
    ADDED = true;
  end
end^
set term ;^
commit;

-- Agents (partner type 5) besides 702 of 12-pos-logon; 3229 is a supplier, no agent.
update or insert into PARTNERS (PARTNER_ID, PARTNER_NAME, PARTNERTYPE) values (3221, 'Агент Лебедева', 5) matching (PARTNER_ID);
update or insert into PARTNERS (PARTNER_ID, PARTNER_NAME, PARTNERTYPE) values (3229, 'Протек', 2) matching (PARTNER_ID);
update or insert into PARTIES (PART_ID, PARTNER_ID, CAT_ID) values (3221, 3229, 1) matching (PART_ID);

-- Goods of department 11:
--   3221 Цитрамон: ten parts a pack, 25 parts in stock, maker barcode 4603203000011;
--   3222 Аскорбинка: ten parts a pack, 3 parts in stock, maker barcode 4603203000028;
--   3223 Кагоцел: marked, one pack a party, 5 packs in stock, maker barcode 4603203000035
--        (GTIN 04603203000035), marking codes below;
--   3224 Корвалол: expired (31.01.2020), maker barcode 4603203000042;
--   3225 Подарочная карта 1000 (kind 333);
--   3226 Бахилы: kind 14, ten parts a pack, 30 parts in stock.
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, TK_ID, VBARCODE)
  values (3221, 'Цитрамон П табл. №10', 1, 1, 71, 72, '4603203000011') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, TK_ID, VBARCODE)
  values (3222, 'Аскорбиновая кислота драже №10', 1, 1, 71, 72, '4603203000028') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, TK_ID, VBARCODE)
  values (3223, 'Кагоцел табл. 12мг №10', 2, 1, 71, 72, '4603203000035') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, TK_ID, VBARCODE)
  values (3224, 'Корвалол капли 25мл', 1, 1, 71, 72, '4603203000042') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, TK_ID, VBARCODE)
  values (3225, 'Подарочная карта 1000', null, null, 333, null, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, TK_ID, VBARCODE)
  values (3226, 'Бахилы одноразовые №10', 1, 1, 14, 73, null) matching (MED_ID);

update or insert into ITEMS (IID, MED_ID, PART_ID, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS, VALID_DATE, BAD)
  values (200000003221, 3221, 3221, 0, 10, 50.00, null, 40.00, 10, '2029-12-31', 0) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS, VALID_DATE, BAD)
  values (200000003222, 3222, 3221, 0, 10, 30.00, null, 20.00, 10, '2029-12-31', 0) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS, VALID_DATE, BAD)
  values (200000003223, 3223, 3221, 1, 1, 280.00, null, 220.00, 10, '2029-12-31', 0) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS, VALID_DATE, BAD)
  values (200000003224, 3224, 3221, 0, 1, 90.00, null, 70.00, 10, '2020-01-31', 0) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS, VALID_DATE, BAD)
  values (200000003225, 3225, 3221, 0, 1, 1000.00, null, 1000.00, 0, null, 0) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS, VALID_DATE, BAD)
  values (200000003226, 3226, 3221, 0, 10, 20.00, null, 15.00, 20, '2029-12-31', 0) matching (IID);

update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000003221, 3221, 25, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000003222, 3222, 3, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000003223, 3223, 5, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000003224, 3224, 5, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000003225, 3225, 100, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000003226, 3226, 30, null) matching (DEP_ID, IID);

-- Marking codes of Кагоцел (GTIN 04603203000035 and a 13-character serial), node 1; one more of
-- a party no department stocks.
update or insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04603203000035SER0000000001', 200000003223, 'A') matching (NODE_ID, SGTIN);
update or insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04603203000035SER0000000002', 200000003223, 'A') matching (NODE_ID, SGTIN);
update or insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04603203000035SER0000000003', 200000003223, 'A') matching (NODE_ID, SGTIN);
update or insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04603203000035SER0000000004', 200000003223, 'A') matching (NODE_ID, SGTIN);
update or insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04603203000035SER0000000009', 200000003299, 'A') matching (NODE_ID, SGTIN);

-- The cashier's rights of the sale window: Иванова (21) takes goods from the stock list (422),
-- sells gift cards (416) and may type marking codes (254), but may not choose goods by a maker's
-- barcode (423).
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (254, 'Ручной ввод КИЗ', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (416, 'Подарочные карты', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (422, 'Выбор из товарных запасов', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (423, 'Выбор по штрих-коду производителя', 2) matching (TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (21, 254, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (21, 416, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (21, 422, 0) matching (USER_ID, TASK_ID);
-- The senior cashier Сидорова (23) confirms deleting a bill line (427).
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (23, 427, 0) matching (USER_ID, TASK_ID);

-- Gift cards of 1000: one not sold yet, one sold and valid, one spent.
update or insert into GIFT_CARDS (GIFT_NUM, IID, NOMINAL, STATE) values ('7770000000011', 200000003225, 1000, 0) matching (GIFT_NUM);
update or insert into GIFT_CARDS (GIFT_NUM, IID, NOMINAL, STATE) values ('7770000000028', 200000003225, 1000, 1) matching (GIFT_NUM);
update or insert into GIFT_CARDS (GIFT_NUM, IID, NOMINAL, STATE) values ('7770000000035', 200000003225, 1000, 2) matching (GIFT_NUM);
commit;

grant execute on procedure PR_NO_MED_TAG to public;
grant select on ITEMS to procedure PR_NO_MED_TAG;
grant execute on procedure PR_KM_BILLITEM_TAG to public;
grant execute on procedure PR_KM_BILL_GIFT to public;
grant select on TAG_STOCK to procedure PR_KM_BILLITEM_TAG;
grant select on ITEMS to procedure PR_KM_BILLITEM_TAG;
grant select on STOCK to procedure PR_KM_BILLITEM_TAG;
grant select on DOCS to procedure PR_KM_BILLITEM_TAG;
grant all on DOCITEM to procedure PR_KM_BILLITEM_TAG;
grant all on DOCITEM_TAGS to procedure PR_KM_BILLITEM_TAG;
grant all on KM_ONE_BILL_ITEM to procedure PR_KM_BILLITEM_TAG;
grant execute on procedure PR_KM_TAG_FREE to procedure PR_KM_BILLITEM_TAG;
grant select on GIFT_CARDS to procedure PR_KM_BILL_GIFT;
grant all on GIFT_BILL to procedure PR_KM_BILL_GIFT;
grant all on DOCITEM to procedure PR_KM_BILL_GIFT;
grant all on KM_ONE_BILL_ITEM to procedure PR_KM_BILL_GIFT;
grant select on GIFT_CARDS to public;
grant select on TAG_STOCK to public;
commit;
