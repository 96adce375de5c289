-- KelPos own bonus server: what the bonus module's settings query reads (the company code, the
-- two server addresses and the signing key of the integration row, the node of the
-- organisation, the bonus delay of the discount options). Builds on 00-organization
-- (ORGANIZATION), 12-pos-logon and 28-pos-loyalty-display (INTEGRATION). Each table and column
-- is made only where it is missing.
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
  execute procedure ensure_column('INTEGRATION', 'BONUS_PRED_ID', 'integer');
  execute procedure ensure_column('INTEGRATION', 'BONUS_URL2', 'varchar(1000)');
  execute procedure ensure_column('INTEGRATION', 'BONUS_KEY', 'varchar(2000)');

  execute procedure ensure_table('DIS_OPTIONS', 'ID integer not null, constraint PK_DIS_OPTIONS primary key (ID)');
  execute procedure ensure_column('DIS_OPTIONS', 'BONUS_DELAY', 'smallint');
end^
set term ;^
commit;

update or insert into INTEGRATION (ID) values (1) matching (ID);
update or insert into DIS_OPTIONS (ID, BONUS_DELAY) values (1, 0) matching (ID);
commit;

grant select on INTEGRATION to public;
grant select on DIS_OPTIONS to public;
grant select on ORGANIZATION to public;
commit;
