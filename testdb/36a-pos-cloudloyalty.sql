-- KelPos CloudLoyalty bonus module: what its settings query reads of the integration row (the
-- service's address and key, the shop's code and name, the support contacts, and the MAXMA key
-- whose presence keeps the module from working). The queue it writes is BONUS_DELAY_OPS
-- (18b-pos-sync-bills, 28-pos-loyalty-display); the bills it reads are the sale module's
-- (20-pos-sale); the cards are DIS_CARD's. Builds on 12-pos-logon, 28-pos-loyalty-display and
-- 31-pos-kelbonus (INTEGRATION). Each table and column is made only where it is missing.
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
  execute procedure ensure_column('INTEGRATION', 'BONUS_SYSTEM', 'varchar(40)');
  execute procedure ensure_column('INTEGRATION', 'BONUS_URL', 'varchar(1000)');
  execute procedure ensure_column('INTEGRATION', 'BONUS_KEY', 'varchar(2000)');
  execute procedure ensure_column('INTEGRATION', 'BONUS_SHOP_CODE', 'varchar(40)');
  execute procedure ensure_column('INTEGRATION', 'BONUS_SHOP_NAME', 'varchar(60)');
  execute procedure ensure_column('INTEGRATION', 'BONUS_SUPPORT', 'varchar(1000)');
  execute procedure ensure_column('INTEGRATION', 'CL_KEY', 'varchar(100)');
end^
set term ;^
commit;

update or insert into INTEGRATION (ID) values (1) matching (ID);
commit;

grant select on INTEGRATION to public;
commit;
