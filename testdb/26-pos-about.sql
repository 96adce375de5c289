-- KelPos about box: the organisation's names and the register nodes' fiscal-driver, bank and
-- customer-display settings. Node 2601 has every part set; node 2602 has no bank path (its
-- bank line comes back NULL) and a switched-off display.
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
  execute procedure ensure_column('ORGANIZATION', 'ISOFFICE', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'PRED_NAME', 'varchar(60)');
  execute procedure ensure_column('ORGANIZATION', 'NODE_NAME', 'varchar(60)');
  execute procedure ensure_table('POSES', 'POS_ID integer not null, constraint PK_POSES primary key (POS_ID)');
  execute procedure ensure_column('POSES', 'KKM_DRIVER', 'varchar(40)');
  execute procedure ensure_column('POSES', 'BANK_TYPE', 'varchar(20)');
  execute procedure ensure_column('POSES', 'BANK_OFFLINE', 'POS_BOOLEAN');
  execute procedure ensure_column('POSES', 'BANK_LIBPATH', 'varchar(255)');
  execute procedure ensure_column('POSES', 'BANK_CURR_ID', 'integer');
  execute procedure ensure_column('POSES', 'DISP_CFG', 'varchar(40)');
  execute procedure ensure_column('POSES', 'DISP_ACTIVE', 'POS_BOOLEAN');
  execute procedure ensure_column('POSES', 'DISP_PORT', 'varchar(20)');
end^
set term ;^
commit;

update or insert into POSES (POS_ID, KKM_DRIVER, BANK_TYPE, BANK_OFFLINE, BANK_LIBPATH, BANK_CURR_ID,
    DISP_CFG, DISP_ACTIVE, DISP_PORT)
  values (2601, 'АТОЛ 10', 'СБРФ', 1, '/opt/sb', 643, 'VFD-2x20', 1, '/dev/ttyS1') matching (POS_ID);
update or insert into POSES (POS_ID, KKM_DRIVER, BANK_TYPE, BANK_OFFLINE, BANK_LIBPATH, BANK_CURR_ID,
    DISP_CFG, DISP_ACTIVE, DISP_PORT)
  values (2602, 'Эмулятор', 'InPas', 0, null, 643, 'VFD-2x20', 0, 'COM3') matching (POS_ID);
commit;

grant select on POSES to public;
