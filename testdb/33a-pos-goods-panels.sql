-- The register's docked companion lists: discounted prices by card type (a price table behind
-- PR_DIS_CALC_DPRICE), the goods of employee sales plans, the goods of the day of the marketing
-- programme (events current, past, tomorrow, deleted and of another type; departments of this
-- node and of another), consumer categories with price bounds, substitutes and chained
-- categories with stock in every price segment, and the goods rank property. Builds on
-- 12-pos-logon (departments, card types, categories) and 30a-pos-goods-stock (goods, parties,
-- stock, registers' departments, employee scores). Ids 433xx; party ids are twelve-digit
-- in-store codes above 2^31. Dates are relative to the day the database is made.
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
  execute procedure ensure_column('MEDICINE', 'POS_INFO', 'varchar(250)');

  -- Card prices: the price of a party for a card type (0: no card) in a department.
  execute procedure ensure_table('DIS_DPRICE', 'IID bigint not null, CARDTYPE integer not null, '
    || 'DEP_ID integer not null, constraint PK_DIS_DPRICE primary key (IID, CARDTYPE, DEP_ID)');
  execute procedure ensure_column('DIS_DPRICE', 'DPRICE', 'numeric(15,2)');

  -- Employee sales plans and their goods.
  execute procedure ensure_table('MPLAN_MEDS', 'PLAN_ID integer not null, MED_ID integer not null, '
    || 'constraint PK_MPLAN_MEDS primary key (PLAN_ID, MED_ID)');
  execute procedure ensure_column('MPLAN_MEDS', 'BONUS_ONE', 'numeric(15,2)');
  execute procedure ensure_column('MPLAN_MEDS', 'AUPRICE', 'numeric(15,2)');

  -- The marketing programme: events, their goods, the goods by programme department.
  execute procedure ensure_table('EXT_MEDICINE', 'CODETYPE integer not null, EXT_CODE varchar(40) not null, '
    || 'constraint PK_EXT_MEDICINE primary key (CODETYPE, EXT_CODE)');
  execute procedure ensure_column('EXT_MEDICINE', 'MED_ID', 'integer');
  execute procedure ensure_table('PRO_DEPARTMENT', 'EXT_ID varchar(40) not null, '
    || 'constraint PK_PRO_DEPARTMENT primary key (EXT_ID)');
  execute procedure ensure_column('PRO_DEPARTMENT', 'NODE_ID', 'integer');
  execute procedure ensure_table('PRO_EVENTS', 'EVENT_ID integer not null, constraint PK_PRO_EVENTS primary key (EVENT_ID)');
  execute procedure ensure_column('PRO_EVENTS', 'EVENT_TYPE', 'integer');
  execute procedure ensure_column('PRO_EVENTS', 'EVENT_NAME', 'varchar(200)');
  execute procedure ensure_column('PRO_EVENTS', 'START_DATE', 'date');
  execute procedure ensure_column('PRO_EVENTS', 'END_DATE', 'date');
  execute procedure ensure_column('PRO_EVENTS', 'IS_DELETED', 'smallint default 0');
  execute procedure ensure_table('PRO_EVENT_MEDS', 'EVENT_ID integer not null, EXT_GUID varchar(40) not null, '
    || 'constraint PK_PRO_EVENT_MEDS primary key (EVENT_ID, EXT_GUID)');
  execute procedure ensure_column('PRO_EVENT_MEDS', 'EXT_CODE', 'varchar(40)');
  execute procedure ensure_column('PRO_EVENT_MEDS', 'PRIORITY', 'integer');
  execute procedure ensure_column('PRO_EVENT_MEDS', 'KEY_PHRASE', 'varchar(250)');
  execute procedure ensure_column('PRO_EVENT_MEDS', 'BONUS_PROVISOR', 'numeric(15,2)');
  execute procedure ensure_column('PRO_EVENT_MEDS', 'PLAN_QTTY_PROVISOR', 'integer');
  execute procedure ensure_table('PRO_EVENT_DEPS_MEDS', 'EVENT_ID integer not null, EXT_DEP_ID varchar(40) not null, '
    || 'EXT_GUID varchar(40) not null, '
    || 'constraint PK_PRO_EVENT_DEPS_MEDS primary key (EVENT_ID, EXT_DEP_ID, EXT_GUID)');
  execute procedure ensure_column('PRO_EVENT_DEPS_MEDS', 'EXT_CODE', 'varchar(40)');

  -- Consumer categories: substitutes allowed, price bounds, chained categories, substitutes.
  execute procedure ensure_column('TRADEKIND', 'UP_SELL', 'smallint default 0');
  execute procedure ensure_table('TK_PRICES', 'TK_ID integer not null, constraint PK_TK_PRICES primary key (TK_ID)');
  execute procedure ensure_column('TK_PRICES', 'MIDDLE_BOUND', 'numeric(15,2)');
  execute procedure ensure_column('TK_PRICES', 'HIGH_BOUND', 'numeric(15,2)');
  execute procedure ensure_table('TK_CHAIN', 'MAIN_ID integer not null, CHAIN_ID integer not null, '
    || 'constraint PK_TK_CHAIN primary key (MAIN_ID, CHAIN_ID)');
  execute procedure ensure_column('TK_CHAIN', 'RATING', 'integer');
  execute procedure ensure_column('TK_CHAIN', 'KEY_PHRASE', 'varchar(250)');
  execute procedure ensure_table('MED_SUBSTITUTE', 'MED_ID integer not null, SUB_ID integer not null, '
    || 'constraint PK_MED_SUBSTITUTE primary key (MED_ID, SUB_ID)');
  execute procedure ensure_column('MED_SUBSTITUTE', 'KEY_PHRASE', 'varchar(250)');

  -- Goods properties with a number (the rank of goods is property 52).
  execute procedure ensure_table('MEDPROPS', 'MED_ID integer not null, PROP_ID integer not null, '
    || 'constraint PK_MEDPROPS primary key (MED_ID, PROP_ID)');
  execute procedure ensure_column('MEDPROPS', 'VAL_NUM', 'numeric(15,4)');
end^
set term ;^
commit;

set term ^;
-- The price of a party for a card type in a department: the price table's, else the retail price.
create or alter procedure PR_DIS_CALC_DPRICE (IID bigint, CARDTYPE integer, DEP_ID integer)
returns (DPRICE numeric(15,2))
as
begin
  DPRICE = (select p.DPRICE from DIS_DPRICE p
            where p.IID = :IID and p.CARDTYPE = :CARDTYPE and p.DEP_ID = :DEP_ID);
  if (DPRICE is null) then
    DPRICE = (select i.RPRICE from ITEMS i where i.IID = :IID);
  suspend;
end^

-- The employee score of a party sold from a department (the chains browser's reading).
create or alter procedure PR_ITEM_SCORE (IID bigint, DEP_ID integer)
returns (SCORE numeric(15,2))
as
begin
  SCORE = (select s.SCORE from ITEM_SCORE s where s.IID = :IID and s.DEP_ID = :DEP_ID);
  suspend;
end^
set term ;^
commit;

-- Department 4331 is register 4331's (node 1); 4332 is node 1's but not the register's.
update or insert into DEPARTMENT (DEP_ID, DEP_NAME, NODE_ID, VMN, TAX_SYSTEM, FIRM_ID, FINISHED)
  values (4331, 'Зал панелей', 1, 0, 1, 1, 0) matching (DEP_ID);
update or insert into DEPARTMENT (DEP_ID, DEP_NAME, NODE_ID, VMN, TAX_SYSTEM, FIRM_ID, FINISHED)
  values (4332, 'Склад панелей', 1, 0, 1, 1, 0) matching (DEP_ID);
update or insert into POSES (POS_ID, DEP_ID) values (4331, 4331) matching (POS_ID);
update or insert into KM_DEPS (POS_ID, DEP_ID) values (4331, 4331) matching (POS_ID, DEP_ID);

-- Card types besides those of 12-pos-logon.
update or insert into DIS_CARD_TYPE (CARDTYPE, CARDTYPE_NAME, CARD_KIND, DISCOUNT, CARD_PERIOD)
  values (4331, 'Золотая', 1, 7, 365) matching (CARDTYPE);
update or insert into DIS_CARD_TYPE (CARDTYPE, CARDTYPE_NAME, CARD_KIND, DISCOUNT, CARD_PERIOD)
  values (4332, 'Серебряная', 1, 3, 365) matching (CARDTYPE);

-- Categories: 4331 fever (substitutes, bounds 100 / 300), 4332 vitamins (bounds 50 / 200), 4333
-- plasters (no substitutes), 4334 teas (chained, nothing in stock), 4335 syrups (no bounds).
update or insert into TRADEKIND (TK_ID, ROOT_ID, ISROOT, TK_NAME, UP_SELL) values (4331, null, 0, 'Жаропонижающие', 1) matching (TK_ID);
update or insert into TRADEKIND (TK_ID, ROOT_ID, ISROOT, TK_NAME, UP_SELL) values (4332, null, 0, 'Витамины', 1) matching (TK_ID);
update or insert into TRADEKIND (TK_ID, ROOT_ID, ISROOT, TK_NAME, UP_SELL) values (4333, null, 0, 'Пластыри', 0) matching (TK_ID);
update or insert into TRADEKIND (TK_ID, ROOT_ID, ISROOT, TK_NAME, UP_SELL) values (4334, null, 0, 'Чаи травяные', 1) matching (TK_ID);
update or insert into TRADEKIND (TK_ID, ROOT_ID, ISROOT, TK_NAME, UP_SELL) values (4335, null, 0, 'Сиропы', 1) matching (TK_ID);
update or insert into TK_PRICES (TK_ID, MIDDLE_BOUND, HIGH_BOUND) values (4331, 100, 300) matching (TK_ID);
update or insert into TK_PRICES (TK_ID, MIDDLE_BOUND, HIGH_BOUND) values (4332, 50, 200) matching (TK_ID);
update or insert into TK_CHAIN (MAIN_ID, CHAIN_ID, RATING, KEY_PHRASE) values (4331, 4332, 1, 'Витамины для иммунитета') matching (MAIN_ID, CHAIN_ID);
update or insert into TK_CHAIN (MAIN_ID, CHAIN_ID, RATING, KEY_PHRASE) values (4331, 4335, 2, 'Сироп от кашля') matching (MAIN_ID, CHAIN_ID);
update or insert into TK_CHAIN (MAIN_ID, CHAIN_ID, RATING, KEY_PHRASE) values (4331, 4334, 3, 'Чай при простуде') matching (MAIN_ID, CHAIN_ID);
update or insert into TK_CHAIN (MAIN_ID, CHAIN_ID, RATING, KEY_PHRASE) values (4333, 4332, 1, 'Витамины') matching (MAIN_ID, CHAIN_ID);

-- Goods. Fever (4331, МНН 4331 for 43301 and 43307): 43301 the master, 43302 two parties, 43303
-- dear, 43304 middle without score, 43305 expired only, 43306 less than a pack, 43307 a synonym
-- with its own key phrase, 43308 one pack exactly. Plasters: 43311, 43312. Vitamins: 43321..43324
-- over the three segments, 43325 a kind-3 goods. Syrups: 43351, 43352.
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43301, 'Парацетамол таб. 500мг №10', 1, 1, 1, 4331, 4331, 'Снимает жар') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43302, 'Ибуклин таб. №10', 2, 2, 1, 4332, 4331, 'Два в одном') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43303, 'Нурофен форте №24', 2, 2, 1, 4333, 4331, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43304, 'Терафлю пор. №10', 1, 1, 1, null, 4331, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43305, 'Колдрекс таб. №12', 1, 1, 1, null, 4331, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43306, 'Фервекс пор. №8', 1, 1, 1, null, 4331, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43307, 'Панадол таб. №12', 1, 1, 1, 4331, 4331, 'Мягкое действие') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43308, 'Цитрамон таб. №10', 1, 1, 1, null, 4331, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43311, 'Пластырь бактерицидный', 1, 1, 1, null, 4333, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43312, 'Пластырь перцовый', 1, 1, 1, null, 4333, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43321, 'Аскорбинка драже', 1, 1, 1, null, 4332, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43322, 'Ревит драже', 1, 1, 1, null, 4332, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43323, 'Компливит №30', 1, 1, 1, null, 4332, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43324, 'Супрадин №30', 2, 2, 1, null, 4332, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43325, 'Витаминный набор (услуга)', 1, 1, 3, null, 4332, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43351, 'Амбробене сироп', 1, 1, 1, null, 4335, null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, POS_INFO)
  values (43352, 'Доктор Мом сироп', 1, 1, 1, null, 4335, null) matching (MED_ID);

-- Parties: IID 2000000433xx. Prices put them into segments of their category.
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043301, 43301, 4101, 1, 80.00, null, 60.00, dateadd(400 day to current_date), '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043302, 43302, 4101, 1, 90.00, null, 70.00, dateadd(500 day to current_date), '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043312, 43302, 4102, 1, 90.00, null, 65.00, dateadd(200 day to current_date), '2024-02-10', 1, 'Акция') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043303, 43303, 4101, 1, 350.00, 340.00, 250.00, dateadd(300 day to current_date), '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043304, 43304, 4101, 1, 150.00, null, 100.00, null, '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043305, 43305, 4101, 1, 95.00, null, 70.00, dateadd(-1 day to current_date), '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043306, 43306, 4101, 10, 85.00, null, 60.00, dateadd(300 day to current_date), '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043307, 43307, 4101, 1, 95.00, null, 75.00, dateadd(300 day to current_date), '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043308, 43308, 4101, 10, 40.00, null, 30.00, dateadd(300 day to current_date), '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043311, 43311, 4101, 1, 20.00, null, 10.00, null, '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043313, 43312, 4101, 1, 25.00, null, 12.00, null, '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043321, 43321, 4101, 1, 30.00, null, 20.00, null, '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043322, 43322, 4101, 1, 40.00, null, 25.00, null, '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043323, 43323, 4101, 1, 100.00, null, 70.00, null, '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043324, 43324, 4101, 1, 250.00, null, 180.00, null, '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043325, 43325, 4101, 1, 60.00, null, 10.00, null, '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043351, 43351, 4101, 1, 120.00, null, 90.00, null, '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043352, 43352, 4101, 1, 60.00, null, 50.00, null, '2024-01-10', 0, null) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, LPRICE, SALLPRICE, VALID_DATE, PART_CLOSEDATE, BAD, PROMO)
  values (200000043399, 43304, 4101, 1, 0.00, null, 0.00, null, '2024-01-10', 0, null) matching (IID);

-- Stock of department 4331; 43301 also in 4332 (not the register's department).
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043301, 43301, 10, 2) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4332, 200000043301, 43301, 50, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043302, 43302, 5, 1) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043312, 43302, 3, 2) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043303, 43303, 4, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043304, 43304, 6, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043305, 43305, 8, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043306, 43306, 5, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043307, 43307, 7, 1) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043308, 43308, 10, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043311, 43311, 5, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043313, 43312, 5, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043321, 43321, 9, 1) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043322, 43322, 9, 1) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043323, 43323, 9, 2) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043324, 43324, 9, 2) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043325, 43325, 9, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043351, 43351, 2, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (4331, 200000043352, 43352, 2, null) matching (DEP_ID, IID);

-- Employee scores in department 4331 (43304 has none).
update or insert into ITEM_SCORE (IID, DEP_ID, SCORE) values (200000043301, 4331, 1.00) matching (IID, DEP_ID);
update or insert into ITEM_SCORE (IID, DEP_ID, SCORE) values (200000043302, 4331, 2.00) matching (IID, DEP_ID);
update or insert into ITEM_SCORE (IID, DEP_ID, SCORE) values (200000043312, 4331, 2.00) matching (IID, DEP_ID);
update or insert into ITEM_SCORE (IID, DEP_ID, SCORE) values (200000043303, 4331, 5.00) matching (IID, DEP_ID);
update or insert into ITEM_SCORE (IID, DEP_ID, SCORE) values (200000043307, 4331, 1.20) matching (IID, DEP_ID);
update or insert into ITEM_SCORE (IID, DEP_ID, SCORE) values (200000043321, 4331, 3.00) matching (IID, DEP_ID);
update or insert into ITEM_SCORE (IID, DEP_ID, SCORE) values (200000043322, 4331, 1.00) matching (IID, DEP_ID);
update or insert into ITEM_SCORE (IID, DEP_ID, SCORE) values (200000043323, 4331, 1.00) matching (IID, DEP_ID);
update or insert into ITEM_SCORE (IID, DEP_ID, SCORE) values (200000043324, 4331, 4.00) matching (IID, DEP_ID);
update or insert into ITEM_SCORE (IID, DEP_ID, SCORE) values (200000043325, 4331, 0.50) matching (IID, DEP_ID);
update or insert into ITEM_SCORE (IID, DEP_ID, SCORE) values (200000043351, 4331, 0.50) matching (IID, DEP_ID);
update or insert into ITEM_SCORE (IID, DEP_ID, SCORE) values (200000043352, 4331, 2.50) matching (IID, DEP_ID);

-- Substitutes: 43307 for 43301 with its own key phrase.
update or insert into MED_SUBSTITUTE (MED_ID, SUB_ID, KEY_PHRASE) values (43301, 43307, 'Тот же парацетамол') matching (MED_ID, SUB_ID);

-- Goods rank (property 52): Супрадин first, then Компливит; the others have none.
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_NUM) values (43324, 52, 1) matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_NUM) values (43323, 52, 2) matching (MED_ID, PROP_ID);

-- Card prices in department 4331: Панадол 90 without a card, 85 gold, 92 silver; Ибуклин only
-- gold 80; the zero-priced Терафлю party -1 without a card.
update or insert into DIS_DPRICE (IID, CARDTYPE, DEP_ID, DPRICE) values (200000043307, 0, 4331, 90.00) matching (IID, CARDTYPE, DEP_ID);
update or insert into DIS_DPRICE (IID, CARDTYPE, DEP_ID, DPRICE) values (200000043307, 4331, 4331, 85.00) matching (IID, CARDTYPE, DEP_ID);
update or insert into DIS_DPRICE (IID, CARDTYPE, DEP_ID, DPRICE) values (200000043307, 4332, 4331, 92.00) matching (IID, CARDTYPE, DEP_ID);
update or insert into DIS_DPRICE (IID, CARDTYPE, DEP_ID, DPRICE) values (200000043302, 4331, 4331, 80.00) matching (IID, CARDTYPE, DEP_ID);
update or insert into DIS_DPRICE (IID, CARDTYPE, DEP_ID, DPRICE) values (200000043399, 0, 4331, -1.00) matching (IID, CARDTYPE, DEP_ID);

-- Plan 4331's goods.
update or insert into MPLAN_MEDS (PLAN_ID, MED_ID, BONUS_ONE, AUPRICE) values (4331, 43307, 5.00, 70.00) matching (PLAN_ID, MED_ID);
update or insert into MPLAN_MEDS (PLAN_ID, MED_ID, BONUS_ONE, AUPRICE) values (4331, 43302, 3.50, 60.00) matching (PLAN_ID, MED_ID);
update or insert into MPLAN_MEDS (PLAN_ID, MED_ID, BONUS_ONE, AUPRICE) values (4332, 43304, 1.00, 90.00) matching (PLAN_ID, MED_ID);

-- Goods of the day. Programme departments: "PD-4331" of node 1, "PD-4399" of node 99.
update or insert into PRO_DEPARTMENT (EXT_ID, NODE_ID) values ('PD-4331', 1) matching (EXT_ID);
update or insert into PRO_DEPARTMENT (EXT_ID, NODE_ID) values ('PD-4399', 99) matching (EXT_ID);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-43301', 43301) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-43302', 43302) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-43303', 43303) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-43304', 43304) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-43306', 43306) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-43307', 43307) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-43308', 43308) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-43321', 43321) matching (CODETYPE, EXT_CODE);
-- Events: 4341 current, 4342 ended yesterday, 4343 starts tomorrow, 4344 current but deleted,
-- 4345 current of another type.
update or insert into PRO_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE, IS_DELETED)
  values (4341, 60, 'Товары дня: неделя', dateadd(-2 day to current_date), dateadd(3 day to current_date), 0) matching (EVENT_ID);
update or insert into PRO_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE, IS_DELETED)
  values (4342, 60, 'Товары дня: прошлые', dateadd(-9 day to current_date), dateadd(-1 day to current_date), 0) matching (EVENT_ID);
update or insert into PRO_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE, IS_DELETED)
  values (4343, 60, 'Товары дня: завтра', dateadd(1 day to current_date), dateadd(5 day to current_date), 0) matching (EVENT_ID);
update or insert into PRO_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE, IS_DELETED)
  values (4344, 60, 'Товары дня: удалено', dateadd(-2 day to current_date), dateadd(3 day to current_date), 1) matching (EVENT_ID);
update or insert into PRO_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE, IS_DELETED)
  values (4345, 50, 'Скидка недели', dateadd(-2 day to current_date), dateadd(3 day to current_date), 0) matching (EVENT_ID);
-- Event goods (EXT_GUID, EXT_CODE, PRIORITY): 43302 first, 43301 second; 43306 and 43308 lack a
-- whole pack over one; 43303 is planned only for the other node's department.
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY, KEY_PHRASE, PLAN_QTTY_PROVISOR, BONUS_PROVISOR) values (4341, 'G-43301', 'PA-43301', 2, 'Спросите о жаропонижающем', 3, 1.00) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY, KEY_PHRASE, PLAN_QTTY_PROVISOR, BONUS_PROVISOR) values (4341, 'G-43302', 'PA-43302', 1, 'Ибуклин дня', 5, 1.00) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY, KEY_PHRASE, PLAN_QTTY_PROVISOR, BONUS_PROVISOR) values (4341, 'G-43303', 'PA-43303', 3, null, 1, 1.00) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY, KEY_PHRASE, PLAN_QTTY_PROVISOR, BONUS_PROVISOR) values (4341, 'G-43306', 'PA-43306', 4, null, 1, 1.00) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY, KEY_PHRASE, PLAN_QTTY_PROVISOR, BONUS_PROVISOR) values (4341, 'G-43308', 'PA-43308', 5, null, 1, 1.00) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY, KEY_PHRASE, PLAN_QTTY_PROVISOR, BONUS_PROVISOR) values (4342, 'G-43304', 'PA-43304', 1, null, 1, 1.00) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY, KEY_PHRASE, PLAN_QTTY_PROVISOR, BONUS_PROVISOR) values (4343, 'G-43307', 'PA-43307', 1, null, 1, 1.00) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY, KEY_PHRASE, PLAN_QTTY_PROVISOR, BONUS_PROVISOR) values (4344, 'G-43321', 'PA-43321', 1, null, 1, 1.00) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY, KEY_PHRASE, PLAN_QTTY_PROVISOR, BONUS_PROVISOR) values (4345, 'G-43321', 'PA-43321', 1, null, 1, 1.00) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_GUID, EXT_CODE) values (4341, 'PD-4331', 'G-43301', 'PA-43301') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_GUID, EXT_CODE) values (4341, 'PD-4331', 'G-43302', 'PA-43302') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_GUID, EXT_CODE) values (4341, 'PD-4399', 'G-43303', 'PA-43303') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_GUID, EXT_CODE) values (4341, 'PD-4331', 'G-43306', 'PA-43306') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_GUID, EXT_CODE) values (4341, 'PD-4331', 'G-43308', 'PA-43308') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_GUID, EXT_CODE) values (4342, 'PD-4331', 'G-43304', 'PA-43304') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_GUID, EXT_CODE) values (4343, 'PD-4331', 'G-43307', 'PA-43307') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_GUID, EXT_CODE) values (4344, 'PD-4331', 'G-43321', 'PA-43321') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_GUID, EXT_CODE) values (4345, 'PD-4331', 'G-43321', 'PA-43321') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
commit;
