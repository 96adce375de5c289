-- Row highlighting rules set centrally: which window classes of which program have rule sets
-- (NUM 0: every set) and the rules, colours as palette indexes (58 and -1 lie outside it).
create table PAINT_FORMS (
  MODULE_ID  integer not null,
  FORM_CLASS varchar(60) character set WIN1251 not null,
  NUM        integer not null,
  constraint PK_PAINT_FORMS primary key (MODULE_ID, FORM_CLASS, NUM)
);

create table PAINT_ITEMS (
  NUM            integer not null,
  ITYPE          smallint not null,
  ID             varchar(40) character set WIN1251 not null,
  OP             varchar(10) character set WIN1251,
  VAL            varchar(255) character set WIN1251,
  FONT_COLOR_IND integer,
  BACK_COLOR_IND integer,
  IMAGE_IND      integer,
  constraint PK_PAINT_ITEMS primary key (NUM, ITYPE, ID)
);

insert into PAINT_FORMS values (2, 'TfrmPaintHost', 1);
insert into PAINT_FORMS values (2, 'TfrmPaintAll', 0);
insert into PAINT_FORMS values (2, 'tfrmpaintcase', 2);
insert into PAINT_FORMS values (1, 'TfrmPaintOffice', 1);

-- Set 1: a font rule, a rule whose font index is past the palette, one before it, a formula
-- (never global) and a field no dataset has.
insert into PAINT_ITEMS values (1, 0, 'PRICE', '>', '100', 9, null, null);
insert into PAINT_ITEMS values (1, 0, 'QTTY', '=', '0', 58, 22, 1);
insert into PAINT_ITEMS values (1, 0, 'NAME', 'пусто', null, -1, 12, null);
insert into PAINT_ITEMS values (1, 3, 'F', '=', '<Цена> > 0', 9, 9, null);
insert into PAINT_ITEMS values (1, 0, 'GONE', '=', '1', 9, null, null);
-- Set 2 and set 3.
insert into PAINT_ITEMS values (2, 0, 'PRICE', '<', '10', null, 10, null);
insert into PAINT_ITEMS values (3, 2, 'SHORT', '=', null, 1, null, 0);
commit;
