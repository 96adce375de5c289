-- KelPos marketing side of the sale: the goods of the day of the marketing programme (events of
-- type 60 with their goods, outside goods codes of type 5044, the programme's departments of the
-- nodes), the employee sales plans with their goods and users, the employee score points of bill
-- lines by goods property, the node's month revenue plan with its score factors, and the
-- competitor prices of bill lines. Builds on 12-pos-logon (departments 11 and 12 of node 1) and
-- 20-pos-sale (documents, bill lines with their sums trigger); each table and column is made only
-- where it is missing. Sale lines store the stock going out: negative quantities and sums.
-- Events are dated from the server's current date (current, past, tomorrow); plans and sales
-- around 25.03.2024, the date the tests' clock shows.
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

  -- Departments left out of the revenue plan.
  execute procedure ensure_column('DEPARTMENT', 'NO_PLANS', 'smallint default 0');

  execute procedure ensure_table('MEDICINE', 'MED_ID integer not null, constraint PK_MEDICINE primary key (MED_ID)');
  execute procedure ensure_column('MEDICINE', 'MED_NAME', 'varchar(250)');
  execute procedure ensure_column('MEDICINE', 'VENDOR_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'COUNTRY_ID', 'integer');
  execute procedure ensure_table('ITEMS', 'IID bigint not null, constraint PK_ITEMS primary key (IID)');
  execute procedure ensure_column('ITEMS', 'MED_ID', 'integer');
  execute procedure ensure_column('ITEMS', 'DIVISOR', 'integer default 1');
  execute procedure ensure_column('ITEMS', 'RPRICE', 'numeric(15,2)');
  execute procedure ensure_column('ITEMS', 'VALID_DATE', 'date');
  execute procedure ensure_column('ITEMS', 'PART_CLOSEDATE', 'date');
  execute procedure ensure_table('STOCK', 'DEP_ID integer not null, IID bigint not null, '
    || 'constraint PK_STOCK primary key (DEP_ID, IID)');
  execute procedure ensure_column('STOCK', 'MED_ID', 'integer');
  execute procedure ensure_column('STOCK', 'QTTY', 'integer');
  execute procedure ensure_column('STOCK', 'PLACE_ID', 'integer');

  -- Sale lines: the quantity in packs and the purchase sums without (SSUM) and with VAT (SALLSUM).
  execute procedure ensure_column('DOCITEM', 'FLOATQTTY', 'numeric(15,3)');
  execute procedure ensure_column('DOCITEM', 'SSUM', 'numeric(15,2)');
  execute procedure ensure_column('DOCITEM', 'SALLSUM', 'numeric(15,2)');

  -- The marketing programme: events, their goods by outside code, the programme's departments
  -- (of a node) and the goods each department takes part with.
  execute procedure ensure_table('PRO_EVENTS', 'EVENT_ID integer not null, constraint PK_PRO_EVENTS primary key (EVENT_ID)');
  execute procedure ensure_column('PRO_EVENTS', 'EVENT_NAME', 'varchar(250)');
  execute procedure ensure_column('PRO_EVENTS', 'EVENT_TYPE', 'integer');
  execute procedure ensure_column('PRO_EVENTS', 'IS_DELETED', 'smallint default 0');
  execute procedure ensure_column('PRO_EVENTS', 'START_DATE', 'date');
  execute procedure ensure_column('PRO_EVENTS', 'END_DATE', 'date');
  execute procedure ensure_table('PRO_EVENT_MEDS', 'EVENT_ID integer not null, EXT_GUID varchar(40) not null, '
    || 'constraint PK_PRO_EVENT_MEDS primary key (EVENT_ID, EXT_GUID)');
  execute procedure ensure_column('PRO_EVENT_MEDS', 'EXT_CODE', 'varchar(40)');
  execute procedure ensure_column('PRO_EVENT_MEDS', 'PRIORITY', 'integer');
  execute procedure ensure_column('PRO_EVENT_MEDS', 'KEY_PHRASE', 'varchar(250)');
  execute procedure ensure_column('PRO_EVENT_MEDS', 'BONUS_PROVISOR', 'numeric(15,2)');
  execute procedure ensure_column('PRO_EVENT_MEDS', 'PLAN_QTTY_PROVISOR', 'integer');
  execute procedure ensure_table('EXT_MEDICINE', 'CODETYPE integer not null, EXT_CODE varchar(40) not null, '
    || 'constraint PK_EXT_MEDICINE primary key (CODETYPE, EXT_CODE)');
  execute procedure ensure_column('EXT_MEDICINE', 'MED_ID', 'integer');
  execute procedure ensure_table('PRO_DEPARTMENT', 'EXT_ID varchar(40) not null, constraint PK_PRO_DEPARTMENT primary key (EXT_ID)');
  execute procedure ensure_column('PRO_DEPARTMENT', 'NODE_ID', 'integer');
  execute procedure ensure_column('PRO_DEPARTMENT', 'DEP_NAME', 'varchar(250)');
  execute procedure ensure_table('PRO_EVENT_DEPS_MEDS', 'EVENT_ID integer not null, EXT_DEP_ID varchar(40) not null, '
    || 'EXT_GUID varchar(40) not null, constraint PK_PRO_EVENT_DEPS_MEDS primary key (EVENT_ID, EXT_DEP_ID, EXT_GUID)');
  execute procedure ensure_column('PRO_EVENT_DEPS_MEDS', 'EXT_CODE', 'varchar(40)');

  -- Employee sales plans (PLAN_TYPE 2; STATUS 1 and 2 in force), their goods and users.
  execute procedure ensure_table('MPLANS', 'PLAN_ID integer not null, constraint PK_MPLANS primary key (PLAN_ID)');
  execute procedure ensure_column('MPLANS', 'PLAN_NAME', 'varchar(100)');
  execute procedure ensure_column('MPLANS', 'START_DATE', 'date');
  execute procedure ensure_column('MPLANS', 'END_DATE', 'date');
  execute procedure ensure_column('MPLANS', 'STATUS', 'smallint');
  execute procedure ensure_column('MPLANS', 'PLAN_TYPE', 'smallint');
  execute procedure ensure_column('MPLANS', 'PLAN_UNIT', 'smallint');
  execute procedure ensure_column('MPLANS', 'BONUS_KIND', 'smallint');
  execute procedure ensure_column('MPLANS', 'BONUS_RATE', 'numeric(15,2)');
  execute procedure ensure_table('MPLAN_MEDS', 'PLAN_ID integer not null, MED_ID integer not null, '
    || 'constraint PK_MPLAN_MEDS primary key (PLAN_ID, MED_ID)');
  execute procedure ensure_column('MPLAN_MEDS', 'AUPRICE', 'numeric(15,2)');
  execute procedure ensure_column('MPLAN_MEDS', 'BONUS_ONE', 'numeric(15,2)');
  execute procedure ensure_table('MPLAN_USERS', 'PLAN_ID integer not null, USER_ID integer not null, '
    || 'NODE_ID integer not null, constraint PK_MPLAN_USERS primary key (PLAN_ID, USER_ID, NODE_ID)');
  execute procedure ensure_column('MPLAN_USERS', 'PLAN_VAL', 'numeric(15,2)');

  -- Score points of a bill line by the goods property they were given for.
  execute procedure ensure_table('BILL_SCORE', 'DOC_ID bigint not null, NUM integer not null, '
    || 'constraint PK_BILL_SCORE primary key (DOC_ID, NUM)');
  execute procedure ensure_column('BILL_SCORE', 'PROP_ID', 'integer');
  execute procedure ensure_column('BILL_SCORE', 'PROP_VAL', 'varchar(50)');
  execute procedure ensure_column('BILL_SCORE', 'SCORE_SALE', 'numeric(15,2)');
  execute procedure ensure_column('BILL_SCORE', 'SCORE_UNSOLD', 'numeric(15,2)');
  execute procedure ensure_column('BILL_SCORE', 'SCORE_MED', 'numeric(15,2)');
  execute procedure ensure_table('PROPS', 'PROP_ID integer not null, constraint PK_PROPS primary key (PROP_ID)');
  execute procedure ensure_column('PROPS', 'PROP_NAME', 'varchar(30)');

  -- The node's revenue plan of a month (MDATE: its first day) and the factor of the sale
  -- scores from a fulfilment of PROCENT per cent on.
  execute procedure ensure_table('PLAN_MONTH_FACT', 'NODE_ID integer not null, MDATE date not null, '
    || 'constraint PK_PLAN_MONTH_FACT primary key (NODE_ID, MDATE)');
  execute procedure ensure_column('PLAN_MONTH_FACT', 'PLAN_SUM', 'numeric(15,2)');
  execute procedure ensure_column('PLAN_MONTH_FACT', 'PLAN_DAY', 'numeric(15,2)');
  execute procedure ensure_table('SCORE_PLAN_MATRIX', 'PROCENT numeric(15,2) not null, '
    || 'constraint PK_SCORE_PLAN_MATRIX primary key (PROCENT)');
  execute procedure ensure_column('SCORE_PLAN_MATRIX', 'FACTOR', 'numeric(15,4)');

  -- A competitor's price of the goods of a bill.
  execute procedure ensure_table('BILL_COMP_PRICE', 'DOC_ID bigint not null, MED_ID integer not null, '
    || 'constraint PK_BILL_COMP_PRICE primary key (DOC_ID, MED_ID)');
  execute procedure ensure_column('BILL_COMP_PRICE', 'COMP_PRICE', 'numeric(15,2)');
  execute procedure ensure_column('BILL_COMP_PRICE', 'COMPETITOR', 'varchar(60)');
end^
set term ;^
commit;

set term ^;
-- A number as the scores count it: two decimals; Null stays Null.
create or alter procedure PR_X_NUMBER (X numeric(18,4))
returns (RESULT numeric(18,2))
as
begin
  RESULT = round(:X, 2);
  suspend;
end^

-- The fact of a plan in its unit: 0 pieces, 1 accounting sum, 2 purchase without VAT,
-- 3 purchase with VAT, 4 retail.
create or alter procedure PR_MPLAN_GET_FACTS (PLAN_ID integer, QTTY numeric(15,3), AUSUM numeric(15,2),
    SSUM numeric(15,2), SALLSUM numeric(15,2), RSUM numeric(15,2),
    P1 numeric(15,2), P2 numeric(15,2), P3 numeric(15,2), P4 numeric(15,2), P5 numeric(15,2))
returns (FACT_VAL numeric(15,2))
as
declare variable unit smallint;
begin
  unit = (select p.PLAN_UNIT from MPLANS p where p.PLAN_ID = :PLAN_ID);
  FACT_VAL = decode(:unit, 0, :QTTY, 1, :AUSUM, 2, :SSUM, 3, :SALLSUM, 4, :RSUM);
  suspend;
end^

-- The bonuses of a user's plan: possible (by the bonus base: 0 per piece, 1 % of the
-- accounting sum, 2 % of the purchase without VAT, 3 % of the purchase with VAT) and earned
-- (the possible ones once the fact reaches the user's plan).
create or alter procedure PR_MPLAN_CALC_USER_BONUS (PLAN_ID integer, USER_ID integer, NODE_ID integer,
    QTTY numeric(15,3), AUSUM numeric(15,2), SSUM numeric(15,2), SALLSUM numeric(15,2), RSUM numeric(15,2),
    BONESUM numeric(15,2))
returns (BONUS_ALL numeric(15,2), BONUS_SUM numeric(15,2))
as
declare variable kind smallint;
declare variable rate numeric(15,2);
declare variable plan_val numeric(15,2);
declare variable fact_val numeric(15,2);
begin
  select p.BONUS_KIND, p.BONUS_RATE from MPLANS p where p.PLAN_ID = :PLAN_ID into :kind, :rate;
  plan_val = (select u.PLAN_VAL from MPLAN_USERS u
              where u.PLAN_ID = :PLAN_ID and u.USER_ID = :USER_ID and u.NODE_ID = :NODE_ID);
  select f.FACT_VAL from PR_MPLAN_GET_FACTS(:PLAN_ID, :QTTY, :AUSUM, :SSUM, :SALLSUM, :RSUM,
    null, null, null, null, null) f into :fact_val;
  BONUS_ALL = coalesce(decode(:kind, 0, :BONESUM, 1, :AUSUM * :rate / 100, 2, :SSUM * :rate / 100,
    3, :SALLSUM * :rate / 100), 0);
  BONUS_SUM = iif(coalesce(:fact_val, 0) >= coalesce(:plan_val, 0), :BONUS_ALL, 0);
  suspend;
end^

-- Records the competitor's price of the goods of a bill line (UKIND 2 deletes it).
create or alter procedure PR_KM_BILL_COMP_PRICE (UKIND smallint, DOC_ID bigint, MED_ID integer,
    COMP_PRICE numeric(15,2), COMPETITOR varchar(60))
as
begin
  if (:UKIND = 2) then
    delete from BILL_COMP_PRICE p where p.DOC_ID = :DOC_ID and p.MED_ID = :MED_ID;
  else
    update or insert into BILL_COMP_PRICE (DOC_ID, MED_ID, COMP_PRICE, COMPETITOR)
      values (:DOC_ID, :MED_ID, :COMP_PRICE, :COMPETITOR) matching (DOC_ID, MED_ID);
end^
set term ;^
commit;

-- Department 12 stays out of the revenue plan; department 4391 belongs to another node. Rows
-- made before the column read it as Null.
update DEPARTMENT set NO_PLANS = 0 where NO_PLANS is null;
update DEPARTMENT set NO_PLANS = 1 where DEP_ID = 12;
update or insert into DEPARTMENT (DEP_ID, DEP_NAME, NODE_ID, NO_PLANS) values (4391, 'Аптека на Садовой', 2, 0) matching (DEP_ID);
update or insert into USERS (USER_ID, USER_NAME, USERDB, ROLE_ID, USERTYPE)
  values (4392, 'Соседова Ольга', 'SOSEDOVA', null, 1) matching (USER_ID);

update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID) values (4351, 'Но-шпа таб. 40мг №24', 1, 1) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID) values (4352, 'Терафлю пор. №10', 2, 2) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID) values (4353, 'Арбидол капс. №10', 1, 1) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID) values (4354, 'Кагоцел таб. №10', 1, 1) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID) values (4355, 'Ингавирин капс. №7', 1, 1) matching (MED_ID);

-- Но-шпа: two parties in department 11 (the later-expiring one holds more), one in 12.
-- Терафлю: a party with half a pack of ten (not offered), and two whole single packs of one
-- expiry delivered on different days. Арбидол: three parts of a six-part pack. Кагоцел and
-- Ингавирин stocked, but not goods of the day here today.
update or insert into ITEMS (IID, MED_ID, DIVISOR, RPRICE, VALID_DATE, PART_CLOSEDATE)
  values (200000043511, 4351, 1, 210.00, '2027-01-01', '2024-01-10') matching (IID);
update or insert into ITEMS (IID, MED_ID, DIVISOR, RPRICE, VALID_DATE, PART_CLOSEDATE)
  values (200000043512, 4351, 2, 205.00, '2026-06-01', '2024-02-10') matching (IID);
update or insert into ITEMS (IID, MED_ID, DIVISOR, RPRICE, VALID_DATE, PART_CLOSEDATE)
  values (200000043513, 4351, 1, 215.00, '2026-01-01', '2024-02-12') matching (IID);
update or insert into ITEMS (IID, MED_ID, DIVISOR, RPRICE, VALID_DATE, PART_CLOSEDATE)
  values (200000043521, 4352, 10, 480.00, '2025-01-01', '2024-01-05') matching (IID);
update or insert into ITEMS (IID, MED_ID, DIVISOR, RPRICE, VALID_DATE, PART_CLOSEDATE)
  values (200000043522, 4352, 1, 490.00, '2026-03-01', '2024-02-20') matching (IID);
update or insert into ITEMS (IID, MED_ID, DIVISOR, RPRICE, VALID_DATE, PART_CLOSEDATE)
  values (200000043523, 4352, 1, 495.00, '2026-03-01', '2024-02-01') matching (IID);
update or insert into ITEMS (IID, MED_ID, DIVISOR, RPRICE, VALID_DATE, PART_CLOSEDATE)
  values (200000043531, 4353, 6, 320.00, '2026-05-01', '2024-01-15') matching (IID);
update or insert into ITEMS (IID, MED_ID, DIVISOR, RPRICE, VALID_DATE, PART_CLOSEDATE)
  values (200000043541, 4354, 1, 260.00, '2026-05-01', '2024-01-15') matching (IID);
update or insert into ITEMS (IID, MED_ID, DIVISOR, RPRICE, VALID_DATE, PART_CLOSEDATE)
  values (200000043551, 4355, 1, 700.00, '2026-05-01', '2024-01-15') matching (IID);

update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000043511, 4351, 5, 3) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000043512, 4351, 2, 4) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (12, 200000043513, 4351, 2, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000043521, 4352, 5, 1) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000043522, 4352, 1, 1) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000043523, 4352, 3, 2) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000043531, 4353, 3, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000043541, 4354, 4, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000043551, 4355, 4, null) matching (DEP_ID, IID);

update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, '943501', 4351) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, '943502', 4352) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, '943503', 4353) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, '943504', 4354) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, '943505', 4355) matching (CODETYPE, EXT_CODE);
-- Another kind of outside code of the same number names other goods.
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5045, '943504', 4351) matching (CODETYPE, EXT_CODE);

update or insert into PRO_DEPARTMENT (EXT_ID, NODE_ID, DEP_NAME) values ('9431', 1, 'Аптека на Ленина') matching (EXT_ID);
update or insert into PRO_DEPARTMENT (EXT_ID, NODE_ID, DEP_NAME) values ('9432', 2, 'Аптека на Садовой') matching (EXT_ID);

-- 4331 goods of the day now; 4332 ended yesterday; 4333 begins tomorrow; 4334 a current event
-- of another type; 4335 a current goods-of-the-day event deleted.
update or insert into PRO_EVENTS (EVENT_ID, EVENT_NAME, EVENT_TYPE, IS_DELETED, START_DATE, END_DATE)
  values (4331, 'Товары дня: простуда', 60, 0, dateadd(-3 day to current_date), dateadd(3 day to current_date)) matching (EVENT_ID);
update or insert into PRO_EVENTS (EVENT_ID, EVENT_NAME, EVENT_TYPE, IS_DELETED, START_DATE, END_DATE)
  values (4332, 'Товары дня: вчера', 60, 0, dateadd(-9 day to current_date), dateadd(-1 day to current_date)) matching (EVENT_ID);
update or insert into PRO_EVENTS (EVENT_ID, EVENT_NAME, EVENT_TYPE, IS_DELETED, START_DATE, END_DATE)
  values (4333, 'Товары дня: завтра', 60, 0, dateadd(1 day to current_date), dateadd(9 day to current_date)) matching (EVENT_ID);
update or insert into PRO_EVENTS (EVENT_ID, EVENT_NAME, EVENT_TYPE, IS_DELETED, START_DATE, END_DATE)
  values (4334, 'Маркетинговое мероприятие', 10, 0, dateadd(-3 day to current_date), dateadd(3 day to current_date)) matching (EVENT_ID);
update or insert into PRO_EVENTS (EVENT_ID, EVENT_NAME, EVENT_TYPE, IS_DELETED, START_DATE, END_DATE)
  values (4335, 'Товары дня: удалено', 60, 1, dateadd(-3 day to current_date), dateadd(3 day to current_date)) matching (EVENT_ID);

update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_CODE, EXT_GUID, PRIORITY, KEY_PHRASE, BONUS_PROVISOR, PLAN_QTTY_PROVISOR)
  values (4331, '943501', 'G-943501', 2, 'Снимет спазм за 15 минут', 12.50, 3) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_CODE, EXT_GUID, PRIORITY, KEY_PHRASE, BONUS_PROVISOR, PLAN_QTTY_PROVISOR)
  values (4331, '943502', 'G-943502', 1, 'Горячее питьё от простуды', 20.00, 5) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_CODE, EXT_GUID, PRIORITY, KEY_PHRASE, BONUS_PROVISOR, PLAN_QTTY_PROVISOR)
  values (4331, '943503', 'G-943503', 1, 'Противовирусное', 15.00, 2) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_CODE, EXT_GUID, PRIORITY, KEY_PHRASE, BONUS_PROVISOR, PLAN_QTTY_PROVISOR)
  values (4331, '943505', 'G-943505', 1, 'Только на Садовой', 30.00, 1) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_CODE, EXT_GUID, PRIORITY, KEY_PHRASE, BONUS_PROVISOR, PLAN_QTTY_PROVISOR)
  values (4332, '943504', 'G-943504', 1, 'Вчера', 1.00, 1) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_CODE, EXT_GUID, PRIORITY, KEY_PHRASE, BONUS_PROVISOR, PLAN_QTTY_PROVISOR)
  values (4333, '943504', 'G-943504', 1, 'Завтра', 1.00, 1) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_CODE, EXT_GUID, PRIORITY, KEY_PHRASE, BONUS_PROVISOR, PLAN_QTTY_PROVISOR)
  values (4334, '943504', 'G-943504', 1, 'Не товар дня', 1.00, 1) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_CODE, EXT_GUID, PRIORITY, KEY_PHRASE, BONUS_PROVISOR, PLAN_QTTY_PROVISOR)
  values (4335, '943504', 'G-943504', 1, 'Удалено', 1.00, 1) matching (EVENT_ID, EXT_GUID);

update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_CODE, EXT_GUID) values (4331, '9431', '943501', 'G-943501') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_CODE, EXT_GUID) values (4331, '9432', '943501', 'G-943501') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_CODE, EXT_GUID) values (4331, '9431', '943502', 'G-943502') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_CODE, EXT_GUID) values (4331, '9431', '943503', 'G-943503') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_CODE, EXT_GUID) values (4331, '9432', '943505', 'G-943505') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_CODE, EXT_GUID) values (4332, '9431', '943504', 'G-943504') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_CODE, EXT_GUID) values (4333, '9431', '943504', 'G-943504') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_CODE, EXT_GUID) values (4334, '9431', '943504', 'G-943504') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);
update or insert into PRO_EVENT_DEPS_MEDS (EVENT_ID, EXT_DEP_ID, EXT_CODE, EXT_GUID) values (4335, '9431', '943504', 'G-943504') matching (EVENT_ID, EXT_DEP_ID, EXT_GUID);

-- Plans on 25.03.2024: 4311 in pieces (Терафлю, Арбидол with its own bonus), 4312 in retail sums
-- with no sales of its goods, 4313 over, 4314 a draft, 4315 another plan type, 4316 without
-- employee 31. The earliest start of the plans in force is 15.02.2024.
update or insert into MPLANS (PLAN_ID, PLAN_NAME, START_DATE, END_DATE, STATUS, PLAN_TYPE, PLAN_UNIT, BONUS_KIND, BONUS_RATE)
  values (4311, 'Весна: простуда', '2024-03-01', '2024-03-31', 1, 2, 0, 0, 10.00) matching (PLAN_ID);
update or insert into MPLANS (PLAN_ID, PLAN_NAME, START_DATE, END_DATE, STATUS, PLAN_TYPE, PLAN_UNIT, BONUS_KIND, BONUS_RATE)
  values (4312, 'Квартал: спазмолитики', '2024-02-15', '2024-04-30', 2, 2, 4, 1, 5.00) matching (PLAN_ID);
update or insert into MPLANS (PLAN_ID, PLAN_NAME, START_DATE, END_DATE, STATUS, PLAN_TYPE, PLAN_UNIT, BONUS_KIND, BONUS_RATE)
  values (4313, 'Зима', '2024-01-01', '2024-02-29', 1, 2, 0, 0, 10.00) matching (PLAN_ID);
update or insert into MPLANS (PLAN_ID, PLAN_NAME, START_DATE, END_DATE, STATUS, PLAN_TYPE, PLAN_UNIT, BONUS_KIND, BONUS_RATE)
  values (4314, 'Черновик', '2024-02-01', '2024-04-30', 0, 2, 0, 0, 10.00) matching (PLAN_ID);
update or insert into MPLANS (PLAN_ID, PLAN_NAME, START_DATE, END_DATE, STATUS, PLAN_TYPE, PLAN_UNIT, BONUS_KIND, BONUS_RATE)
  values (4315, 'План аптеки', '2024-02-01', '2024-04-30', 1, 1, 0, 0, 10.00) matching (PLAN_ID);
update or insert into MPLANS (PLAN_ID, PLAN_NAME, START_DATE, END_DATE, STATUS, PLAN_TYPE, PLAN_UNIT, BONUS_KIND, BONUS_RATE)
  values (4316, 'Чужой план', '2024-03-10', '2024-03-31', 1, 2, 0, 0, 10.00) matching (PLAN_ID);

update or insert into MPLAN_MEDS (PLAN_ID, MED_ID, AUPRICE, BONUS_ONE) values (4311, 4352, 300.00, null) matching (PLAN_ID, MED_ID);
update or insert into MPLAN_MEDS (PLAN_ID, MED_ID, AUPRICE, BONUS_ONE) values (4311, 4353, 200.00, 4.00) matching (PLAN_ID, MED_ID);
update or insert into MPLAN_MEDS (PLAN_ID, MED_ID, AUPRICE, BONUS_ONE) values (4312, 4351, 150.00, null) matching (PLAN_ID, MED_ID);
update or insert into MPLAN_MEDS (PLAN_ID, MED_ID, AUPRICE, BONUS_ONE) values (4313, 4352, 300.00, null) matching (PLAN_ID, MED_ID);
update or insert into MPLAN_MEDS (PLAN_ID, MED_ID, AUPRICE, BONUS_ONE) values (4314, 4352, 300.00, null) matching (PLAN_ID, MED_ID);
update or insert into MPLAN_MEDS (PLAN_ID, MED_ID, AUPRICE, BONUS_ONE) values (4315, 4352, 300.00, null) matching (PLAN_ID, MED_ID);
update or insert into MPLAN_MEDS (PLAN_ID, MED_ID, AUPRICE, BONUS_ONE) values (4316, 4352, 300.00, null) matching (PLAN_ID, MED_ID);

update or insert into MPLAN_USERS (PLAN_ID, USER_ID, NODE_ID, PLAN_VAL) values (4311, 31, 1, 5) matching (PLAN_ID, USER_ID, NODE_ID);
update or insert into MPLAN_USERS (PLAN_ID, USER_ID, NODE_ID, PLAN_VAL) values (4312, 31, 1, 1000) matching (PLAN_ID, USER_ID, NODE_ID);
update or insert into MPLAN_USERS (PLAN_ID, USER_ID, NODE_ID, PLAN_VAL) values (4313, 31, 1, 5) matching (PLAN_ID, USER_ID, NODE_ID);
update or insert into MPLAN_USERS (PLAN_ID, USER_ID, NODE_ID, PLAN_VAL) values (4314, 31, 1, 5) matching (PLAN_ID, USER_ID, NODE_ID);
update or insert into MPLAN_USERS (PLAN_ID, USER_ID, NODE_ID, PLAN_VAL) values (4315, 31, 1, 5) matching (PLAN_ID, USER_ID, NODE_ID);
update or insert into MPLAN_USERS (PLAN_ID, USER_ID, NODE_ID, PLAN_VAL) values (4311, 4392, 1, 3) matching (PLAN_ID, USER_ID, NODE_ID);
update or insert into MPLAN_USERS (PLAN_ID, USER_ID, NODE_ID, PLAN_VAL) values (4316, 4392, 1, 1) matching (PLAN_ID, USER_ID, NODE_ID);

-- Sales. Employee 31, closed, node 1: 20.02 two Терафлю (before plan 4311 began); 05.03 three
-- Терафлю and one Арбидол; 25.03 at 09:00 one Терафлю. Not his: an open bill, a sale in the
-- other node, a sale of employee 4392. Department 12 (out of the revenue plan) sells on 24.03.
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (4350000001, 40, 40, '4331', '2024-02-20', '2024-02-20 12:00:00', 31, 11, 2) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS, FLOATQTTY, SSUM, SALLSUM)
  values (4350000001, 1, 200000043522, -2, 1, 490.00, 490.00, 10, -2, -600.00, -660.00) matching (DOC_ID, NUM);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (4350000002, 40, 40, '4332', '2024-03-05', '2024-03-05 15:30:00', 31, 11, 2) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS, FLOATQTTY, SSUM, SALLSUM)
  values (4350000002, 1, 200000043522, -3, 1, 490.00, 490.00, 10, -3, -900.00, -990.00) matching (DOC_ID, NUM);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS, FLOATQTTY, SSUM, SALLSUM)
  values (4350000002, 2, 200000043531, -6, 6, 320.00, 320.00, 10, -1, -200.00, -220.00) matching (DOC_ID, NUM);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (4350000003, 40, 40, '4333', '2024-03-25', '2024-03-25 09:00:00', 31, 11, 2) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS, FLOATQTTY, SSUM, SALLSUM)
  values (4350000003, 1, 200000043522, -1, 1, 490.00, 490.00, 10, -1, -300.00, -330.00) matching (DOC_ID, NUM);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (4350000004, 40, 40, '4334', '2024-03-25', null, 31, 11, 1) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS, FLOATQTTY, SSUM, SALLSUM)
  values (4350000004, 1, 200000043522, -7, 1, 490.00, 490.00, 10, -7, -2100.00, -2310.00) matching (DOC_ID, NUM);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (4350000005, 40, 40, '4335', '2024-03-10', '2024-03-10 10:00:00', 31, 4391, 2) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS, FLOATQTTY, SSUM, SALLSUM)
  values (4350000005, 1, 200000043522, -10, 1, 490.00, 490.00, 10, -10, -3000.00, -3300.00) matching (DOC_ID, NUM);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (4350000006, 40, 40, '4306', '2024-03-12', '2024-03-12 10:00:00', 4392, 11, 2) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS, FLOATQTTY, SSUM, SALLSUM)
  values (4350000006, 1, 200000043522, -4, 1, 490.00, 490.00, 10, -4, -1200.00, -1320.00) matching (DOC_ID, NUM);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (4350000007, 40, 40, '4307', '2024-03-24', '2024-03-24 18:00:00', 31, 12, 2) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS, FLOATQTTY, SSUM, SALLSUM)
  values (4350000007, 1, 200000043513, -1, 1, 215.00, 215.00, 10, -1, -100.00, -110.00) matching (DOC_ID, NUM);

-- Score points of employee 31's lines by goods property (PROPS of 21-pos-props where present).
update or insert into PROPS (PROP_ID, PROP_NAME) values (4361, 'Приоритет продаж') matching (PROP_ID);
update or insert into PROPS (PROP_ID, PROP_NAME) values (4362, 'Сезонный') matching (PROP_ID);
update or insert into BILL_SCORE (DOC_ID, NUM, PROP_ID, PROP_VAL, SCORE_SALE, SCORE_UNSOLD, SCORE_MED)
  values (4350000002, 1, 4361, 'A', 10.00, 2.00, 1.00) matching (DOC_ID, NUM);
update or insert into BILL_SCORE (DOC_ID, NUM, PROP_ID, PROP_VAL, SCORE_SALE, SCORE_UNSOLD, SCORE_MED)
  values (4350000002, 2, 4362, 'Зима', 4.00, 0.00, 0.50) matching (DOC_ID, NUM);
update or insert into BILL_SCORE (DOC_ID, NUM, PROP_ID, PROP_VAL, SCORE_SALE, SCORE_UNSOLD, SCORE_MED)
  values (4350000003, 1, 4361, 'A', 6.00, 1.00, 0.00) matching (DOC_ID, NUM);
-- Not counted: February, the open bill, the other node, employee 4392.
update or insert into BILL_SCORE (DOC_ID, NUM, PROP_ID, PROP_VAL, SCORE_SALE, SCORE_UNSOLD, SCORE_MED)
  values (4350000001, 1, 4361, 'A', 100.00, 100.00, 100.00) matching (DOC_ID, NUM);
update or insert into BILL_SCORE (DOC_ID, NUM, PROP_ID, PROP_VAL, SCORE_SALE, SCORE_UNSOLD, SCORE_MED)
  values (4350000004, 1, 4361, 'A', 100.00, 100.00, 100.00) matching (DOC_ID, NUM);
update or insert into BILL_SCORE (DOC_ID, NUM, PROP_ID, PROP_VAL, SCORE_SALE, SCORE_UNSOLD, SCORE_MED)
  values (4350000005, 1, 4361, 'A', 100.00, 100.00, 100.00) matching (DOC_ID, NUM);
update or insert into BILL_SCORE (DOC_ID, NUM, PROP_ID, PROP_VAL, SCORE_SALE, SCORE_UNSOLD, SCORE_MED)
  values (4350000006, 1, 4361, 'A', 100.00, 100.00, 100.00) matching (DOC_ID, NUM);

-- March 2024 of node 1: 10 000 of revenue planned, at least 300 a day. The March revenue of the
-- planned departments (11) is 1470 + 320 + 490 + 1960 (employee 4392) = 4240: 42.4 %.
update or insert into PLAN_MONTH_FACT (NODE_ID, MDATE, PLAN_SUM, PLAN_DAY) values (1, '2024-03-01', 10000.00, 300.00) matching (NODE_ID, MDATE);
update or insert into SCORE_PLAN_MATRIX (PROCENT, FACTOR) values (0, 0.5) matching (PROCENT);
update or insert into SCORE_PLAN_MATRIX (PROCENT, FACTOR) values (40, 0.8) matching (PROCENT);
update or insert into SCORE_PLAN_MATRIX (PROCENT, FACTOR) values (100, 1.2) matching (PROCENT);

-- A bill of employee 31 whose second line has a competitor price already.
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (4350000010, 40, 40, '4310', '2024-03-25', null, 31, 11, 0) matching (DOC_ID);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS, FLOATQTTY, SSUM, SALLSUM)
  values (4350000010, 1, 200000043511, -1, 1, 210.00, 210.00, 10, -1, -150.00, -165.00) matching (DOC_ID, NUM);
update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS, FLOATQTTY, SSUM, SALLSUM)
  values (4350000010, 2, 200000043523, -1, 1, 495.00, 495.00, 10, -1, -300.00, -330.00) matching (DOC_ID, NUM);
update or insert into BILL_COMP_PRICE (DOC_ID, MED_ID, COMP_PRICE, COMPETITOR) values (4350000010, 4352, 470.00, 'Ригла') matching (DOC_ID, MED_ID);
