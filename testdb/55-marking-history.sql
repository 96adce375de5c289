-- KelShowDataMatrix's party movement history and scanned-code buffer (tables: 50-marking.sql):
-- the documents of parties, their lines and codes, and the pack quantities of codes (the rows
-- are in 55a-marking-history-data.sql). Other areas may hold the same tables, so each table, and
-- each column read here, is created only where it is missing.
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
  execute procedure ensure_column('DOCS', 'REF_ID', 'bigint');
  execute procedure ensure_column('DOCS', 'DOCDATE', 'date');
  execute procedure ensure_column('DOCS', 'CLOSEDATE', 'timestamp');
  execute procedure ensure_column('DOCS', 'CREATEDATE', 'timestamp');
  execute procedure ensure_column('DOCS', 'DOCTYPE', 'integer');
  execute procedure ensure_column('DOCS', 'STATUS', 'smallint default 0');
  execute procedure ensure_column('DOCS', 'DEP_ID', 'integer');

  execute procedure ensure_table('DOCTYPES', 'DOCTYPE integer not null, constraint PK_DOCTYPES primary key (DOCTYPE)');
  execute procedure ensure_column('DOCTYPES', 'TYPE_NAME', 'varchar(100)');

  -- QTTY counts parts of a pack.
  execute procedure ensure_table('DOCITEM', 'DOC_ID bigint not null, NUM integer not null, '
    || 'constraint PK_DOCITEM primary key (DOC_ID, NUM)');
  execute procedure ensure_column('DOCITEM', 'NUM', 'integer');
  execute procedure ensure_column('DOCITEM', 'IID', 'bigint');
  execute procedure ensure_column('DOCITEM', 'QTTY', 'integer');

  -- One code per document line.
  execute procedure ensure_table('DOCITEM_TAGS', 'DOC_ID bigint not null, NUM integer not null, '
    || 'constraint PK_DOCITEM_TAGS primary key (DOC_ID, NUM)');
  execute procedure ensure_column('DOCITEM_TAGS', 'SGTIN', 'varchar(27)');

  -- Packs a code stands for, and how many of them are still in stock.
  execute procedure ensure_column('TAG_STOCK', 'PACKQTTY', 'integer');
  execute procedure ensure_column('TAG_STOCK', 'PACK_STOCK', 'integer');
end^
set term ;^
commit;

-- The register copies a sold code's row through the view into its own file: every column the
-- codes table has in this database (the re-binding's and the packs' quantities where their
-- scripts ran).
set term ^;
execute block
as
  declare variable cols varchar(4000) = '';
  declare variable col varchar(63);
begin
  for select trim(rdb$field_name) from rdb$relation_fields
      where rdb$relation_name = 'TAG_STOCK' order by rdb$field_position into :col do
    cols = cols || iif(cols = '', '', ', ') || 'ts.' || col;
  execute statement 'create or alter view TAG_STOCK_V as select ' || cols || ' from TAG_STOCK ts';
end^
set term ;^
commit;
grant select on TAG_STOCK_V to public;
commit;
