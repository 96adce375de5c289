-- Client pre-orders of the register: the pre-order price list (CLI_PRICE) with its time stamp on
-- the organisation, the supplier price lists (PLIST), the orders (CLI_ORDERS) with their lines
-- (CLI_ITEMS) and the plain procedures that write and annul them. Builds on 12-pos-logon
-- (organisation, users, departments, payments, makers and countries). Order ids are above 2^31,
-- BIGINT. Tests switch PR_CLI_NEW_ITEM into failing by CLI_TEST_SWITCH.FAIL_NUM (the line number
-- that fails; null: none); PR_CLI_DELETE records each call in CLI_DELETE_CALLS.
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

  execute procedure ensure_column('ORGANIZATION', 'CLI_PRICE_TIME', 'timestamp');
  execute procedure ensure_column('ORGANIZATION', 'KM_SNODE_ID', 'integer');

  execute procedure ensure_table('MEDICINE', 'MED_ID integer not null, constraint PK_MEDICINE primary key (MED_ID)');
  execute procedure ensure_column('MEDICINE', 'MED_NAME', 'varchar(250)');
  execute procedure ensure_column('MEDICINE', 'VENDOR_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'COUNTRY_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'KIND_ID', 'integer');

  execute procedure ensure_table('DEPARTMENT', 'DEP_ID integer not null, constraint PK_DEPARTMENT primary key (DEP_ID)');
  execute procedure ensure_column('DEPARTMENT', 'FINISHED', 'POS_BOOLEAN');
  execute procedure ensure_column('DEPARTMENT', 'SERVICE_DEP', 'POS_BOOLEAN');
  execute procedure ensure_column('DEPARTMENT', 'NODE_ID', 'integer');

  -- Supplier price lists; kind 1 the ones a pre-order price list is made of.
  execute procedure ensure_table('PLIST', 'PLID integer not null, constraint PK_PLIST primary key (PLID)');
  execute procedure ensure_column('PLIST', 'PL_NAME', 'varchar(100)');
  execute procedure ensure_column('PLIST', 'PL_KIND', 'smallint');

  -- The pre-order price list as the back office assembled it.
  execute procedure ensure_table('CLI_PRICE', 'PLID integer not null, NUM integer not null, '
    || 'constraint PK_CLI_PRICE primary key (PLID, NUM)');
  execute procedure ensure_column('CLI_PRICE', 'PLDATE', 'timestamp');
  execute procedure ensure_column('CLI_PRICE', 'MED_ID', 'integer');
  execute procedure ensure_column('CLI_PRICE', 'SPRICE', 'numeric(15,2)');
  execute procedure ensure_column('CLI_PRICE', 'RPRICE', 'numeric(15,2)');
  execute procedure ensure_column('CLI_PRICE', 'VALID_DATE', 'date');
  execute procedure ensure_column('CLI_PRICE', 'SHORT_VALID', 'POS_BOOLEAN');
  execute procedure ensure_column('CLI_PRICE', 'PLQTTY', 'integer');
  execute procedure ensure_column('CLI_PRICE', 'PACKQTTY', 'integer');
  execute procedure ensure_column('CLI_PRICE', 'MINQTTY', 'integer');

  execute procedure ensure_table('CLI_ORDERS', 'ORD_ID bigint not null, constraint PK_CLI_ORDERS primary key (ORD_ID)');
  execute procedure ensure_column('CLI_ORDERS', 'CREATE_TIME', 'timestamp');
  execute procedure ensure_column('CLI_ORDERS', 'USER_ID', 'integer');
  execute procedure ensure_column('CLI_ORDERS', 'DEP_ID', 'integer');
  execute procedure ensure_column('CLI_ORDERS', 'NODE_ID', 'integer');
  execute procedure ensure_column('CLI_ORDERS', 'FIO', 'varchar(60)');
  execute procedure ensure_column('CLI_ORDERS', 'PHONE', 'varchar(40)');
  execute procedure ensure_column('CLI_ORDERS', 'COMMENT', 'varchar(100)');
  execute procedure ensure_column('CLI_ORDERS', 'PRESUM', 'numeric(15,2)');
  execute procedure ensure_column('CLI_ORDERS', 'NO_CLIENT', 'POS_BOOLEAN');
  execute procedure ensure_column('CLI_ORDERS', 'AVANS_ID', 'bigint');

  execute procedure ensure_table('CLI_ITEMS', 'ORD_ID bigint not null, NUM integer not null, '
    || 'constraint PK_CLI_ITEMS primary key (ORD_ID, NUM)');
  execute procedure ensure_column('CLI_ITEMS', 'MED_ID', 'integer');
  execute procedure ensure_column('CLI_ITEMS', 'QTTY', 'integer');
  execute procedure ensure_column('CLI_ITEMS', 'SPRICE', 'numeric(15,2)');
  execute procedure ensure_column('CLI_ITEMS', 'RPRICE', 'numeric(15,2)');
  execute procedure ensure_column('CLI_ITEMS', 'VALID_DATE', 'date');
  execute procedure ensure_column('CLI_ITEMS', 'SHORT_VALID', 'POS_BOOLEAN');
  execute procedure ensure_column('CLI_ITEMS', 'PLID', 'integer');
  execute procedure ensure_column('CLI_ITEMS', 'PLNUM', 'integer');
  execute procedure ensure_column('CLI_ITEMS', 'STATUS', 'char(1) default ''N''');

  -- Fixture switches and records of the tests.
  execute procedure ensure_table('CLI_TEST_SWITCH', 'ID integer not null, constraint PK_CLI_TEST_SWITCH primary key (ID)');
  execute procedure ensure_column('CLI_TEST_SWITCH', 'FAIL_NUM', 'integer');
  execute procedure ensure_table('CLI_DELETE_CALLS', 'CALL_NO integer not null, '
    || 'constraint PK_CLI_DELETE_CALLS primary key (CALL_NO)');
  execute procedure ensure_column('CLI_DELETE_CALLS', 'ORD_ID', 'bigint');
  execute procedure ensure_column('CLI_DELETE_CALLS', 'NUM', 'integer');
  execute procedure ensure_column('CLI_DELETE_CALLS', 'NEW_ONLY', 'integer');

  if (not exists(select 1 from rdb$generators where rdb$generator_name = 'G_TESTDB_CLI_ORD')) then
  begin
    execute statement 'create sequence G_TESTDB_CLI_ORD';
    execute statement 'alter sequence G_TESTDB_CLI_ORD restart with 7100000000';
  end
end^
commit^

-- Writes a new order (UKIND 1) and gives its id; other kinds change nothing.
create or alter procedure PR_CLI_NEW_ORD (
  UKIND integer, CREATE_TIME timestamp, USER_ID integer, DEP_ID integer,
  FIO varchar(60), PHONE varchar(40), COMMENT varchar(100), PRESUM numeric(15,2),
  NO_CLIENT smallint, AVANS_ID bigint)
returns (ORD_ID bigint)
as
begin
  if (UKIND = 1) then
  begin
    ORD_ID = next value for G_TESTDB_CLI_ORD;
    insert into CLI_ORDERS (ORD_ID, CREATE_TIME, USER_ID, DEP_ID, NODE_ID, FIO, PHONE, COMMENT, PRESUM,
        NO_CLIENT, AVANS_ID)
      values (:ORD_ID, coalesce(:CREATE_TIME, current_timestamp), :USER_ID, :DEP_ID,
        (select first 1 o.NODE_ID from ORGANIZATION o), :FIO, :PHONE, :COMMENT, :PRESUM,
        coalesce(:NO_CLIENT, 0), :AVANS_ID);
  end
end^

-- Writes one line of an order (UKIND 1); fails for the line CLI_TEST_SWITCH names.
create or alter exception E_CLI_TEST 'Test failure'^
create or alter procedure PR_CLI_NEW_ITEM (
  UKIND integer, ORD_ID bigint, NUM integer, MED_ID integer, QTTY integer, SPRICE numeric(15,2),
  RPRICE numeric(15,2), VALID_DATE date, SHORT_VALID smallint, PLID integer, PLNUM integer)
as
begin
  if (UKIND <> 1) then
    exit;
  if (exists(select 1 from CLI_TEST_SWITCH s where s.FAIL_NUM = :NUM)) then
    exception E_CLI_TEST 'Строка предзаказа ' || :NUM || ' не записана';
  insert into CLI_ITEMS (ORD_ID, NUM, MED_ID, QTTY, SPRICE, RPRICE, VALID_DATE, SHORT_VALID, PLID, PLNUM, STATUS)
    values (:ORD_ID, :NUM, :MED_ID, :QTTY, :SPRICE, :RPRICE, :VALID_DATE, coalesce(:SHORT_VALID, 0), :PLID, :PLNUM, 'N');
end^

-- Annuls a line (only a new one with NEW_ONLY 1); every call is recorded.
create or alter procedure PR_CLI_DELETE (ORD_ID bigint, NUM integer, NEW_ONLY integer)
as
begin
  insert into CLI_DELETE_CALLS (CALL_NO, ORD_ID, NUM, NEW_ONLY)
    values ((select coalesce(max(c.CALL_NO), 0) + 1 from CLI_DELETE_CALLS c), :ORD_ID, :NUM, :NEW_ONLY);
  update CLI_ITEMS i set i.STATUS = 'D'
  where i.ORD_ID = :ORD_ID and i.NUM = :NUM and (coalesce(:NEW_ONLY, 0) = 0 or i.STATUS = 'N');
end^
set term ;^
commit;

update DEPARTMENT set SERVICE_DEP = 0 where SERVICE_DEP is null;
update ORGANIZATION set CLI_PRICE_TIME = timestamp '2026-03-02 09:00:00' where NODE_ID = 1;

update or insert into COUNTRY (COUNTRY_ID, COUNTRY_NAME) values (3401, 'Россия') matching (COUNTRY_ID);
update or insert into VENDOR (VENDOR_ID, VENDOR_NAME, COUNTRY_ID) values (3401, 'Фармстандарт', 3401) matching (VENDOR_ID);

update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID) values (3440001, 'Аспаркам табл. №50', 3401, 3401) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID) values (3440002, 'Беродуал р-р 20мл', 3401, 3401) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID) values (3440003, 'Вольтарен гель 50г', 3401, 3401) matching (MED_ID);

update or insert into PLIST (PLID, PL_NAME, PL_KIND) values (341, 'Протек', 1) matching (PLID);
update or insert into PLIST (PLID, PL_NAME, PL_KIND) values (342, 'Катрен', 1) matching (PLID);
update or insert into PLIST (PLID, PL_NAME, PL_KIND) values (343, 'Склад аптеки', 2) matching (PLID);

update or insert into CLI_PRICE (PLID, NUM, PLDATE, MED_ID, SPRICE, RPRICE, VALID_DATE, SHORT_VALID, PLQTTY, PACKQTTY, MINQTTY)
  values (341, 1, timestamp '2026-03-01 18:00:00', 3440001, 100.00, 125.50, date '2027-06-01', 0, 40, 1, 1) matching (PLID, NUM);
update or insert into CLI_PRICE (PLID, NUM, PLDATE, MED_ID, SPRICE, RPRICE, VALID_DATE, SHORT_VALID, PLQTTY, PACKQTTY, MINQTTY)
  values (341, 2, timestamp '2026-03-01 18:00:00', 3440002, 0.00, 310.00, date '2026-05-01', 1, 5, 1, 1) matching (PLID, NUM);
update or insert into CLI_PRICE (PLID, NUM, PLDATE, MED_ID, SPRICE, RPRICE, VALID_DATE, SHORT_VALID, PLQTTY, PACKQTTY, MINQTTY)
  values (342, 7, timestamp '2026-03-01 20:00:00', 3440001, 98.00, 122.00, date '2027-01-01', 0, 12, 2, 2) matching (PLID, NUM);
update or insert into CLI_PRICE (PLID, NUM, PLDATE, MED_ID, SPRICE, RPRICE, VALID_DATE, SHORT_VALID, PLQTTY, PACKQTTY, MINQTTY)
  values (342, 8, timestamp '2026-03-01 20:00:00', 3440003, 200.00, 260.00, date '2027-09-01', 0, 3, 1, 1) matching (PLID, NUM);
commit;

grant all on CLI_ORDERS to procedure PR_CLI_NEW_ORD;
grant select on ORGANIZATION to procedure PR_CLI_NEW_ORD;
grant usage on sequence G_TESTDB_CLI_ORD to procedure PR_CLI_NEW_ORD;
grant all on CLI_ITEMS to procedure PR_CLI_NEW_ITEM;
grant select on CLI_TEST_SWITCH to procedure PR_CLI_NEW_ITEM;
grant usage on exception E_CLI_TEST to procedure PR_CLI_NEW_ITEM;
grant all on CLI_ITEMS to procedure PR_CLI_DELETE;
grant all on CLI_DELETE_CALLS to procedure PR_CLI_DELETE;
commit;
