-- KelPos local database and updates: the register nodes (POSES), the node numbering of documents
-- and shortage entries with their generators, the organisation columns of a register's own
-- file, the stored program files (UPD_EXE) and the numbered schema scripts (UPD_SCRIPT). Other
-- areas may hold some of these tables, so each table and column is made only where it is missing.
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
  declare procedure ensure_generator(gen varchar(63))
  as
  begin
    if (not exists(select 1 from rdb$generators where rdb$generator_name = :gen)) then
      execute statement 'create generator ' || gen;
  end
begin
  execute procedure ensure_domain('POS_BOOLEAN', 'smallint default 0');

  -- A register's own file: ISKKM marks it a register, SETGEN_ID the node its numbering follows.
  execute procedure ensure_column('ORGANIZATION', 'ISKKM', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'SETGEN_ID', 'integer');

  -- Nodes: a register's parent (ROOT_ID) is its pharmacy's node.
  execute procedure ensure_table('NODES', 'NODE_ID integer not null, constraint PK_NODES primary key (NODE_ID)');
  execute procedure ensure_column('NODES', 'NODE_NAME', 'varchar(100)');
  execute procedure ensure_column('NODES', 'ROOT_ID', 'integer');
  execute procedure ensure_table('POSES', 'POS_ID integer not null, constraint PK_POSES primary key (POS_ID)');

  -- Document and shortage-entry ids end in the creating node's number (3 digits below 1000, else 4).
  execute procedure ensure_table('DOCS', 'DOC_ID bigint not null, constraint PK_DOCS primary key (DOC_ID)');
  execute procedure ensure_column('DOCS', 'DOC_NODE', 'integer');
  execute procedure ensure_table('DEFICIT', 'DEFICIT_ID bigint not null, constraint PK_DEFICIT primary key (DEFICIT_ID)');
  execute procedure ensure_column('DEFICIT', 'NODE_ID', 'integer');
  execute procedure ensure_generator('DOC_GN');
  execute procedure ensure_generator('DEFICIT_GN');

  -- Program files by name with their four-number version; a name + ".sig" row holds the signed
  -- manifest of the file of that name.
  execute procedure ensure_table('UPD_EXE', 'EXE_NAME varchar(40) not null, constraint PK_UPD_EXE primary key (EXE_NAME)');
  execute procedure ensure_column('UPD_EXE', 'EXE_FILE', 'blob sub_type 0');
  execute procedure ensure_column('UPD_EXE', 'EXE_VERSION', 'varchar(30)');

  -- Schema scripts: NUM is the schema version the script produces; the text is UTF-8.
  execute procedure ensure_table('UPD_SCRIPT', 'NUM integer not null, constraint PK_UPD_SCRIPT primary key (NUM)');
  execute procedure ensure_column('UPD_SCRIPT', 'SCRIPT_TEXT', 'blob sub_type 0');

  -- The role every employee login works under.
  if (not exists(select 1 from rdb$roles where rdb$role_name = 'ADMROLE')) then
    execute statement 'create role ADMROLE';
end^
set term ;^
commit;

update ORGANIZATION set ISKKM = 0 where ISKKM is null;
update or insert into NODES (NODE_ID, NODE_NAME, ROOT_ID) values (101, 'Касса 1', 1) matching (NODE_ID);
update or insert into NODES (NODE_ID, NODE_NAME, ROOT_ID) values (201, 'Касса 1', 2) matching (NODE_ID);
update or insert into POSES (POS_ID) values (101) matching (POS_ID);
update or insert into POSES (POS_ID) values (201) matching (POS_ID);
commit;

grant select on POSES to public;
grant select on NODES to public;
grant select on DOCS to public;
grant select on DEFICIT to public;
grant select on UPD_EXE to public;
grant select on UPD_SCRIPT to public;
grant all on ORGANIZATION to ADMROLE;
grant all on DOCS to ADMROLE;
grant all on DEFICIT to ADMROLE;
grant usage on generator DOC_GN to ADMROLE;
grant usage on generator DEFICIT_GN to ADMROLE;
-- A new register's set-up moves DOC_GN and DEFICIT_GN in its own file as the cashier (the role).
grant alter any sequence to ADMROLE;
commit;
