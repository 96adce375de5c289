-- Goods properties: their definitions (flag, number, text, date), the allowed texts, the values
-- of goods, and the stock items, parties, suppliers and categories the status-bar text of an
-- item reads. Other areas may hold some of these tables, so each table and column is made only
-- where it is missing.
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
begin
  execute procedure ensure_domain('POS_BOOLEAN', 'smallint default 0');

  execute procedure ensure_table('PROPS', 'PROP_ID integer not null, constraint PK_PROPS primary key (PROP_ID)');
  execute procedure ensure_column('PROPS', 'PROP_NAME', 'varchar(30)');
  execute procedure ensure_column('PROPS', 'PROPTYPE', 'smallint');
  execute procedure ensure_column('PROPS', 'CATEGORY', 'varchar(30)');
  execute procedure ensure_column('PROPS', 'INVISIBLE', 'POS_BOOLEAN');
  execute procedure ensure_column('PROPS', 'PROPCODE', 'varchar(3)');
  execute procedure ensure_column('PROPS', 'SBAR_KASSA', 'POS_BOOLEAN');
  execute procedure ensure_column('PROPS', 'SBAR_SKLAD', 'POS_BOOLEAN');

  execute procedure ensure_table('PROPVALS', 'PROP_ID integer not null, VAL_STR varchar(50) not null, '
    || 'constraint PK_PROPVALS primary key (PROP_ID, VAL_STR)');

  execute procedure ensure_table('MEDPROPS', 'MED_ID integer not null, PROP_ID integer not null, '
    || 'constraint PK_MEDPROPS primary key (MED_ID, PROP_ID)');
  execute procedure ensure_column('MEDPROPS', 'VAL_STR', 'varchar(50)');
  execute procedure ensure_column('MEDPROPS', 'VAL_NUM', 'numeric(15,2)');
  execute procedure ensure_column('MEDPROPS', 'VAL_DATE', 'date');

  execute procedure ensure_table('MEDICINE', 'MED_ID integer not null, constraint PK_MEDICINE primary key (MED_ID)');
  execute procedure ensure_column('MEDICINE', 'MED_NAME', 'varchar(250)');

  execute procedure ensure_table('PARTNERS', 'PARTNER_ID integer not null, constraint PK_PARTNERS primary key (PARTNER_ID)');
  execute procedure ensure_column('PARTNERS', 'PARTNER_NAME', 'varchar(250)');
  execute procedure ensure_table('CATEGORIES', 'CAT_ID integer not null, constraint PK_CATEGORIES primary key (CAT_ID)');
  execute procedure ensure_column('CATEGORIES', 'CATCODE', 'varchar(10)');
  execute procedure ensure_table('PARTIES', 'PART_ID integer not null, constraint PK_PARTIES primary key (PART_ID)');
  execute procedure ensure_column('PARTIES', 'PARTNER_ID', 'integer');
  execute procedure ensure_column('PARTIES', 'CAT_ID', 'integer');
  execute procedure ensure_table('ITEMS', 'IID bigint not null, constraint PK_ITEMS primary key (IID)');
  execute procedure ensure_column('ITEMS', 'MED_ID', 'integer');
  execute procedure ensure_column('ITEMS', 'PART_ID', 'integer');
  execute procedure ensure_column('ITEMS', 'PART_CLOSEDATE', 'date');
  execute procedure ensure_column('ITEMS', 'NDS', 'integer');
end^
set term ;^
commit;

-- Property 1 is the goods' VAT and sorts last in the status bar; 18 carries the same code and
-- sorts among the others; 59 is the goods' own short-expiry threshold in days; 16 is hidden;
-- 17 shows in the back office only.
update or insert into PROPS (PROP_ID, PROP_NAME, PROPTYPE, CATEGORY, INVISIBLE, PROPCODE, SBAR_KASSA, SBAR_SKLAD)
  values (1, 'НДС', 2, 'Учёт', 0, 'НДС', 1, 0) matching (PROP_ID);
update or insert into PROPS (PROP_ID, PROP_NAME, PROPTYPE, CATEGORY, INVISIBLE, PROPCODE, SBAR_KASSA, SBAR_SKLAD)
  values (10, 'Холод', 1, 'Хранение', 0, 'ХЛД', 1, 0) matching (PROP_ID);
update or insert into PROPS (PROP_ID, PROP_NAME, PROPTYPE, CATEGORY, INVISIBLE, PROPCODE, SBAR_KASSA, SBAR_SKLAD)
  values (11, 'Страна', 3, 'Происхождение', 0, 'ИЗГ', 1, 0) matching (PROP_ID);
update or insert into PROPS (PROP_ID, PROP_NAME, PROPTYPE, CATEGORY, INVISIBLE, PROPCODE, SBAR_KASSA, SBAR_SKLAD)
  values (12, 'Срок', 4, 'Хранение', 0, 'СРК', 1, 0) matching (PROP_ID);
update or insert into PROPS (PROP_ID, PROP_NAME, PROPTYPE, CATEGORY, INVISIBLE, PROPCODE, SBAR_KASSA, SBAR_SKLAD)
  values (13, 'Ставка', 2, 'Учёт', 0, 'СТВ', 1, 0) matching (PROP_ID);
update or insert into PROPS (PROP_ID, PROP_NAME, PROPTYPE, CATEGORY, INVISIBLE, PROPCODE, SBAR_KASSA, SBAR_SKLAD)
  values (14, 'Ящик', 3, 'Учёт', 0, 'ЯЩК', 1, 0) matching (PROP_ID);
update or insert into PROPS (PROP_ID, PROP_NAME, PROPTYPE, CATEGORY, INVISIBLE, PROPCODE, SBAR_KASSA, SBAR_SKLAD)
  values (16, 'Скрытое', 1, 'Учёт', 1, 'СКР', 1, 1) matching (PROP_ID);
update or insert into PROPS (PROP_ID, PROP_NAME, PROPTYPE, CATEGORY, INVISIBLE, PROPCODE, SBAR_KASSA, SBAR_SKLAD)
  values (17, 'Склад', 3, 'Учёт', 0, 'СКЛ', 0, 1) matching (PROP_ID);
update or insert into PROPS (PROP_ID, PROP_NAME, PROPTYPE, CATEGORY, INVISIBLE, PROPCODE, SBAR_KASSA, SBAR_SKLAD)
  values (18, 'НДС опт', 2, 'Учёт', 0, 'НДС', 1, 0) matching (PROP_ID);
update or insert into PROPS (PROP_ID, PROP_NAME, PROPTYPE, CATEGORY, INVISIBLE, PROPCODE, SBAR_KASSA, SBAR_SKLAD)
  values (59, 'Короткий срок', 2, 'Хранение', 0, null, 0, 0) matching (PROP_ID);

update or insert into PROPVALS (PROP_ID, VAL_STR) values (11, 'Россия') matching (PROP_ID, VAL_STR);
update or insert into PROPVALS (PROP_ID, VAL_STR) values (11, 'Германия') matching (PROP_ID, VAL_STR);
update or insert into PROPVALS (PROP_ID, VAL_STR) values (11, 'Франция') matching (PROP_ID, VAL_STR);

update or insert into MEDICINE (MED_ID, MED_NAME) values (2101, 'Инсулин') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (2102, 'Аспирин') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (2103, 'Нурофен') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (2104, 'Вата') matching (MED_ID);

-- 2101: every kind of value; 2102: a text of another case and threshold 0; 2103: another
-- country, a threshold left empty and a VAT-coded property among the others; 2104: nothing.
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2101, 1, null, 10, null) matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2101, 10, null, null, null) matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2101, 11, 'Германия', null, null) matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2101, 12, null, null, '2026-12-31') matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2101, 13, null, 10.5, null) matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2101, 14, 'A1', null, null) matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2101, 16, null, null, null) matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2101, 17, 'Б3', null, null) matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2101, 59, null, 45, null) matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2102, 11, 'германия', null, null) matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2102, 59, null, 0, null) matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2103, 11, 'Россия', null, null) matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2103, 59, null, null, null) matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2103, 18, null, 18, null) matching (MED_ID, PROP_ID);
update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR, VAL_NUM, VAL_DATE) values (2103, 14, 'B2', null, null) matching (MED_ID, PROP_ID);

update or insert into PARTNERS (PARTNER_ID, PARTNER_NAME) values (711, 'Протек') matching (PARTNER_ID);
update or insert into CATEGORIES (CAT_ID, CATCODE) values (11, 'Х') matching (CAT_ID);
update or insert into CATEGORIES (CAT_ID, CATCODE) values (12, null) matching (CAT_ID);
update or insert into PARTIES (PART_ID, PARTNER_ID, CAT_ID) values (2701, 711, 11) matching (PART_ID);
update or insert into PARTIES (PART_ID, PARTNER_ID, CAT_ID) values (2702, 711, 12) matching (PART_ID);
update or insert into ITEMS (IID, MED_ID, PART_ID, PART_CLOSEDATE, NDS)
  values (3100000001, 2101, 2701, '2026-05-31', 20) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, PART_CLOSEDATE, NDS)
  values (3100000002, 2104, 2702, '2027-01-15', 10) matching (IID);
update or insert into ITEMS (IID, MED_ID, PART_ID, PART_CLOSEDATE, NDS)
  values (3100000003, 2103, 2701, '2026-05-31', 10) matching (IID);
commit;
