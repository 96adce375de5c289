-- The grids' filter language and sort order: a goods list with a number, integer, money,
-- flag, date and text column (WIN1251 with PXW_CYRL, so UPPER and ordering follow Russian
-- rules), a lookup by an integer key (producers) and one by a text key (codes). Names hold the
-- characters a filter must pass through unchanged: apostrophes, double quotes, "%", "_", "\".
create domain FLT_BOOLEAN as smallint default 0 check (value in (0, 1));

create table FLT_PRODUCER (
  PRODUCER_ID   integer not null,
  PRODUCER_NAME varchar(60) character set WIN1251 collate PXW_CYRL,
  constraint PK_FLT_PRODUCER primary key (PRODUCER_ID)
);

create table FLT_CODE (
  CODE      varchar(10) character set WIN1251 not null,
  CODE_NAME varchar(60) character set WIN1251 collate PXW_CYRL,
  constraint PK_FLT_CODE primary key (CODE)
);

create table FLT_GOODS (
  MED_ID      integer not null,
  MED_NAME    varchar(100) character set WIN1251 collate PXW_CYRL,
  PRICE       numeric(15,2),
  QTTY        integer,
  DISC        numeric(15,2),
  FLAG        FLT_BOOLEAN,
  DOC_DATE    date,
  PRODUCER_ID integer,
  CODE        varchar(10) character set WIN1251,
  constraint PK_FLT_GOODS primary key (MED_ID)
);

insert into FLT_PRODUCER values (1, 'Байер');
insert into FLT_PRODUCER values (2, 'O''Reilly Pharma');
insert into FLT_PRODUCER values (3, '100%_Pharm');
insert into FLT_PRODUCER values (4, '100xxPharm');
insert into FLT_PRODUCER values (5, 'Фармстандарт');

insert into FLT_CODE values ('A', 'Альфа');
insert into FLT_CODE values ('B', 'Бета');
insert into FLT_CODE values ('K''1', 'Кей''с');

insert into FLT_GOODS values (1, 'АСПИРИН', 50.00, 10, 5.00, 1, '2024-02-28', 1, 'A');
insert into FLT_GOODS values (2, 'Аспирин Кардио', 120.50, 3, 0.00, 0, '2024-03-01', 2, 'B');
insert into FLT_GOODS values (3, 'Анальгин', 15.00, 100, 1.00, 1, '2024-03-15', 1, 'K''1');
insert into FLT_GOODS values (4, 'O''Brien tablets', 200.00, 1, 10.00, 0, '2024-01-10', 3, null);
insert into FLT_GOODS values (5, 'Скидка 50% вит', 80.00, 7, 2.00, 1, '2024-03-01', 3, 'A');
insert into FLT_GOODS values (6, 'Скидка 50 вит', 81.00, 5, null, 0, '2024-04-01', 4, 'B');
insert into FLT_GOODS values (7, 'a_b', 5.00, 0, 0.00, 0, null, null, null);
insert into FLT_GOODS values (8, 'axb', 6.00, 2, 0.00, 1, '2023-12-31', 1, 'A');
insert into FLT_GOODS values (9, 'Витамин "C"', 300.00, 4, 50.00, 0, '2024-03-02', 2, 'B');
insert into FLT_GOODS values (10, null, null, null, null, 0, null, null, null);
insert into FLT_GOODS values (11, 'back\slash', 10.00, 1, 0.00, 0, '2024-03-01', 5, 'A');
commit;
