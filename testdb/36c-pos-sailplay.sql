-- KelPos SailPlay module: its settings (INTEGRATION SAILPLAY_*), the department number and the
-- user name it sends with each request (DEPARTMENT.DEPNUM, USERS), the outside goods codes
-- (EXT_MEDICINE of code type 5044 and the selectable PR_EXT_SCODE), the line's whole packs and
-- purchase sum (DOCITEM_V IQTTY and SALLSUM), a card type of the external system 7 and goods for
-- its bills. Builds on 12-pos-logon (DEPARTMENT, DIS_CARD_TYPE), 18b-pos-sync-bills
-- (BONUS_DELAY_OPS), 20-pos-sale (documents and lines), 33a/33b (EXT_MEDICINE, DOCITEM.SALLSUM)
-- and 36b-pos-maxma (BILL_TRANSACT, PR_KM_EXT_DISCOUNT, PR_KM_EXT_DISCOUNT_ITEM,
-- PR_KM_BILL_TRANSACT, DOCITEM_V with REFSUM). Each table and column is made only where it is
-- missing.
--
-- Stand-in of this fixture: PR_EXT_SCODE returns the outside code it is given as the goods'
-- code for the service (null for none).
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
  execute procedure ensure_table('INTEGRATION', 'ID integer not null, constraint PK_INTEGRATION primary key (ID)');
  execute procedure ensure_column('INTEGRATION', 'SAILPLAY_URL', 'varchar(40)');
  execute procedure ensure_column('INTEGRATION', 'SAILPLAY_STORE_ID', 'varchar(40)');
  execute procedure ensure_column('INTEGRATION', 'SAILPLAY_STORE_KEY', 'varchar(100)');
  execute procedure ensure_column('INTEGRATION', 'SAILPLAY_PINCODE', 'varchar(20)');
  execute procedure ensure_column('INTEGRATION', 'SAILPLAY_ALL_BILLS', 'POS_BOOLEAN');
  execute procedure ensure_column('INTEGRATION', 'SAILPLAY_MED_ID', 'POS_BOOLEAN');
  execute procedure ensure_column('INTEGRATION', 'SAILPLAY_NEWCARD_SMS', 'POS_BOOLEAN');

  execute procedure ensure_column('DEPARTMENT', 'DEPNUM', 'integer');

  execute procedure ensure_table('EXT_MEDICINE', 'CODETYPE integer not null, EXT_CODE varchar(40) not null, '
    || 'constraint PK_EXT_MEDICINE primary key (CODETYPE, EXT_CODE)');
  execute procedure ensure_column('EXT_MEDICINE', 'MED_ID', 'integer');

  execute procedure ensure_column('DOCITEM', 'SALLSUM', 'numeric(15,2)');
  execute procedure ensure_column('DOCITEM', 'REFSUM', 'numeric(15,2) default 0');

  -- The ticket of a bill at an outside service (36b-pos-maxma makes it first).
  execute procedure ensure_table('BILL_TRANSACT', 'DOC_ID bigint not null, constraint PK_BILL_TRANSACT primary key (DOC_ID)');
  execute procedure ensure_column('BILL_TRANSACT', 'BILL_GUID', 'varchar(40)');
  execute procedure ensure_column('BILL_TRANSACT', 'CONF_TOKEN', 'varchar(100)');
  execute procedure ensure_column('BILL_TRANSACT', 'OK_CODE', 'varchar(20)');
end^
set term ;^
commit;

update or insert into INTEGRATION (ID) values (1) matching (ID);
commit;

-- The line as the programs read it (36b-pos-maxma's columns, and the purchase sum with VAT),
-- positive whichever way the goods moved.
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
  iif(di.QTTY < 0, -di.SCORE, di.SCORE) as SCORE,
  iif(di.QTTY < 0, -di.REFSUM, di.REFSUM) as REFSUM,
  iif(di.QTTY < 0, -di.SALLSUM, di.SALLSUM) as SALLSUM
from DOCITEM di;

set term ^;
-- The purchase sum is stored with the line's sign, like its other sums (see 20-pos-sale).
create or alter trigger TESTDB_DOCITEM_SALLSUM for DOCITEM active before insert or update position 2
as
begin
  new.SALLSUM = iif(new.QTTY < 0, -1, 1) * abs(new.SALLSUM);
end^

-- The goods' code for the service from its outside code.
create or alter procedure PR_EXT_SCODE (EXT_CODE varchar(40))
returns (SCODE varchar(40))
as
begin
  SCODE = EXT_CODE;
  suspend;
end^
set term ;^
commit;

-- The external system 7 (SailPlay): its card types (the smaller one is the default); goods with and
-- without an outside code.
update or insert into DIS_CARD_TYPE (CARDTYPE, CARDTYPE_NAME, CARD_KIND, DISCOUNT, CARD_PERIOD, EXT_SALETYPE)
  values (371, 'Мое здоровье', 4, 0, null, 7) matching (CARDTYPE);
update or insert into DIS_CARD_TYPE (CARDTYPE, CARDTYPE_NAME, CARD_KIND, DISCOUNT, CARD_PERIOD, EXT_SALETYPE)
  values (372, 'Мое здоровье 2', 4, 0, null, 7) matching (CARDTYPE);
update or insert into MEDICINE (MED_ID, MED_NAME) values (3701, 'Аспирин таб. 500мг №10') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (3702, 'Витамин "С" драже') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (3703, 'Пластырь 2х5') matching (MED_ID);
update or insert into ITEMS (IID, MED_ID, DIVISOR) values (3700000001, 3701, 1) matching (IID);
update or insert into ITEMS (IID, MED_ID, DIVISOR) values (3700000002, 3702, 1) matching (IID);
update or insert into ITEMS (IID, MED_ID, DIVISOR) values (3700000003, 3703, 10) matching (IID);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'SP-3701', 3701) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'SP-3701B', 3701) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'SP-3702"Q', 3702) matching (CODETYPE, EXT_CODE);
commit;

grant select on INTEGRATION to public;
grant select on DEPARTMENT to public;
grant select on EXT_MEDICINE to public;
grant select on DOCITEM_V to public;
grant all on BILL_TRANSACT to public;
grant execute on procedure PR_EXT_SCODE to public;
commit;
