-- KelPos data layer: an editable table with every column kind the datasets read, a lookup
-- table, and an update procedure that records the inputs it got (UKIND and OLD_ values) and
-- returns values the database computes.
create domain DBTEST_BOOLEAN as smallint default 0 check (value in (0, 1));

create exception EX_DBTEST 'test';
create or alter exception EX_WARNING 'warning';

create generator G_DBTEST_GOODS;
create generator G_DBTEST_LOG;

create table DBTEST_KIND (
  KIND_ID   integer not null,
  KIND_NAME varchar(30),
  constraint PK_DBTEST_KIND primary key (KIND_ID)
);

create table DBTEST_GOODS (
  ID      integer not null,
  NAME    varchar(60) not null,
  CODE    char(10),
  PRICE   numeric(15,2),
  QTTY    integer,
  KIND_ID integer,
  FLAG    DBTEST_BOOLEAN,
  ACTIVE  boolean,
  BORN    date,
  CREATED timestamp,
  NOTE    blob sub_type text,
  TOTAL   computed by (PRICE * QTTY),
  constraint PK_DBTEST_GOODS primary key (ID),
  constraint UQ_DBTEST_GOODS_NAME unique (NAME)
);

-- What the update procedure was called with, one row per call.
create table DBTEST_UPD_LOG (
  LOG_ID    integer not null,
  UKIND     smallint,
  OLD_ID    integer,
  NAME      varchar(60),
  OLD_NAME  varchar(60),
  PRICE     numeric(15,2),
  OLD_PRICE numeric(15,2),
  QTTY      integer,
  FLAG      smallint,
  constraint PK_DBTEST_UPD_LOG primary key (LOG_ID)
);

set term ^ ;

-- Writes DBTEST_GOODS: UKIND 1 inserts (the new ID comes back), 0 updates, 2 deletes the row
-- OLD_ID names. TOTAL comes back computed. A name "FAIL" raises a user exception.
create procedure PR_DBTEST_GOODS (
  UKIND     smallint,
  NAME      varchar(60),
  CODE      char(10),
  PRICE     numeric(15,2),
  QTTY      integer,
  KIND_ID   integer,
  FLAG      smallint,
  OLD_ID    integer,
  OLD_NAME  varchar(60),
  OLD_PRICE numeric(15,2))
returns (
  ID    integer,
  TOTAL numeric(15,2))
as
begin
  insert into DBTEST_UPD_LOG (LOG_ID, UKIND, OLD_ID, NAME, OLD_NAME, PRICE, OLD_PRICE, QTTY, FLAG)
    values (gen_id(G_DBTEST_LOG, 1), :UKIND, :OLD_ID, :NAME, :OLD_NAME, :PRICE, :OLD_PRICE, :QTTY, :FLAG);
  if (NAME = 'FAIL') then
    exception EX_DBTEST 'Цена не может быть изменена!';
  if (UKIND = 1) then
  begin
    ID = gen_id(G_DBTEST_GOODS, 1);
    insert into DBTEST_GOODS (ID, NAME, CODE, PRICE, QTTY, KIND_ID, FLAG)
      values (:ID, :NAME, :CODE, :PRICE, :QTTY, :KIND_ID, :FLAG);
  end
  else if (UKIND = 0) then
  begin
    update DBTEST_GOODS set NAME = :NAME, CODE = :CODE, PRICE = :PRICE, QTTY = :QTTY,
      KIND_ID = :KIND_ID, FLAG = :FLAG
      where ID = :OLD_ID;
    ID = OLD_ID;
  end
  else if (UKIND = 2) then
  begin
    delete from DBTEST_GOODS where ID = :OLD_ID;
    ID = OLD_ID;
  end
  TOTAL = PRICE * QTTY;
end^

-- A procedure with a parameter no field of DBTEST_GOODS fills (PRICE2).
create procedure PR_DBTEST_BAD (
  UKIND     smallint,
  PRICE2    numeric(15,2),
  OLD_PRICE numeric(15,2),
  OLD_ID    integer)
as
begin
  update DBTEST_GOODS set PRICE = :PRICE2 where ID = :OLD_ID;
end^

-- A selectable procedure: the goods of one kind with their price doubled.
create procedure PR_DBTEST_PRICES (KIND_ID integer)
returns (ID integer, NAME varchar(60), PRICE2 numeric(15,2))
as
begin
  for select ID, NAME, PRICE * 2 from DBTEST_GOODS where KIND_ID = :KIND_ID order by ID
    into :ID, :NAME, :PRICE2
  do
    suspend;
end^

set term ; ^

insert into DBTEST_KIND (KIND_ID, KIND_NAME) values (1, 'Таблетки');
insert into DBTEST_KIND (KIND_ID, KIND_NAME) values (2, 'Капли');
insert into DBTEST_KIND (KIND_ID, KIND_NAME) values (3, 'Мази');

insert into DBTEST_GOODS (ID, NAME, CODE, PRICE, QTTY, KIND_ID, FLAG, ACTIVE, BORN, CREATED, NOTE)
  values (1, 'Анальгин', 'A1', 12.50, 3, 1, 1, true, '2024-03-05', '2024-03-05 09:07:05', 'Обезболивающее');
insert into DBTEST_GOODS (ID, NAME, CODE, PRICE, QTTY, KIND_ID, FLAG, ACTIVE, BORN, CREATED, NOTE)
  values (2, 'Аспирин', 'B22', 1234.56, 1, 1, 0, false, '2023-12-31', '2024-01-01 00:00:00', null);
insert into DBTEST_GOODS (ID, NAME, CODE, PRICE, QTTY, KIND_ID, FLAG, ACTIVE, BORN, CREATED, NOTE)
  values (3, 'Називин', 'C333', 99.90, 10, 2, 0, null, null, null, null);
insert into DBTEST_GOODS (ID, NAME, CODE, PRICE, QTTY, KIND_ID, FLAG, ACTIVE, BORN, CREATED, NOTE)
  values (4, 'Бепантен', null, null, null, 3, 1, true, null, null, null);
insert into DBTEST_GOODS (ID, NAME, CODE, PRICE, QTTY, KIND_ID, FLAG, ACTIVE, BORN, CREATED, NOTE)
  values (5, 'аскорбинка', 'D4', 5.00, 100, 9, 0, false, null, null, null);

set generator G_DBTEST_GOODS to 100;

commit;
