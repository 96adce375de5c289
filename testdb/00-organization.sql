-- The database's own row: its node, the previous node and the schema version.
create table ORGANIZATION (
  PRED_ID  integer not null,
  NODE_ID  integer not null,
  SYSVERNO integer not null,
  constraint PK_ORGANIZATION primary key (NODE_ID)
);

-- A one-row table for constant selects.
create table DUAL (
  ID integer not null,
  constraint PK_DUAL primary key (ID)
);

insert into ORGANIZATION (PRED_ID, NODE_ID, SYSVERNO) values (0, 1, 1700);
insert into DUAL (ID) values (1);
commit;
