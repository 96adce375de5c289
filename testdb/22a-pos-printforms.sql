-- Goods a list window prints through its print forms: two prices under one label, a title
-- with a line break.
create table PF_GOODS (
  ID        integer not null,
  NAME      varchar(60),
  QTTY      integer,
  PRICE     numeric(15, 2),
  PRICE_OLD numeric(15, 2),
  constraint PK_PF_GOODS primary key (ID)
);

insert into PF_GOODS (ID, NAME, QTTY, PRICE, PRICE_OLD) values (1, 'Анальгин', 10, 25.50, 24.00);
insert into PF_GOODS (ID, NAME, QTTY, PRICE, PRICE_OLD) values (2, 'Бинт', 5, 12.00, 11.00);
insert into PF_GOODS (ID, NAME, QTTY, PRICE, PRICE_OLD) values (3, 'Валидол', 7, 48.30, 45.00);
insert into PF_GOODS (ID, NAME, QTTY, PRICE, PRICE_OLD) values (4, 'Йод', 2, 31.00, 30.00);
insert into PF_GOODS (ID, NAME, QTTY, PRICE, PRICE_OLD) values (5, 'Зеленка', 3, 19.90, 18.00);
commit;
