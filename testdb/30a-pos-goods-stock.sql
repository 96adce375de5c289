-- The department stock list of the register: stock rows of departments, their parties with
-- prices, maker barcodes and marks, the goods with their dictionary keys, the registers'
-- departments, the employee scores of parties and the goods synonyms. Builds on 12-pos-logon
-- (departments, places, dictionaries, partners, categories). Other areas may hold some of these
-- tables, so each table and column is made only where it is missing. Party ids (IID) are in-store
-- codes of twelve digits beginning with "2": above 2^31, BIGINT.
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

  -- Registers and the departments they sell from (besides the register's own department).
  execute procedure ensure_table('POSES', 'POS_ID integer not null, constraint PK_POSES primary key (POS_ID)');
  execute procedure ensure_column('POSES', 'DEP_ID', 'integer');
  execute procedure ensure_table('KM_DEPS', 'POS_ID integer not null, DEP_ID integer not null, '
    || 'constraint PK_KM_DEPS primary key (POS_ID, DEP_ID)');

  execute procedure ensure_table('MEDICINE', 'MED_ID integer not null, constraint PK_MEDICINE primary key (MED_ID)');
  execute procedure ensure_column('MEDICINE', 'MED_NAME', 'varchar(250)');
  execute procedure ensure_column('MEDICINE', 'VENDOR_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'COUNTRY_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'KIND_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'PHARM_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'INTER_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'TK_ID', 'integer');
  execute procedure ensure_column('MEDICINE', 'VBARCODE', 'varchar(13)');

  execute procedure ensure_table('PARTIES', 'PART_ID integer not null, constraint PK_PARTIES primary key (PART_ID)');
  execute procedure ensure_column('PARTIES', 'PARTNER_ID', 'integer');
  execute procedure ensure_column('PARTIES', 'CAT_ID', 'integer');

  execute procedure ensure_table('ITEMS', 'IID bigint not null, constraint PK_ITEMS primary key (IID)');
  execute procedure ensure_column('ITEMS', 'ALT_IID', 'bigint');
  execute procedure ensure_column('ITEMS', 'MED_ID', 'integer');
  execute procedure ensure_column('ITEMS', 'PART_ID', 'integer');
  execute procedure ensure_column('ITEMS', 'IVBARCODE', 'varchar(13)');
  execute procedure ensure_column('ITEMS', 'HAS_TAGS', 'POS_BOOLEAN');
  execute procedure ensure_column('ITEMS', 'DIVISOR', 'integer default 1');
  execute procedure ensure_column('ITEMS', 'RPRICE', 'numeric(15,2)');
  execute procedure ensure_column('ITEMS', 'LPRICE', 'numeric(15,2)');
  execute procedure ensure_column('ITEMS', 'SALLPRICE', 'numeric(15,2)');
  execute procedure ensure_column('ITEMS', 'NDS', 'numeric(5,2)');
  execute procedure ensure_column('ITEMS', 'VALID_DATE', 'date');
  execute procedure ensure_column('ITEMS', 'PART_CLOSEDATE', 'date');
  execute procedure ensure_column('ITEMS', 'SERIA', 'varchar(50)');
  execute procedure ensure_column('ITEMS', 'SERT_NUM', 'varchar(100)');
  execute procedure ensure_column('ITEMS', 'GTD', 'varchar(30)');
  execute procedure ensure_column('ITEMS', 'BAD', 'smallint');
  execute procedure ensure_column('ITEMS', 'PROMO', 'varchar(50)');

  -- Stock of a department: QTTY in parts of a pack.
  execute procedure ensure_table('STOCK', 'DEP_ID integer not null, IID bigint not null, '
    || 'constraint PK_STOCK primary key (DEP_ID, IID)');
  execute procedure ensure_column('STOCK', 'MED_ID', 'integer');
  execute procedure ensure_column('STOCK', 'QTTY', 'integer');
  execute procedure ensure_column('STOCK', 'PLACE_ID', 'integer');

  -- Employee score points of a party sold from a department.
  execute procedure ensure_table('ITEM_SCORE', 'IID bigint not null, DEP_ID integer not null, '
    || 'constraint PK_ITEM_SCORE primary key (IID, DEP_ID)');
  execute procedure ensure_column('ITEM_SCORE', 'SCORE', 'numeric(15,2)');

  -- Other names of goods ("парацетамол" for "Панадол"), RANG orders the matches.
  execute procedure ensure_table('MED_SYNONYM', 'MED_ID integer not null, SYN_NAME varchar(120) not null, '
    || 'constraint PK_MED_SYNONYM primary key (MED_ID, SYN_NAME)');
  execute procedure ensure_column('MED_SYNONYM', 'RANG', 'integer');
end^
set term ;^
commit;

set term ^;
-- 1 for a party that carries no marking codes.
create or alter procedure PR_NO_MED_TAG (IID bigint)
returns (NO_MED_TAG smallint)
as
begin
  NO_MED_TAG = (select iif(coalesce(i.HAS_TAGS, 0) = 0, 1, 0) from ITEMS i where i.IID = :IID);
  suspend;
end^

-- The employee score of a party in a department; one row, Null when none is set.
create or alter procedure PR_ITEM_SCORE_ALL (IID bigint, DEP_ID integer)
returns (SCORE numeric(15,2))
as
begin
  SCORE = (select s.SCORE from ITEM_SCORE s where s.IID = :IID and s.DEP_ID = :DEP_ID);
  suspend;
end^

-- Goods whose synonym begins like the text (Cyrillic letters of either case) (a LIKE pattern, "%" at its end), best first; the
-- goods whose own name matches follow without a range.
create or alter procedure PR_MED_FIND_SYNONYM (MED_NAME varchar(130))
returns (MED_ID integer, RANGE integer)
as
begin
  for select s.MED_ID, min(s.RANG) from MED_SYNONYM s
      where upper(s.SYN_NAME collate PXW_CYRL) like upper(:MED_NAME collate PXW_CYRL)
      group by s.MED_ID
      into :MED_ID, :RANGE do
    suspend;
  for select m.MED_ID from MEDICINE m
      where upper(m.MED_NAME collate PXW_CYRL) like upper(:MED_NAME collate PXW_CYRL)
        and not exists(select 1 from MED_SYNONYM s where s.MED_ID = m.MED_ID
                       and upper(s.SYN_NAME collate PXW_CYRL) like upper(:MED_NAME collate PXW_CYRL))
      into :MED_ID do
  begin
    RANGE = null;
    suspend;
  end
end^
set term ;^
commit;

-- Register 4101 sells from department 11 (its own) and 12; department 13 is another pharmacy's.
update or insert into POSES (POS_ID, DEP_ID) values (4101, 11) matching (POS_ID);
update or insert into KM_DEPS (POS_ID, DEP_ID) values (4101, 12) matching (POS_ID, DEP_ID);

update or insert into PARTNERS (PARTNER_ID, PARTNER_NAME, PARTNERTYPE) values (4101, 'Катрен', 2) matching (PARTNER_ID);
update or insert into PARTNERS (PARTNER_ID, PARTNER_NAME, PARTNERTYPE) values (4102, 'Пульс', 2) matching (PARTNER_ID);
update or insert into PARTIES (PART_ID, PARTNER_ID, CAT_ID) values (4101, 4101, 1) matching (PART_ID);
update or insert into PARTIES (PART_ID, PARTNER_ID, CAT_ID) values (4102, 4102, 2) matching (PART_ID);

-- Goods: 4101 Панадол with two parties in department 11 under one maker barcode; 4102 Аспирин
-- with one party whose own barcode differs from the goods'; 4103 Бинт out of stock in 11, in
-- stock in 12; 4104 Нурофен only in department 13; 4105 Вата with an item whose ALT_IID is the
-- in-store code of an older party.
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, PHARM_ID, INTER_ID, TK_ID, VBARCODE)
  values (4101, 'Панадол таб. 500мг №12', 1, 1, null, null, null, 72, '4600000000011') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, PHARM_ID, INTER_ID, TK_ID, VBARCODE)
  values (4102, 'Аспирин таб. №10', 2, 2, null, null, null, 72, '4000000000022') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, PHARM_ID, INTER_ID, TK_ID, VBARCODE)
  values (4103, 'Бинт стерильный 5х10', 1, 1, null, null, null, 73, '4600000000035') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, PHARM_ID, INTER_ID, TK_ID, VBARCODE)
  values (4104, 'Нурофен таб. №20', 2, 2, null, null, null, 72, '4000000000046') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, PHARM_ID, INTER_ID, TK_ID, VBARCODE)
  values (4105, 'Вата медицинская 100г', 1, 1, null, null, null, 73, null) matching (MED_ID);

update or insert into ITEMS (IID, ALT_IID, MED_ID, PART_ID, IVBARCODE, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS,
    VALID_DATE, PART_CLOSEDATE, SERIA, SERT_NUM, GTD, BAD, PROMO)
  values (200000004101, null, 4101, 4101, null, 1, 12, 120.00, 110.00, 90.00, 10, '2027-06-30', '2024-01-10',
    'S-101', 'RU.1', null, 0, null) matching (IID);
update or insert into ITEMS (IID, ALT_IID, MED_ID, PART_ID, IVBARCODE, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS,
    VALID_DATE, PART_CLOSEDATE, SERIA, SERT_NUM, GTD, BAD, PROMO)
  values (200000004102, null, 4101, 4102, null, 0, 12, 125.00, null, 95.00, 10, '2024-03-20', '2024-02-15',
    'S-102', null, null, 1, 'Скидка дня') matching (IID);
update or insert into ITEMS (IID, ALT_IID, MED_ID, PART_ID, IVBARCODE, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS,
    VALID_DATE, PART_CLOSEDATE, SERIA, SERT_NUM, GTD, BAD, PROMO)
  values (200000004103, null, 4102, 4101, '4000000000091', 0, 1, 80.50, null, 60.00, 10, '2024-04-10', '2024-01-12',
    'A-1', null, null, 0, null) matching (IID);
update or insert into ITEMS (IID, ALT_IID, MED_ID, PART_ID, IVBARCODE, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS,
    VALID_DATE, PART_CLOSEDATE, SERIA, SERT_NUM, GTD, BAD, PROMO)
  values (200000004104, null, 4103, 4102, null, 0, 1, 35.00, null, 20.00, 20, null, '2024-01-20',
    null, null, null, 0, null) matching (IID);
update or insert into ITEMS (IID, ALT_IID, MED_ID, PART_ID, IVBARCODE, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS,
    VALID_DATE, PART_CLOSEDATE, SERIA, SERT_NUM, GTD, BAD, PROMO)
  values (200000004105, null, 4104, 4101, null, 0, 1, 250.00, null, 200.00, 10, '2026-01-01', '2024-01-20',
    null, null, null, 0, null) matching (IID);
update or insert into ITEMS (IID, ALT_IID, MED_ID, PART_ID, IVBARCODE, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS,
    VALID_DATE, PART_CLOSEDATE, SERIA, SERT_NUM, GTD, BAD, PROMO)
  values (200000004106, 200000004199, 4105, 4101, null, 0, 1, 45.00, null, 30.00, 10, null, '2024-02-01',
    null, null, null, 0, null) matching (IID);

-- Department 11: two parties of Панадол, Аспирин, Бинт with nothing left, Вата. Department 12:
-- Бинт and a third copy of a Панадол party. Department 13: Нурофен.
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000004101, 4101, 30, 2) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000004102, 4101, 5, 1) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000004103, 4102, 7, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000004104, 4103, 0, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (11, 200000004106, 4105, 3, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (12, 200000004104, 4103, 4, null) matching (DEP_ID, IID);
update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (13, 200000004105, 4104, 9, 3) matching (DEP_ID, IID);

-- Петров (22) may open "Все товары" (421) and the pre-order price list (342); Иванова (21) not.
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (22, 421, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (22, 342, 0) matching (USER_ID, TASK_ID);

update or insert into ITEM_SCORE (IID, DEP_ID, SCORE) values (200000004101, 11, 2.50) matching (IID, DEP_ID);

update or insert into MED_SYNONYM (MED_ID, SYN_NAME, RANG) values (4101, 'Парацетамол', 1) matching (MED_ID, SYN_NAME);
update or insert into MED_SYNONYM (MED_ID, SYN_NAME, RANG) values (4104, 'Ибупрофен', 1) matching (MED_ID, SYN_NAME);
update or insert into MED_SYNONYM (MED_ID, SYN_NAME, RANG) values (4102, 'Ацетилсалициловая кислота', 2) matching (MED_ID, SYN_NAME);
update or insert into MED_SYNONYM (MED_ID, SYN_NAME, RANG) values (4105, 'Вата хлопковая', 3) matching (MED_ID, SYN_NAME);
commit;
