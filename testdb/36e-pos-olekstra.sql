-- KelPos Olekstra module (external discount system 8): its settings (INTEGRATION OLEKSTRA_*), the
-- refunded part of a line's external discount, which the line update procedure now takes too,
-- a card type of the system and goods with and without the GV mark (goods property 16) and in
-- split packages. Builds on 18-pos-sync (MEDPROPS), 20-pos-sale (documents, lines),
-- 30a-pos-goods-stock (MEDICINE.VBARCODE) and 36b-pos-maxma (BILL_TRANSACT, DOCITEM_V with
-- REFSUM, DOCITEM_EXT and the three procedures). Each table and column is made only where it is
-- missing.
--
-- Stand-in of this fixture: PR_KM_EXT_DISCOUNT_ITEM as 36b-pos-maxma keeps it, and the line's
-- REFSUM (optional parameter: a caller without it leaves the line's refunded sum alone).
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
  execute procedure ensure_column('INTEGRATION', 'OLEKSTRA_ID', 'varchar(100)');
  execute procedure ensure_column('INTEGRATION', 'OLEKSTRA_SERVER', 'varchar(100)');
  execute procedure ensure_column('INTEGRATION', 'OLEKSTRA_SUPPORT', 'varchar(1000)');
  execute procedure ensure_column('INTEGRATION', 'OLEKSTRA_DISC_GV', 'numeric(10,2)');
  execute procedure ensure_column('INTEGRATION', 'OLEKSTRA_DISC_NGV', 'numeric(10,2)');
  execute procedure ensure_column('DOCITEM', 'REFSUM', 'numeric(15,2) default 0');
end^

create or alter procedure PR_KM_EXT_DISCOUNT_ITEM (
  UKIND smallint,
  DOC_ID bigint,
  NUM integer,
  DISCSUM numeric(15,2),
  BONSUM numeric(15,2),
  REFSUM numeric(15,2) = null)
as
declare variable rsum numeric(15,2);
begin
  if (UKIND <> 0) then
    exit;
  rsum = (select abs(di.RSUM) from DOCITEM di where di.DOC_ID = :DOC_ID and di.NUM = :NUM);
  if (coalesce(DISCSUM, 0) > coalesce(rsum, 0) or coalesce(DISCSUM, 0) < 0) then
    exception E_KM_EXT_DISCOUNT;
  update or insert into DOCITEM_EXT (DOC_ID, NUM, DISCSUM, BONSUM)
    values (:DOC_ID, :NUM, coalesce(:DISCSUM, 0), coalesce(:BONSUM, 0)) matching (DOC_ID, NUM);
  update DOCITEM di set di.REFSUM = coalesce(:REFSUM, di.REFSUM) where di.DOC_ID = :DOC_ID and di.NUM = :NUM;
end^
set term ;^
commit;

-- The external system 8: its card type, numbers from "68"; goods: 3801 marked GV, 3802 sold in
-- packages of 10 units, 3803 plain.
update or insert into DIS_CARD_TYPE (CARDTYPE, CARDTYPE_NAME, CARD_KIND, DISCOUNT, CARD_PERIOD, EXT_SALETYPE, NUM_PREFIX)
  values (381, 'Олекстра', 4, 0, null, 8, '68') matching (CARDTYPE);
update or insert into MEDICINE (MED_ID, MED_NAME, TK_ID, VBARCODE) values (3801, 'Кардиомагнил таб. 75мг №100', null, '4607001234561') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, TK_ID, VBARCODE) values (3802, 'Нурофен таб. 200мг №10', null, '4607001234578') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, TK_ID, VBARCODE) values (3803, 'Пластырь бактерицидный', null, null) matching (MED_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID) values (3801, 16) matching (MED_ID, PROP_ID);
update or insert into ITEMS (IID, MED_ID, DIVISOR, SALLPRICE) values (3800000001, 3801, 1, 300.00) matching (IID);
update or insert into ITEMS (IID, MED_ID, DIVISOR, SALLPRICE) values (3800000002, 3802, 10, 90.00) matching (IID);
update or insert into ITEMS (IID, MED_ID, DIVISOR, SALLPRICE) values (3800000003, 3803, 1, 20.00) matching (IID);
commit;

grant select on INTEGRATION to public;
grant all on DOCITEM_EXT to procedure PR_KM_EXT_DISCOUNT_ITEM;
grant all on DOCITEM to procedure PR_KM_EXT_DISCOUNT_ITEM;
grant execute on procedure PR_KM_EXT_DISCOUNT_ITEM to public;
commit;
