-- Stock rows of departments for the report and choice window bases: goods (MED_ID) per
-- department (DEP_ID), one with no note and no price. A third head of a department so that
-- the persons of a post differ by department.
create table RC_STOCK (
  ID      integer not null,
  MED_ID  integer,
  DEP_ID  integer,
  NAME    varchar(60),
  QTTY    integer,
  PRICE   numeric(15, 2),
  NOTE    varchar(60),
  constraint PK_RC_STOCK primary key (ID)
);

insert into RC_STOCK (ID, MED_ID, DEP_ID, NAME, QTTY, PRICE, NOTE) values (1, 101, 11, 'Анальгин', 10, 25.50, 'витрина');
insert into RC_STOCK (ID, MED_ID, DEP_ID, NAME, QTTY, PRICE, NOTE) values (2, 102, 11, 'Бинт', 5, null, null);
insert into RC_STOCK (ID, MED_ID, DEP_ID, NAME, QTTY, PRICE, NOTE) values (3, 103, 12, 'Валидол', 7, 48.30, 'склад');

update or insert into POSTS (POST_ID, POST_NAME, FIO, DEP_ID) values (5, 'Заведующая', 'Петрова О.Н.', 11) matching (POST_ID);
commit;
