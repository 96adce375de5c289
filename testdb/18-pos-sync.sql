-- KelPos synchronisation from the server: the configured tables (KM_SYNCTABLES), the dictionaries
-- copied to registers (DICS) with their change log (DICLOG) and change numbers (LVERNO_GN), the
-- register's mark (EXS_REQUEST), the departments and stock of the registers, and the dictionary
-- tables the copies write; the employees' dictionary logs its own changes. The same schema
-- serves the server and a register's own file (whose copies log there too; the server's log row,
-- copied after them, is what stays). Other areas may hold some of these tables, so each table and
-- column is made only where it is missing.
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

  -- Tables copied whole (or through their SELECTSQL) to every register, in NUM order; those with
  -- AFTER_DICS after the dictionaries.
  execute procedure ensure_table('KM_SYNCTABLES', 'NUM smallint not null, constraint PK_KM_SYNCTABLES primary key (NUM)');
  execute procedure ensure_column('KM_SYNCTABLES', 'TABLE_NAME', 'varchar(40)');
  execute procedure ensure_column('KM_SYNCTABLES', 'KEYFIELDS', 'varchar(60)');
  execute procedure ensure_column('KM_SYNCTABLES', 'DELAFTER', 'POS_BOOLEAN');
  execute procedure ensure_column('KM_SYNCTABLES', 'SELECTSQL', 'varchar(1000)');
  execute procedure ensure_column('KM_SYNCTABLES', 'EXCLFIELDS', 'varchar(255)');
  execute procedure ensure_column('KM_SYNCTABLES', 'AFTER_DICS', 'POS_BOOLEAN');

  -- Reference dictionaries; POS_SYNC 1 ones reach the registers, in REF_LEVEL order.
  execute procedure ensure_table('DICS', 'DIC_ID integer not null, constraint PK_DICS primary key (DIC_ID)');
  execute procedure ensure_column('DICS', 'DIC_NAME', 'varchar(60)');
  execute procedure ensure_column('DICS', 'TABLE_NAME', 'varchar(60)');
  execute procedure ensure_column('DICS', 'KEY_FIELD', 'varchar(40)');
  execute procedure ensure_column('DICS', 'REF_LEVEL', 'integer default 0');
  execute procedure ensure_column('DICS', 'NOLOG', 'POS_BOOLEAN');
  execute procedure ensure_column('DICS', 'POS_SYNC', 'smallint default 0');

  -- One log row per dictionary record (GID its key): LVERNO is the number of its last change.
  execute procedure ensure_table('DICLOG', 'DIC_ID integer not null, GID bigint not null, '
    || 'constraint PK_DICLOG primary key (DIC_ID, GID)');
  execute procedure ensure_column('DICLOG', 'NODE_ID', 'integer');
  execute procedure ensure_column('DICLOG', 'OWNER_NODE', 'integer');
  execute procedure ensure_column('DICLOG', 'FROM_NODE', 'integer');
  execute procedure ensure_column('DICLOG', 'CREATEDATE', 'timestamp');
  execute procedure ensure_column('DICLOG', 'VERNO', 'integer');
  execute procedure ensure_column('DICLOG', 'LVERNO', 'bigint');
  execute procedure ensure_column('DICLOG', 'DELETEDATE', 'timestamp');
  execute procedure ensure_column('DICLOG', 'NEW_GID', 'bigint');
  execute procedure ensure_column('DICLOG', 'FINISHED', 'POS_BOOLEAN');
  execute procedure ensure_generator('LVERNO_GN');

  -- Discount cards carry their own change number.
  execute procedure ensure_table('DIS_CARD', 'CARD_ID bigint not null, constraint PK_DIS_CARD primary key (CARD_ID)');
  execute procedure ensure_column('DIS_CARD', 'CARD_NUM', 'varchar(40)');
  execute procedure ensure_column('DIS_CARD', 'LVERNO', 'bigint');

  -- A register's own file: the change number and server time its last synchronisation reached.
  execute procedure ensure_table('EXS_REQUEST', 'NODE_ID integer not null, constraint PK_EXS_REQUEST primary key (NODE_ID)');
  execute procedure ensure_column('EXS_REQUEST', 'LAST_LVERNO', 'bigint');
  execute procedure ensure_column('EXS_REQUEST', 'LAST_LVERNO_TIME', 'timestamp');

  -- The departments a register sells from, and their stock (quantities in parts of a pack).
  execute procedure ensure_table('DEPARTMENT', 'DEP_ID integer not null, constraint PK_DEPARTMENT primary key (DEP_ID)');
  execute procedure ensure_column('DEPARTMENT', 'DEP_NAME', 'varchar(100)');
  execute procedure ensure_column('DEPARTMENT', 'NODE_ID', 'integer');
  execute procedure ensure_table('KM_DEPS', 'POS_ID integer not null, DEP_ID integer not null, '
    || 'constraint PK_KM_DEPS primary key (POS_ID, DEP_ID)');
  execute procedure ensure_table('STOCK', 'DEP_ID integer not null, IID bigint not null, '
    || 'constraint PK_STOCK primary key (DEP_ID, IID)');
  execute procedure ensure_column('STOCK', 'MED_ID', 'integer');
  execute procedure ensure_column('STOCK', 'QTTY', 'integer');

  -- Dictionary tables. Goods (3) with their properties, goods groups (18, a tree by ROOT_ID),
  -- parties (19) and stock items (20), users (10) with their tasks and departments, discount
  -- cards (24), partners by kind: suppliers (9) and pharmacies (12) are kept in tables of
  -- their own with the common PARTNERS row as a detail, other partners (11) in PARTNERS
  -- alone, banks (15) only in their own table; contracts (30) refer to a partner.
  execute procedure ensure_table('MEDICINE', 'MED_ID integer not null, constraint PK_MEDICINE primary key (MED_ID)');
  execute procedure ensure_column('MEDICINE', 'MED_NAME', 'varchar(250)');
  execute procedure ensure_column('MEDICINE', 'TK_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'PRICE', 'numeric(15,2)');
  execute procedure ensure_column('MEDICINE', 'REG_DATE', 'date');
  execute procedure ensure_column('MEDICINE', 'IS_VITAL', 'POS_BOOLEAN');
  execute procedure ensure_table('MEDPROPS', 'MED_ID integer not null, PROP_ID integer not null, '
    || 'constraint PK_MEDPROPS primary key (MED_ID, PROP_ID)');
  execute procedure ensure_column('MEDPROPS', 'VAL_STR', 'varchar(50)');
  execute procedure ensure_table('TRADEKIND', 'TK_ID integer not null, constraint PK_TRADEKIND primary key (TK_ID)');
  execute procedure ensure_column('TRADEKIND', 'ROOT_ID', 'integer');
  execute procedure ensure_column('TRADEKIND', 'TK_NAME', 'varchar(200)');
  execute procedure ensure_table('PARTIES', 'PART_ID integer not null, constraint PK_PARTIES primary key (PART_ID)');
  execute procedure ensure_column('PARTIES', 'PARTNER_ID', 'integer');
  execute procedure ensure_table('ITEMS', 'IID bigint not null, constraint PK_ITEMS primary key (IID)');
  execute procedure ensure_column('ITEMS', 'MED_ID', 'integer');
  execute procedure ensure_column('ITEMS', 'PART_ID', 'integer');
  execute procedure ensure_table('PARTNERS', 'PARTNER_ID integer not null, constraint PK_PARTNERS primary key (PARTNER_ID)');
  execute procedure ensure_column('PARTNERS', 'PARTNER_NAME', 'varchar(250)');
  execute procedure ensure_column('PARTNERS', 'PARTNERTYPE', 'smallint');
  execute procedure ensure_table('SUPPLIERS', 'PARTNER_ID integer not null, constraint PK_SUPPLIERS primary key (PARTNER_ID)');
  execute procedure ensure_column('SUPPLIERS', 'LICENSE_NUM', 'varchar(40)');
  execute procedure ensure_table('PHARMACIES', 'PARTNER_ID integer not null, constraint PK_PHARMACIES primary key (PARTNER_ID)');
  execute procedure ensure_column('PHARMACIES', 'ADDRESS', 'varchar(250)');
  execute procedure ensure_table('BANKS', 'PARTNER_ID integer not null, constraint PK_BANKS primary key (PARTNER_ID)');
  execute procedure ensure_column('BANKS', 'BIC', 'varchar(9)');
  execute procedure ensure_table('CONTRACTS', 'CONTRACT_ID integer not null, constraint PK_CONTRACTS primary key (CONTRACT_ID)');
  execute procedure ensure_column('CONTRACTS', 'PARTNER_ID', 'integer');
  execute procedure ensure_column('CONTRACTS', 'CONTRACT_NUM', 'varchar(30)');
  execute procedure ensure_table('USERS', 'USER_ID integer not null, constraint PK_USERS primary key (USER_ID)');
  execute procedure ensure_column('USERS', 'USER_NAME', 'varchar(40)');
  execute procedure ensure_table('USERTASKS', 'USER_ID integer not null, TASK_ID integer not null, '
    || 'constraint PK_USERTASKS primary key (USER_ID, TASK_ID)');
  execute procedure ensure_table('USERDEPS', 'USER_ID integer not null, DEP_ID integer not null, '
    || 'constraint PK_USERDEPS primary key (USER_ID, DEP_ID)');

  if (not exists(select 1 from rdb$relation_constraints where rdb$constraint_name = 'FK_CONTRACTS_PARTNER')) then
    execute statement 'alter table CONTRACTS add constraint FK_CONTRACTS_PARTNER '
      || 'foreign key (PARTNER_ID) references PARTNERS (PARTNER_ID)';

  if (not exists(select 1 from rdb$roles where rdb$role_name = 'ADMROLE')) then
    execute statement 'create role ADMROLE';
end^
set term ;^
commit;
set term ^;

-- A change takes the next number unless it brings one (a copy from the server keeps the
-- server's); a test that changes a row again sets LVERNO to null.
create or alter trigger DICLOG_LVERNO for DICLOG active before insert or update position 0
as
begin
  if (new.LVERNO is null) then
    new.LVERNO = gen_id(LVERNO_GN, 1);
end^
create or alter trigger DIS_CARD_LVERNO for DIS_CARD active before insert or update position 0
as
begin
  if (new.LVERNO is null) then
    new.LVERNO = gen_id(LVERNO_GN, 1);
end^

-- A changed record of a logged dictionary: its log row takes the next change number (made, with
-- this database's node, the first time), so the next synchronisation of every register copies it.
create or alter procedure TESTDB_DICLOG_CHANGED (DIC_ID integer, GID bigint)
as
begin
  update DICLOG set LVERNO = null, VERNO = coalesce(VERNO, 0) + 1 where DIC_ID = :DIC_ID and GID = :GID;
  if (row_count = 0) then
    insert into DICLOG (DIC_ID, GID, NODE_ID, CREATEDATE, VERNO)
      values (:DIC_ID, :GID, (select first 1 o.NODE_ID from ORGANIZATION o), current_timestamp, 1);
end^

-- The employees' dictionary (10) is logged as the pharmacy's database logs it: an employee added
-- or changed (locked, unlocked, a new password), and a change of his tasks or departments, which
-- the registers copy with him.
create or alter trigger TESTDB_USERS_DICLOG for USERS active after insert or update position 10
as
begin
  execute procedure TESTDB_DICLOG_CHANGED(10, new.USER_ID);
end^
create or alter trigger TESTDB_USERTASKS_DICLOG for USERTASKS active after insert or update or delete position 10
as
begin
  execute procedure TESTDB_DICLOG_CHANGED(10, iif(deleting, old.USER_ID, new.USER_ID));
end^
create or alter trigger TESTDB_USERDEPS_DICLOG for USERDEPS active after insert or update or delete position 10
as
begin
  execute procedure TESTDB_DICLOG_CHANGED(10, iif(deleting, old.USER_ID, new.USER_ID));
end^
set term ;^
commit;

update or insert into DICS (DIC_ID, DIC_NAME, TABLE_NAME, KEY_FIELD, REF_LEVEL, NOLOG, POS_SYNC)
  values (3, 'Товары', 'MEDICINE', 'MED_ID', 2, 0, 1) matching (DIC_ID);
update or insert into DICS (DIC_ID, DIC_NAME, TABLE_NAME, KEY_FIELD, REF_LEVEL, NOLOG, POS_SYNC)
  values (9, 'Поставщики', 'SUPPLIERS', 'PARTNER_ID', 1, 0, 1) matching (DIC_ID);
update or insert into DICS (DIC_ID, DIC_NAME, TABLE_NAME, KEY_FIELD, REF_LEVEL, NOLOG, POS_SYNC)
  values (10, 'Пользователи', 'USERS', 'USER_ID', 1, 0, 1) matching (DIC_ID);
update or insert into DICS (DIC_ID, DIC_NAME, TABLE_NAME, KEY_FIELD, REF_LEVEL, NOLOG, POS_SYNC)
  values (11, 'Контрагенты', 'PARTNERS', 'PARTNER_ID', 1, 0, 1) matching (DIC_ID);
update or insert into DICS (DIC_ID, DIC_NAME, TABLE_NAME, KEY_FIELD, REF_LEVEL, NOLOG, POS_SYNC)
  values (12, 'Аптеки', 'PHARMACIES', 'PARTNER_ID', 1, 0, 1) matching (DIC_ID);
update or insert into DICS (DIC_ID, DIC_NAME, TABLE_NAME, KEY_FIELD, REF_LEVEL, NOLOG, POS_SYNC)
  values (15, 'Банки', 'BANKS', 'PARTNER_ID', 1, 0, 1) matching (DIC_ID);
update or insert into DICS (DIC_ID, DIC_NAME, TABLE_NAME, KEY_FIELD, REF_LEVEL, NOLOG, POS_SYNC)
  values (18, 'Товарные группы', 'TRADEKIND', 'TK_ID', 0, 0, 1) matching (DIC_ID);
update or insert into DICS (DIC_ID, DIC_NAME, TABLE_NAME, KEY_FIELD, REF_LEVEL, NOLOG, POS_SYNC)
  values (19, 'Партии', 'PARTIES', 'PART_ID', 3, 0, 1) matching (DIC_ID);
update or insert into DICS (DIC_ID, DIC_NAME, TABLE_NAME, KEY_FIELD, REF_LEVEL, NOLOG, POS_SYNC)
  values (20, 'Товарные позиции', 'ITEMS', 'IID', 4, 0, 1) matching (DIC_ID);
update or insert into DICS (DIC_ID, DIC_NAME, TABLE_NAME, KEY_FIELD, REF_LEVEL, NOLOG, POS_SYNC)
  values (21, 'Рецепты', 'RECIPE', 'RECIPE_ID', 2, 0, 1) matching (DIC_ID);
update or insert into DICS (DIC_ID, DIC_NAME, TABLE_NAME, KEY_FIELD, REF_LEVEL, NOLOG, POS_SYNC)
  values (24, 'Дисконтные карты', 'DIS_CARD', 'CARD_ID', 2, 1, 1) matching (DIC_ID);
update or insert into DICS (DIC_ID, DIC_NAME, TABLE_NAME, KEY_FIELD, REF_LEVEL, NOLOG, POS_SYNC)
  values (30, 'Договоры', 'CONTRACTS', 'CONTRACT_ID', 3, 0, 1) matching (DIC_ID);
-- Kept on the server only.
update or insert into DICS (DIC_ID, DIC_NAME, TABLE_NAME, KEY_FIELD, REF_LEVEL, NOLOG, POS_SYNC)
  values (40, 'Цены поставщиков', 'PLIST', 'PLIST_ID', 1, 1, 0) matching (DIC_ID);
commit;

grant select on KM_SYNCTABLES to public;
grant select on DICS to public;
grant select on DICLOG to public;
grant select on DIS_CARD to public;
grant select on KM_DEPS to public;
grant select on STOCK to public;
grant usage on generator LVERNO_GN to public;
grant all on DICLOG to procedure TESTDB_DICLOG_CHANGED;
grant select on ORGANIZATION to procedure TESTDB_DICLOG_CHANGED;
grant execute on procedure TESTDB_DICLOG_CHANGED to trigger TESTDB_USERS_DICLOG;
grant execute on procedure TESTDB_DICLOG_CHANGED to trigger TESTDB_USERTASKS_DICLOG;
grant execute on procedure TESTDB_DICLOG_CHANGED to trigger TESTDB_USERDEPS_DICLOG;
-- An employee works under ADMROLE on both sides: the register reads these on the server and
-- writes them into its own file.
grant all on EXS_REQUEST to ADMROLE;
grant all on DICLOG to ADMROLE;
grant all on STOCK to ADMROLE;
grant all on KM_SYNCTABLES to ADMROLE;
grant all on DICS to ADMROLE;
grant all on DIS_CARD to ADMROLE;
grant all on KM_DEPS to ADMROLE;
grant all on DEPARTMENT to ADMROLE;
grant all on MEDICINE to ADMROLE;
grant all on MEDPROPS to ADMROLE;
grant all on TRADEKIND to ADMROLE;
grant all on PARTIES to ADMROLE;
grant all on ITEMS to ADMROLE;
grant all on PARTNERS to ADMROLE;
grant all on SUPPLIERS to ADMROLE;
grant all on PHARMACIES to ADMROLE;
grant all on BANKS to ADMROLE;
grant all on CONTRACTS to ADMROLE;
grant all on USERS to ADMROLE;
grant all on USERTASKS to ADMROLE;
grant all on USERDEPS to ADMROLE;
commit;
