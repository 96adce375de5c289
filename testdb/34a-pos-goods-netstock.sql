-- The chain's stock and the whole catalogue of the register: the stock snapshot of the chain's
-- pharmacies (NET_STOCK, filled outside the register), the live stock the office node reads, the
-- last delivery of goods to a department and the shortage entries (PR_KM_DEFICIT, which records
-- every call in KM_DEFICIT_CALLS and fails while KM_DEFICIT_FAIL holds a row). Builds on
-- 12-pos-logon (pharmacies 1 and 2 with their firms, departments 11 to 13, dictionaries) and
-- 30a-pos-goods-stock (goods, parties, items, stock). Party ids are in-store codes above 2^31.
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
  -- Pharmacies are partners too: their address and contacts.
  execute procedure ensure_column('PARTNERS', 'FADDR', 'varchar(250)');
  execute procedure ensure_column('PARTNERS', 'CONTACT', 'varchar(250)');

  execute procedure ensure_column('MEDICINE', 'DISTRIBUTOR_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'BRAND_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'ISGROUP', 'smallint default 0');
  execute procedure ensure_column('ITEMS', 'SPRICE', 'numeric(15,2)');
  -- The party's delivered quantity, in parts of a pack.
  execute procedure ensure_column('ITEMS', 'QTTY', 'integer');
  execute procedure ensure_column('STOCK', 'STOCKDATE', 'timestamp');

  -- The stock of the chain's pharmacies as last reported: QTTY in parts of a pack.
  execute procedure ensure_table('NET_STOCK', 'NODE_ID integer not null, IID bigint not null, '
    || 'constraint PK_NET_STOCK primary key (NODE_ID, IID)');
  execute procedure ensure_column('NET_STOCK', 'MED_ID', 'integer');
  execute procedure ensure_column('NET_STOCK', 'SUPPLIER_ID', 'integer');
  execute procedure ensure_column('NET_STOCK', 'SUPPLYDATE', 'date');
  execute procedure ensure_column('NET_STOCK', 'SUPPLYQTTY', 'numeric(15,3)');
  execute procedure ensure_column('NET_STOCK', 'QTTY', 'integer');
  execute procedure ensure_column('NET_STOCK', 'DIVISOR', 'integer default 1');
  execute procedure ensure_column('NET_STOCK', 'RPRICE', 'numeric(15,2)');
  execute procedure ensure_column('NET_STOCK', 'SPRICE', 'numeric(15,2)');
  execute procedure ensure_column('NET_STOCK', 'SALLPRICE', 'numeric(15,2)');
  execute procedure ensure_column('NET_STOCK', 'STOCKDATE', 'timestamp');
  execute procedure ensure_column('NET_STOCK', 'VALID_DATE', 'date');

  -- Deliveries of parties to departments, newest first by the party's close date.
  execute procedure ensure_table('DEP_SUPPLY', 'DEP_ID integer not null, IID bigint not null, '
    || 'constraint PK_DEP_SUPPLY primary key (DEP_ID, IID)');

  -- Shortage entries, and the calls of PR_KM_DEFICIT as they came.
  execute procedure ensure_table('KM_DEFICIT', 'DEFICIT_ID bigint not null, constraint PK_KM_DEFICIT primary key (DEFICIT_ID)');
  execute procedure ensure_column('KM_DEFICIT', 'POS_ID', 'integer');
  execute procedure ensure_column('KM_DEFICIT', 'DEP_ID', 'integer');
  execute procedure ensure_column('KM_DEFICIT', 'MED_ID', 'integer');
  execute procedure ensure_column('KM_DEFICIT', 'QTTY', 'integer');
  execute procedure ensure_column('KM_DEFICIT', 'COMMENT', 'varchar(100)');
  execute procedure ensure_table('KM_DEFICIT_CALLS', 'CALL_NO integer not null, constraint PK_KM_DEFICIT_CALLS primary key (CALL_NO)');
  execute procedure ensure_column('KM_DEFICIT_CALLS', 'UKIND', 'integer');
  execute procedure ensure_column('KM_DEFICIT_CALLS', 'OLD_DEFICIT_ID', 'bigint');
  execute procedure ensure_column('KM_DEFICIT_CALLS', 'POS_ID', 'integer');
  execute procedure ensure_column('KM_DEFICIT_CALLS', 'DEP_ID', 'integer');
  execute procedure ensure_column('KM_DEFICIT_CALLS', 'MED_ID', 'integer');
  execute procedure ensure_column('KM_DEFICIT_CALLS', 'QTTY', 'integer');
  execute procedure ensure_column('KM_DEFICIT_CALLS', 'COMMENT', 'varchar(100)');
  execute procedure ensure_table('KM_DEFICIT_FAIL', 'ID integer not null, constraint PK_KM_DEFICIT_FAIL primary key (ID)');
  if (not exists(select 1 from rdb$generators where rdb$generator_name = 'KM_DEFICIT_GN')) then
    execute statement 'create generator KM_DEFICIT_GN';
  if (not exists(select 1 from rdb$exceptions where rdb$exception_name = 'TESTDB_KM_DEFICIT_FAILED')) then
    execute statement 'create exception TESTDB_KM_DEFICIT_FAILED ''Дефектура недоступна''';
end^
set term ;^
commit;

set term ^;
-- The last delivery of the goods to the department: its party's close date and retail price;
-- no row when the department never had one. PRICE_KIND and IID are not used here.
create or alter procedure PR_ITEMS_LASTPRICES_DEP (MED_ID integer, PRICE_KIND integer, IID bigint, DEP_ID integer)
returns (PART_CLOSEDATE date, RPRICE numeric(15,2))
as
begin
  for select first 1 i.PART_CLOSEDATE, i.RPRICE
      from DEP_SUPPLY s join ITEMS i on i.IID = s.IID
      where s.DEP_ID = :DEP_ID and i.MED_ID = :MED_ID
      order by i.PART_CLOSEDATE desc, i.IID desc
      into :PART_CLOSEDATE, :RPRICE do
    suspend;
end^

-- A shortage entry: UKIND 1 adds one, 2 changes OLD_DEFICIT_ID, 3 removes it. Every call is
-- recorded first (in its own autonomous transaction, so a failing call leaves its trace);
-- while KM_DEFICIT_FAIL holds a row the call fails.
create or alter procedure PR_KM_DEFICIT (UKIND integer, OLD_DEFICIT_ID bigint, POS_ID integer, DEP_ID integer,
  MED_ID integer, QTTY integer, COMMENT varchar(100))
returns (DEFICIT_ID bigint)
as
begin
  in autonomous transaction do
    insert into KM_DEFICIT_CALLS (CALL_NO, UKIND, OLD_DEFICIT_ID, POS_ID, DEP_ID, MED_ID, QTTY, COMMENT)
      values ((select coalesce(max(CALL_NO), 0) + 1 from KM_DEFICIT_CALLS), :UKIND, :OLD_DEFICIT_ID, :POS_ID,
              :DEP_ID, :MED_ID, :QTTY, :COMMENT);
  if (exists(select 1 from KM_DEFICIT_FAIL)) then
    exception TESTDB_KM_DEFICIT_FAILED;
  if (UKIND = 1) then
  begin
    DEFICIT_ID = 300000000000 + gen_id(KM_DEFICIT_GN, 1);
    insert into KM_DEFICIT (DEFICIT_ID, POS_ID, DEP_ID, MED_ID, QTTY, COMMENT)
      values (:DEFICIT_ID, :POS_ID, :DEP_ID, :MED_ID, :QTTY, :COMMENT);
  end
  else if (UKIND = 2) then
  begin
    DEFICIT_ID = OLD_DEFICIT_ID;
    update KM_DEFICIT set QTTY = :QTTY, COMMENT = :COMMENT where DEFICIT_ID = :OLD_DEFICIT_ID;
  end
  else
    delete from KM_DEFICIT where DEFICIT_ID = :OLD_DEFICIT_ID;
end^
set term ;^
commit;

-- The pharmacies as partners: address and contacts.
update or insert into PARTNERS (PARTNER_ID, PARTNER_NAME, PARTNERTYPE, FADDR, CONTACT)
  values (1, 'Аптека на Садовой', 0, 'ул. Садовая, 1', '8(846)200-00-01') matching (PARTNER_ID);
update or insert into PARTNERS (PARTNER_ID, PARTNER_NAME, PARTNERTYPE, FADDR, CONTACT)
  values (2, 'Аптека на Ленина', 0, 'пр. Ленина, 2', '8(846)200-00-02') matching (PARTNER_ID);
update or insert into PARTNERS (PARTNER_ID, PARTNER_NAME, PARTNERTYPE) values (3441, 'Протек-Самара', 2) matching (PARTNER_ID);
update or insert into PARTIES (PART_ID, PARTNER_ID, CAT_ID) values (3441, 3441, 1) matching (PART_ID);

-- Goods of the chain: two whose names hold "асп" and "кард" in either order, a bandage whose
-- name holds "%" and "_", a plaster with a quote, a goods bought for nothing, one never
-- delivered to department 11, one of short validity, a group row that is never listed.
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, PHARM_ID, INTER_ID, TK_ID,
    DISTRIBUTOR_ID, BRAND_ID, ISGROUP)
  values (3441, 'Аспирин Кардио таб. 100мг №28', 2, 2, 71, 1, 1, 72, 1, 1, 0) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, PHARM_ID, INTER_ID, TK_ID, ISGROUP)
  values (3442, 'Кардиоаспирин таб. №30', 1, 1, 71, null, null, 72, 0) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, TK_ID, ISGROUP)
  values (3443, 'Бинт 50%_хлопок', 1, 1, 73, 0) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, TK_ID, ISGROUP)
  values (3444, 'Бинт 500 хлопок', 1, 1, 73, 0) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, TK_ID, ISGROUP)
  values (3445, 'Пластырь O''Кей', 1, 1, 73, 0) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, TK_ID, ISGROUP)
  values (3446, 'Вода очищенная подарочная', 1, 1, 73, 0) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, TK_ID, ISGROUP)
  values (3447, 'Кардио тест-полоски', 1, 1, 73, 0) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, TK_ID, ISGROUP)
  values (3448, 'Кардиология (группа)', null, null, null, 1) matching (MED_ID);

-- Parties: Аспирин Кардио twice (the older one delivered to 11, the newer only moved there),
-- Кардиоаспирин, the two bandages, the plaster, the water bought for 0, the test strips
-- (never delivered to 11, stocked there), and one party of department 13 with nothing left.
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, SPRICE, SALLPRICE, NDS, VALID_DATE, PART_CLOSEDATE)
  values (200000344101, 3441, 3441, 1, 150.00, 100.00, 110.00, 10, '2030-01-31', '2026-03-01') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, SPRICE, SALLPRICE, NDS, VALID_DATE, PART_CLOSEDATE)
  values (200000344102, 3441, 3441, 1, 160.00, 105.00, 115.50, 10, '2031-01-31', '2026-06-01') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, SPRICE, SALLPRICE, NDS, VALID_DATE, PART_CLOSEDATE)
  values (200000344201, 3442, 3441, 30, 90.00, 50.00, 55.00, 10, '2030-05-31', '2026-02-01') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, SPRICE, SALLPRICE, NDS, VALID_DATE, PART_CLOSEDATE)
  values (200000344301, 3443, 3441, 1, 25.00, 15.00, 18.00, 20, null, '2026-01-10') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, SPRICE, SALLPRICE, NDS, VALID_DATE, PART_CLOSEDATE)
  values (200000344401, 3444, 3441, 1, 30.00, 20.00, 24.00, 20, null, '2026-01-10') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, SPRICE, SALLPRICE, NDS, VALID_DATE, PART_CLOSEDATE)
  values (200000344501, 3445, 3441, 1, 12.00, 8.00, 9.60, 20, '2029-12-31', '2026-01-10') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, SPRICE, SALLPRICE, NDS, VALID_DATE, PART_CLOSEDATE)
  values (200000344601, 3446, 3441, 1, 40.00, 0, 0, 20, '2029-12-31', '2026-01-10') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, SPRICE, SALLPRICE, NDS, VALID_DATE, PART_CLOSEDATE)
  values (200000344701, 3447, 3441, 1, 700.00, 500.00, 550.00, 20, '2029-12-31', '2026-01-10') matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, RPRICE, SPRICE, SALLPRICE, NDS, VALID_DATE, PART_CLOSEDATE)
  values (200000344702, 3447, 3441, 1, 720.00, 510.00, 560.00, 20, '2029-12-31', '2026-02-10') matching (IID);

update ITEMS set QTTY = 10 where IID in (200000344101);
update ITEMS set QTTY = 3 where IID in (200000344102);
update ITEMS set QTTY = 60 where IID in (200000344201);
update ITEMS set QTTY = 20 where IID in (200000344301, 200000344401);
update ITEMS set QTTY = 5 where IID in (200000344501, 200000344601, 200000344701, 200000344702);

-- Live stock: department 11 (pharmacy 1) and 13 (pharmacy 2); 13 has nothing left of 3442.
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, STOCKDATE) values (11, 200000344101, 3441, 4, '2026-11-02 09:15:00') matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, STOCKDATE) values (11, 200000344102, 3441, 2, '2026-11-03 10:00:00') matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, STOCKDATE) values (11, 200000344201, 3442, 45, '2026-11-01 12:00:00') matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, STOCKDATE) values (11, 200000344702, 3447, 3, '2026-11-01 12:00:00') matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, STOCKDATE) values (13, 200000344101, 3441, 7, '2026-11-04 16:30:00') matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, STOCKDATE) values (13, 200000344201, 3442, 0, '2026-11-04 16:30:00') matching (DEP_ID, IID);

-- Deliveries to department 11: both Аспирин Кардио parties (the newer one last) and
-- Кардиоаспирин; to 12: the test strips' older party (not stocked there).
update or insert into DEP_SUPPLY (DEP_ID, IID) values (11, 200000344101) matching (DEP_ID, IID);
update or insert into DEP_SUPPLY (DEP_ID, IID) values (11, 200000344102) matching (DEP_ID, IID);
update or insert into DEP_SUPPLY (DEP_ID, IID) values (11, 200000344201) matching (DEP_ID, IID);
update or insert into DEP_SUPPLY (DEP_ID, IID) values (12, 200000344701) matching (DEP_ID, IID);

-- The chain's snapshot: pharmacy 1 holds every goods, pharmacy 2 Аспирин Кардио and the plaster.
update or insert into NET_STOCK (NODE_ID, IID, MED_ID, SUPPLIER_ID, SUPPLYDATE, SUPPLYQTTY, QTTY, DIVISOR, RPRICE,
    SPRICE, SALLPRICE, STOCKDATE, VALID_DATE)
  values (1, 200000344101, 3441, 3441, '2026-03-01', 10, 4, 1, 150.00, 100.00, 110.00, '2026-11-02 09:15:00', '2030-01-31')
  matching (NODE_ID, IID);
update or insert into NET_STOCK (NODE_ID, IID, MED_ID, SUPPLIER_ID, SUPPLYDATE, SUPPLYQTTY, QTTY, DIVISOR, RPRICE,
    SPRICE, SALLPRICE, STOCKDATE, VALID_DATE)
  values (1, 200000344201, 3442, 3441, '2026-02-01', 2, 45, 30, 90.00, 50.00, 55.00, '2026-11-01 12:00:00', '2030-05-31')
  matching (NODE_ID, IID);
update or insert into NET_STOCK (NODE_ID, IID, MED_ID, SUPPLIER_ID, SUPPLYDATE, SUPPLYQTTY, QTTY, DIVISOR, RPRICE,
    SPRICE, SALLPRICE, STOCKDATE, VALID_DATE)
  values (1, 200000344301, 3443, 3441, '2026-01-10', 20, 11, 1, 25.00, 15.00, 18.00, '2026-11-01 12:00:00', null)
  matching (NODE_ID, IID);
update or insert into NET_STOCK (NODE_ID, IID, MED_ID, SUPPLIER_ID, SUPPLYDATE, SUPPLYQTTY, QTTY, DIVISOR, RPRICE,
    SPRICE, SALLPRICE, STOCKDATE, VALID_DATE)
  values (1, 200000344401, 3444, 3441, '2026-01-10', 20, 12, 1, 30.00, 20.00, 24.00, '2026-11-01 12:00:00', null)
  matching (NODE_ID, IID);
update or insert into NET_STOCK (NODE_ID, IID, MED_ID, SUPPLIER_ID, SUPPLYDATE, SUPPLYQTTY, QTTY, DIVISOR, RPRICE,
    SPRICE, SALLPRICE, STOCKDATE, VALID_DATE)
  values (1, 200000344501, 3445, 3441, '2026-01-10', 5, 5, 1, 12.00, 8.00, 9.60, '2026-11-01 12:00:00', '2029-12-31')
  matching (NODE_ID, IID);
update or insert into NET_STOCK (NODE_ID, IID, MED_ID, SUPPLIER_ID, SUPPLYDATE, SUPPLYQTTY, QTTY, DIVISOR, RPRICE,
    SPRICE, SALLPRICE, STOCKDATE, VALID_DATE)
  values (1, 200000344601, 3446, 3441, '2026-01-10', 5, 1, 1, 40.00, 0, 0, '2026-11-01 12:00:00', '2029-12-31')
  matching (NODE_ID, IID);
update or insert into NET_STOCK (NODE_ID, IID, MED_ID, SUPPLIER_ID, SUPPLYDATE, SUPPLYQTTY, QTTY, DIVISOR, RPRICE,
    SPRICE, SALLPRICE, STOCKDATE, VALID_DATE)
  values (1, 200000344701, 3447, 3441, '2026-01-10', 5, 2, 1, 700.00, 500.00, 550.00, '2026-11-01 12:00:00', '2029-12-31')
  matching (NODE_ID, IID);
update or insert into NET_STOCK (NODE_ID, IID, MED_ID, SUPPLIER_ID, SUPPLYDATE, SUPPLYQTTY, QTTY, DIVISOR, RPRICE,
    SPRICE, SALLPRICE, STOCKDATE, VALID_DATE)
  values (2, 200000344102, 3441, 3441, '2026-06-01', 3, 3, 1, 160.00, 105.00, 115.50, '2026-11-05 08:00:00', '2031-01-31')
  matching (NODE_ID, IID);
update or insert into NET_STOCK (NODE_ID, IID, MED_ID, SUPPLIER_ID, SUPPLYDATE, SUPPLYQTTY, QTTY, DIVISOR, RPRICE,
    SPRICE, SALLPRICE, STOCKDATE, VALID_DATE)
  values (2, 200000344501, 3445, 3441, '2026-01-10', 5, 1, 1, 12.00, 8.00, 9.60, '2026-11-05 08:00:00', '2029-12-31')
  matching (NODE_ID, IID);
commit;

-- Logins other than SYSDBA read the chain's stock and record shortages.
grant select on NET_STOCK to public;
grant select on DEP_SUPPLY to public;
grant select on PARTNERS to public;
grant execute on procedure PR_ITEMS_LASTPRICES_DEP to public;
grant execute on procedure PR_KM_DEFICIT to public;
grant all on KM_DEFICIT to procedure PR_KM_DEFICIT;
grant all on KM_DEFICIT_CALLS to procedure PR_KM_DEFICIT;
grant select on KM_DEFICIT_FAIL to procedure PR_KM_DEFICIT;
commit;
