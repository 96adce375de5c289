-- The tables the shortage report (ruzirizir) reads: node, goods kinds and categories, goods
-- with their analogue groups and properties, price lists, departments with their assortment
-- plans, parties, stock and stock documents. Other areas may already hold some of these
-- tables: each table, column and index is made only when it is missing.
-- Data comes from the tests and from the demo pharmacy generator.

set term ^ ;

create procedure TESTDB_SHORTAGE_TABLE (NAME varchar(63), DDL varchar(4000))
as
begin
  if (not exists(select 1 from RDB$RELATIONS where RDB$RELATION_NAME = :NAME)) then
    execute statement :DDL;
end^

create procedure TESTDB_SHORTAGE_COLUMN (TBL varchar(63), COL varchar(63), DEF varchar(200))
as
begin
  if (not exists(select 1 from RDB$RELATION_FIELDS
                 where RDB$RELATION_NAME = :TBL and RDB$FIELD_NAME = :COL)) then
    execute statement 'alter table ' || :TBL || ' add ' || :COL || ' ' || :DEF;
end^

create procedure TESTDB_SHORTAGE_INDEX (NAME varchar(63), DDL varchar(1000))
as
begin
  if (not exists(select 1 from RDB$INDICES where RDB$INDEX_NAME = :NAME)) then
    execute statement :DDL;
end^

set term ; ^
commit;

-- The office of the database's own node.
execute procedure TESTDB_SHORTAGE_COLUMN ('ORGANIZATION', 'OFFICE_ID', 'integer');

execute procedure TESTDB_SHORTAGE_TABLE ('NODES',
  'create table NODES (
     NODE_ID   integer not null,
     NODE_NAME varchar(100),
     constraint PK_NODES primary key (NODE_ID))');

-- Goods kinds (locked kinds are not offered) and the consumer-category tree.
execute procedure TESTDB_SHORTAGE_TABLE ('MEDKIND',
  'create table MEDKIND (
     KIND_ID   integer not null,
     KIND_NAME varchar(100),
     LOCKED    smallint default 0 not null,
     constraint PK_MEDKIND primary key (KIND_ID))');

execute procedure TESTDB_SHORTAGE_TABLE ('TRADEKIND',
  'create table TRADEKIND (
     TK_ID   integer not null,
     ROOT_ID integer,
     ISROOT  smallint default 0,
     TK_NAME varchar(200),
     constraint PK_TRADEKIND primary key (TK_ID))');

-- Goods. ANALOG_ID names the analogue group, itself a row of MEDICINE.
execute procedure TESTDB_SHORTAGE_TABLE ('MEDICINE',
  'create table MEDICINE (
     MED_ID    integer not null,
     MED_NAME  varchar(250),
     ANALOG_ID integer,
     KIND_ID   integer,
     TK_ID     integer,
     TKR_ID    integer,
     constraint PK_MEDICINE primary key (MED_ID))');
execute procedure TESTDB_SHORTAGE_COLUMN ('MEDICINE', 'ANALOG_ID', 'integer');
execute procedure TESTDB_SHORTAGE_COLUMN ('MEDICINE', 'KIND_ID', 'integer');
execute procedure TESTDB_SHORTAGE_COLUMN ('MEDICINE', 'TK_ID', 'integer');
execute procedure TESTDB_SHORTAGE_COLUMN ('MEDICINE', 'TKR_ID', 'integer');

-- Goods properties: the property, its values, and the value of a good.
execute procedure TESTDB_SHORTAGE_TABLE ('PROPS',
  'create table PROPS (
     PROP_ID   integer not null,
     PROP_NAME varchar(100),
     constraint PK_PROPS primary key (PROP_ID))');

execute procedure TESTDB_SHORTAGE_TABLE ('PROPVALS',
  'create table PROPVALS (
     PROP_ID integer not null,
     VAL_STR varchar(200) not null,
     constraint PK_PROPVALS primary key (PROP_ID, VAL_STR))');

execute procedure TESTDB_SHORTAGE_TABLE ('MEDPROPS',
  'create table MEDPROPS (
     MED_ID  integer not null,
     PROP_ID integer not null,
     VAL_STR varchar(200),
     constraint PK_MEDPROPS primary key (MED_ID, PROP_ID))');

-- Supplier price lists (PL_KIND 1) and their lines.
execute procedure TESTDB_SHORTAGE_TABLE ('PLIST',
  'create table PLIST (
     PLID     integer not null,
     PL_KIND  smallint,
     ISACTIVE smallint,
     constraint PK_PLIST primary key (PLID))');

execute procedure TESTDB_SHORTAGE_TABLE ('PLITEM',
  'create table PLITEM (
     PLITEM_ID integer not null,
     PLID      integer not null,
     MED_ID    integer,
     constraint PK_PLITEM primary key (PLITEM_ID))');

-- Departments (pharmacies), assortment plans, the departments a plan counts, its lines.
execute procedure TESTDB_SHORTAGE_TABLE ('DEPARTMENT',
  'create table DEPARTMENT (
     DEP_ID   integer not null,
     DEP_NAME varchar(100),
     FINISHED smallint default 0 not null,
     constraint PK_DEPARTMENT primary key (DEP_ID))');
execute procedure TESTDB_SHORTAGE_COLUMN ('DEPARTMENT', 'FINISHED', 'smallint default 0 not null');

execute procedure TESTDB_SHORTAGE_TABLE ('DEPGROUP',
  'create table DEPGROUP (
     DGROUP_ID   integer not null,
     DGROUP_NAME varchar(100),
     DEP_ID      integer not null,
     constraint PK_DEPGROUP primary key (DGROUP_ID))');

execute procedure TESTDB_SHORTAGE_TABLE ('GROUPDEPS',
  'create table GROUPDEPS (
     DGROUP_ID integer not null,
     DEP_ID    integer not null,
     constraint PK_GROUPDEPS primary key (DGROUP_ID, DEP_ID))');

execute procedure TESTDB_SHORTAGE_TABLE ('ASSORT',
  'create table ASSORT (
     DGROUP_ID integer not null,
     MED_ID    integer not null,
     STATUS    varchar(1),
     QMIN      integer,
     QMAX      integer,
     constraint PK_ASSORT primary key (DGROUP_ID, MED_ID))');

-- Parties (a good with its pack divisor) and the stock of each party per department.
execute procedure TESTDB_SHORTAGE_TABLE ('ITEMS',
  'create table ITEMS (
     IID     bigint not null,
     MED_ID  integer not null,
     DIVISOR integer default 1 not null,
     constraint PK_ITEMS primary key (IID))');
execute procedure TESTDB_SHORTAGE_COLUMN ('ITEMS', 'MED_ID', 'integer');
execute procedure TESTDB_SHORTAGE_COLUMN ('ITEMS', 'DIVISOR', 'integer default 1 not null');

execute procedure TESTDB_SHORTAGE_TABLE ('STOCK',
  'create table STOCK (
     DEP_ID integer not null,
     IID    bigint not null,
     MED_ID integer not null,
     QTTY   integer default 0 not null,
     constraint PK_STOCK primary key (DEP_ID, IID))');

-- Stock documents: STATUS 3 is deleted; STOCKDATE moves the stock, CLOSEDATE closes the
-- document; quantities are in 1/DIVISOR packs, negative for goods going out.
execute procedure TESTDB_SHORTAGE_TABLE ('DOCTYPES',
  'create table DOCTYPES (
     DOCTYPE   integer not null,
     TYPE_NAME varchar(100),
     constraint PK_DOCTYPES primary key (DOCTYPE))');

execute procedure TESTDB_SHORTAGE_TABLE ('DOCS',
  'create table DOCS (
     DOC_ID    bigint not null,
     DOCTYPE   integer not null,
     STATUS    smallint default 0 not null,
     DEP_ID    integer not null,
     STOCKDATE timestamp,
     CLOSEDATE timestamp,
     constraint PK_DOCS primary key (DOC_ID))');
execute procedure TESTDB_SHORTAGE_COLUMN ('DOCS', 'DOCTYPE', 'integer');
execute procedure TESTDB_SHORTAGE_COLUMN ('DOCS', 'STATUS', 'smallint default 0');
execute procedure TESTDB_SHORTAGE_COLUMN ('DOCS', 'DEP_ID', 'integer');
execute procedure TESTDB_SHORTAGE_COLUMN ('DOCS', 'STOCKDATE', 'timestamp');
execute procedure TESTDB_SHORTAGE_COLUMN ('DOCS', 'CLOSEDATE', 'timestamp');

execute procedure TESTDB_SHORTAGE_TABLE ('DOCITEM',
  'create table DOCITEM (
     DOCITEM_ID integer not null,
     DOC_ID     bigint not null,
     IID        bigint not null,
     QTTY       integer not null,
     DIVISOR    integer default 1 not null,
     RATESUM    numeric(15,2) default 0,
     constraint PK_DOCITEM primary key (DOCITEM_ID))');
execute procedure TESTDB_SHORTAGE_COLUMN ('DOCITEM', 'DOCITEM_ID', 'integer');
execute procedure TESTDB_SHORTAGE_COLUMN ('DOCITEM', 'IID', 'bigint');
execute procedure TESTDB_SHORTAGE_COLUMN ('DOCITEM', 'QTTY', 'integer');
execute procedure TESTDB_SHORTAGE_COLUMN ('DOCITEM', 'DIVISOR', 'integer default 1');
execute procedure TESTDB_SHORTAGE_COLUMN ('DOCITEM', 'RATESUM', 'numeric(15,2) default 0');

commit;

update ORGANIZATION set OFFICE_ID = 1 where OFFICE_ID is null;

execute procedure TESTDB_SHORTAGE_INDEX ('IX_SHORTAGE_DOCS_STOCKDATE',
  'create index IX_SHORTAGE_DOCS_STOCKDATE on DOCS (DEP_ID, STOCKDATE)');
execute procedure TESTDB_SHORTAGE_INDEX ('IX_SHORTAGE_DOCS_CLOSEDATE',
  'create index IX_SHORTAGE_DOCS_CLOSEDATE on DOCS (DEP_ID, CLOSEDATE)');
execute procedure TESTDB_SHORTAGE_INDEX ('IX_SHORTAGE_DOCITEM_DOC',
  'create index IX_SHORTAGE_DOCITEM_DOC on DOCITEM (DOC_ID)');
execute procedure TESTDB_SHORTAGE_INDEX ('IX_SHORTAGE_ITEMS_MED',
  'create index IX_SHORTAGE_ITEMS_MED on ITEMS (MED_ID)');
execute procedure TESTDB_SHORTAGE_INDEX ('IX_SHORTAGE_MEDICINE_ANALOG',
  'create index IX_SHORTAGE_MEDICINE_ANALOG on MEDICINE (ANALOG_ID)');
execute procedure TESTDB_SHORTAGE_INDEX ('IX_SHORTAGE_PLITEM_PLID',
  'create index IX_SHORTAGE_PLITEM_PLID on PLITEM (PLID, MED_ID)');
commit;

drop procedure TESTDB_SHORTAGE_TABLE;
drop procedure TESTDB_SHORTAGE_COLUMN;
drop procedure TESTDB_SHORTAGE_INDEX;
commit;
