-- Records the record-edit dialog tests edit: a name that must be given, a discount the
-- database keeps within 0..100.
create table ANKETA_CARD (
  ID integer not null primary key,
  NAME varchar(60) not null,
  PHONE varchar(20),
  DISCOUNT integer default 0 check (DISCOUNT between 0 and 100),
  ISSUED date
);
insert into ANKETA_CARD (ID, NAME, PHONE, DISCOUNT, ISSUED) values (1, 'Иванова', '111-11-11', 5, '2026-01-15');
insert into ANKETA_CARD (ID, NAME, PHONE, DISCOUNT, ISSUED) values (2, 'Петров', null, 10, null);
commit;
