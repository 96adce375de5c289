-- KelPos start-up: an employee's password as the register's own file keeps it (the offline
-- logon compares it; the column is made with the employees' table), and the register node's row
-- and the organisation's columns the sale module's first steps read.
-- Other areas may hold some of these tables, so each table and column is made only where it
-- is missing.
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

  execute procedure ensure_column('ORGANIZATION', 'KM_SNODE_ID', 'integer');
  execute procedure ensure_column('ORGANIZATION', 'CLI_BILL_TEXT', 'varchar(1000)');
  execute procedure ensure_table('PARTNERS', 'PARTNER_ID integer not null, constraint PK_PARTNERS primary key (PARTNER_ID)');
  execute procedure ensure_column('PARTNERS', 'BRANCH_ID', 'varchar(14)');

  execute procedure ensure_table('NODES', 'NODE_ID integer not null, constraint PK_NODES primary key (NODE_ID)');
  execute procedure ensure_column('NODES', 'ROOT_ID', 'integer');
  execute procedure ensure_table('POSES', 'POS_ID integer not null, constraint PK_POSES primary key (POS_ID)');
  execute procedure ensure_column('POSES', 'DEP_ID', 'integer');
  execute procedure ensure_column('POSES', 'KKM_DRIVER', 'varchar(40)');
  execute procedure ensure_column('POSES', 'BILL_TEXT', 'varchar(1000)');
  execute procedure ensure_column('POSES', 'TAX_SYSTEM', 'smallint');
  execute procedure ensure_column('POSES', 'STOP_REG_BILL', 'POS_BOOLEAN');
end^
set term ;^
commit;

update USERS set PASSWRD = 'kassa-1' where USER_ID = 21;
-- Nodes are partners too: the marking place-of-business id of a node's partner row.
update or insert into PARTNERS (PARTNER_ID, PARTNER_NAME, BRANCH_ID) values (1, 'Аптека на Садовой', '00000000000001') matching (PARTNER_ID);
update or insert into PARTNERS (PARTNER_ID, PARTNER_NAME, BRANCH_ID) values (101, 'Касса 1', '00000000000101') matching (PARTNER_ID);
update or insert into NODES (NODE_ID, NODE_NAME, ROOT_ID) values (101, 'Касса 1', 1) matching (NODE_ID);
update or insert into POSES (POS_ID, DEP_ID, KKM_DRIVER, TAX_SYSTEM) values (101, 1, 'Эмулятор', 0) matching (POS_ID);
commit;

grant select on POSES to public;
grant select on NODES to public;
grant select on PARTNERS to public;
commit;
