-- KelPos loyalty frameworks and customer display: the integration row's bonus settings, the
-- bill's no-discount switch, the delayed bonus operations' creation time filled by the database,
-- and the register node's display settings. Builds on 12-pos-logon (SALETYPES, INTEGRATION),
-- 16-pos-startup (POSES), 18b-pos-sync-bills (BONUS_DELAY_OPS) and 20-pos-sale (BILLS).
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

  execute procedure ensure_table('INTEGRATION', 'ID integer not null, constraint PK_INTEGRATION primary key (ID)');
  execute procedure ensure_column('INTEGRATION', 'BONUS_SYSTEM', 'varchar(40)');
  execute procedure ensure_column('INTEGRATION', 'BONUS_URL', 'varchar(1000)');

  execute procedure ensure_table('BILLS', 'DOC_ID bigint not null, constraint PK_BILLS primary key (DOC_ID)');
  execute procedure ensure_column('BILLS', 'NO_DISCOUNT', 'POS_BOOLEAN');

  execute procedure ensure_table('BONUS_DELAY_OPS', 'DOC_ID bigint not null, TID bigint not null, '
    || 'constraint PK_BONUS_DELAY_OPS primary key (DOC_ID, TID)');
  execute procedure ensure_column('BONUS_DELAY_OPS', 'CREATE_TIME', 'timestamp');
  if (exists(select 1 from rdb$relation_fields
             where rdb$relation_name = 'BONUS_DELAY_OPS' and rdb$field_name = 'CREATE_TIME'
               and rdb$default_source is null)) then
    execute statement 'alter table BONUS_DELAY_OPS alter column CREATE_TIME set default current_timestamp';

  execute procedure ensure_table('POSES', 'POS_ID integer not null, constraint PK_POSES primary key (POS_ID)');
  execute procedure ensure_column('POSES', 'DISP_ACTIVE', 'POS_BOOLEAN');
  execute procedure ensure_column('POSES', 'DISP_CFG', 'varchar(40)');
  execute procedure ensure_column('POSES', 'DISP_PORT', 'varchar(20)');
  execute procedure ensure_column('POSES', 'DISP_RATE', 'integer');
  execute procedure ensure_column('POSES', 'DISP_REKLAMA', 'varchar(200)');
  execute procedure ensure_column('POSES', 'DISP_BILL_TO_FILE', 'POS_BOOLEAN');
end^
set term ;^
commit;

grant select on INTEGRATION to public;
grant select on SALETYPES to public;
grant select on POSES to public;
commit;
