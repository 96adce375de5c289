-- KelShowDataMatrix: departments of the nodes, stock parties and the marking codes of their
-- SIDs (the rows are in 51-marking-data.sql). Other areas may hold the same tables, so each
-- table, and each column read here, is created only where it is missing.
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
  execute procedure ensure_table('DEPARTMENT', 'DEP_ID integer not null, constraint PK_DEPARTMENT primary key (DEP_ID)');
  execute procedure ensure_column('DEPARTMENT', 'NODE_ID', 'integer');
  execute procedure ensure_column('DEPARTMENT', 'DEP_NAME', 'varchar(100)');

  -- The department of each register number.
  execute procedure ensure_table('KM_DEPS', 'POS_ID integer not null, DEP_ID integer not null, '
    || 'constraint PK_KM_DEPS primary key (POS_ID, DEP_ID)');

  execute procedure ensure_table('MEDICINE', 'MED_ID integer not null, constraint PK_MEDICINE primary key (MED_ID)');
  execute procedure ensure_column('MEDICINE', 'MED_NAME', 'varchar(250)');

  execute procedure ensure_table('PARTNERS', 'PARTNER_ID integer not null, constraint PK_PARTNERS primary key (PARTNER_ID)');
  execute procedure ensure_column('PARTNERS', 'PARTNER_NAME', 'varchar(250)');

  execute procedure ensure_table('PARTIES', 'PART_ID integer not null, constraint PK_PARTIES primary key (PART_ID)');
  execute procedure ensure_column('PARTIES', 'PARTNER_ID', 'integer');
  execute procedure ensure_column('PARTIES', 'INVOICE_NUM', 'varchar(30)');
  execute procedure ensure_column('PARTIES', 'INVOICE_DATE', 'date');

  -- A stock party: IID is its internal barcode, SID the IID of the primary party it comes from
  -- (BIGINT, as every area declares IID).
  execute procedure ensure_table('ITEMS', 'IID bigint not null, constraint PK_ITEMS primary key (IID)');
  execute procedure ensure_column('ITEMS', 'SID', 'bigint');
  execute procedure ensure_column('ITEMS', 'PART_ID', 'integer');
  execute procedure ensure_column('ITEMS', 'MED_ID', 'integer');
  execute procedure ensure_column('ITEMS', 'RPRICE', 'numeric(15,2)');
  execute procedure ensure_column('ITEMS', 'DIVISOR', 'integer');
  execute procedure ensure_column('ITEMS', 'SERIA', 'varchar(50)');
  execute procedure ensure_column('ITEMS', 'BAD', 'smallint');
  execute procedure ensure_column('ITEMS', 'HAS_TAGS', 'smallint');

  -- Quantities count parts of a pack; ITEMS.DIVISOR parts make one pack.
  execute procedure ensure_table('STOCK', 'DEP_ID integer not null, IID bigint not null, '
    || 'constraint PK_STOCK primary key (DEP_ID, IID)');
  execute procedure ensure_column('STOCK', 'MED_ID', 'integer');
  execute procedure ensure_column('STOCK', 'QTTY', 'integer');

  -- Marking codes by node. STATE: N O A R P F T. FULL_TAG may carry "[GS]" separators.
  execute procedure ensure_table('TAG_STOCK', 'NODE_ID integer not null, SGTIN varchar(27) not null, '
    || 'constraint PK_TAG_STOCK primary key (NODE_ID, SGTIN)');
  execute procedure ensure_column('TAG_STOCK', 'SID', 'bigint');
  execute procedure ensure_column('TAG_STOCK', 'STATE', 'char(1)');
  execute procedure ensure_column('TAG_STOCK', 'ERR_TEXT', 'varchar(250)');
  execute procedure ensure_column('TAG_STOCK', 'BAD_STATE', 'varchar(50)');
  execute procedure ensure_column('TAG_STOCK', 'FULL_TAG', 'varchar(200)');
end^
set term ;^
commit;
