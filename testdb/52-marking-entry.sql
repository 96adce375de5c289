-- KelShowDataMatrix's scanner emulator sends a deleted sale receipt again: the receipts, their
-- goods lines and their marking codes (the rows are in 52a-marking-entry-data.sql). Other areas
-- may hold the same tables, so each table, and each column read here, is created only where it
-- is missing.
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
  execute procedure ensure_table('DOCS', 'DOC_ID bigint not null, constraint PK_DOCS primary key (DOC_ID)');
  execute procedure ensure_column('DOCS', 'DOCTYPE', 'integer');
  execute procedure ensure_column('DOCS', 'SUBTYPE', 'integer');
  execute procedure ensure_column('DOCS', 'DEP_ID', 'integer');
  execute procedure ensure_column('DOCS', 'STATUS', 'smallint default 0');

  -- QTTY counts parts of a pack (negative on a sale: the goods go out), DIVISOR parts make one.
  execute procedure ensure_table('DOCITEM', 'DOC_ID bigint not null, NUM integer not null, '
    || 'constraint PK_DOCITEM primary key (DOC_ID, NUM)');
  execute procedure ensure_column('DOCITEM', 'NUM', 'integer');
  execute procedure ensure_column('DOCITEM', 'IID', 'bigint');
  execute procedure ensure_column('DOCITEM', 'QTTY', 'integer');
  execute procedure ensure_column('DOCITEM', 'DIVISOR', 'integer default 1');

  execute procedure ensure_table('DOCITEM_TAGS', 'DOC_ID bigint not null, NUM integer not null, '
    || 'constraint PK_DOCITEM_TAGS primary key (DOC_ID, NUM)');
  execute procedure ensure_column('DOCITEM_TAGS', 'SGTIN', 'varchar(27)');
end^
set term ;^
commit;
