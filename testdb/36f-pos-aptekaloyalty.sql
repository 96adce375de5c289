-- KelPos AptekaLoyalty module: its settings (INTEGRATION APT_LOYAL_*), the generator of the
-- kept transactions' second key (EXS_LOG_GN, shared with other modules), a card type of the
-- external system 6 and goods for its bills, one of them vital (MEDPROPS property 16). Builds on
-- 18-pos-sync (MEDPROPS), 18b-pos-sync-bills (BONUS_DELAY_OPS), 20-pos-sale and 36b-pos-maxma
-- (BILL_TRANSACT, DOCITEM_V, the procedures PR_KM_EXT_DISCOUNT, PR_KM_EXT_DISCOUNT_ITEM and
-- PR_KM_BILL_TRANSACT). Each table, column and generator is made only where it is missing.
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
  declare procedure ensure_generator(gen varchar(63))
  as
  begin
    if (not exists(select 1 from rdb$generators where rdb$generator_name = :gen)) then
      execute statement 'create generator ' || gen;
  end
begin
  execute procedure ensure_table('INTEGRATION', 'ID integer not null, constraint PK_INTEGRATION primary key (ID)');
  execute procedure ensure_column('INTEGRATION', 'APT_LOYAL_ID', 'integer');
  execute procedure ensure_column('INTEGRATION', 'APT_LOYAL_SUPPORT', 'varchar(1000)');
  execute procedure ensure_column('INTEGRATION', 'APT_LOYAL_ON', 'POS_BOOLEAN');
  execute procedure ensure_generator('EXS_LOG_GN');
end^
set term ;^
commit;

-- The external system 6 (AptekaLoyalty): its card type, numbers from "2770".
update or insert into DIS_CARD_TYPE (CARDTYPE, CARDTYPE_NAME, CARD_KIND, DISCOUNT, CARD_PERIOD, EXT_SALETYPE, NUM_PREFIX)
  values (366, 'Аптека Лоялти', 4, 0, null, 6, '2770') matching (CARDTYPE);
update or insert into MEDICINE (MED_ID, MED_NAME, TK_ID) values (3661, 'Эналаприл таб. 10мг №20', null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, TK_ID) values (3662, 'Крем для рук', null) matching (MED_ID);
update or insert into ITEMS (IID, MED_ID, DIVISOR, SALLPRICE) values (3660000001, 3661, 1, 60.00) matching (IID);
update or insert into ITEMS (IID, MED_ID, DIVISOR, SALLPRICE) values (3660000002, 3662, 2, 40.00) matching (IID);
update or insert into MEDPROPS (MED_ID, PROP_ID) values (3661, 16) matching (MED_ID, PROP_ID);
commit;

grant select on INTEGRATION to public;
grant select on MEDPROPS to public;
grant usage on generator EXS_LOG_GN to public;
commit;
