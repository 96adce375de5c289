-- The table and dictionary copy engine's own tables: a computed column and a Boolean-domain
-- flag, a dictionary whose records name a parent of the same table, one that refers to it, a
-- dictionary with text keys and its detail rows, and a stock-like table for mirror deletion.
-- Each table is made only where it is missing, so the file stands alone.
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
  declare procedure ensure_constraint(cname varchar(63), tbl varchar(63), definition varchar(300))
  as
  begin
    if (not exists(select 1 from rdb$relation_constraints where rdb$constraint_name = :cname)) then
      execute statement 'alter table ' || tbl || ' add constraint ' || cname || ' ' || definition;
  end
begin
  execute procedure ensure_domain('POS_BOOLEAN', 'smallint default 0');

  execute procedure ensure_table('SE_CALC', 'ID integer not null, A integer, B integer, '
    || 'C computed by (coalesce(A, 0) + coalesce(B, 0)), FLAG POS_BOOLEAN, NAME varchar(60), '
    || 'PRICE numeric(15,2), TS timestamp, constraint PK_SE_CALC primary key (ID)');

  execute procedure ensure_table('SE_GROUP', 'GROUP_ID integer not null, ROOT_ID integer, NAME varchar(60), '
    || 'constraint PK_SE_GROUP primary key (GROUP_ID)');
  execute procedure ensure_constraint('FK_SE_GROUP_ROOT', 'SE_GROUP', 'foreign key (ROOT_ID) references SE_GROUP (GROUP_ID)');
  execute procedure ensure_table('SE_MEMBER', 'MEMBER_ID integer not null, GROUP_ID integer, NAME varchar(60), '
    || 'constraint PK_SE_MEMBER primary key (MEMBER_ID)');
  execute procedure ensure_constraint('FK_SE_MEMBER_GROUP', 'SE_MEMBER', 'foreign key (GROUP_ID) references SE_GROUP (GROUP_ID)');

  execute procedure ensure_table('SE_CODE', 'CODE varchar(20) not null, NAME varchar(60), '
    || 'constraint PK_SE_CODE primary key (CODE)');
  execute procedure ensure_table('SE_CODE_ITEM', 'CODE varchar(20) not null, NUM integer not null, VAL varchar(40), '
    || 'constraint PK_SE_CODE_ITEM primary key (CODE, NUM)');
  execute procedure ensure_constraint('FK_SE_CODE_ITEM_CODE', 'SE_CODE_ITEM', 'foreign key (CODE) references SE_CODE (CODE)');

  execute procedure ensure_table('SE_STOCK', 'DEP_ID integer not null, IID bigint not null, QTTY integer, '
    || 'constraint PK_SE_STOCK primary key (DEP_ID, IID)');
end^
set term ;^
commit;
