-- Marketing programmes the register colours goods by: ProApteka (PRO_*: events with their goods
-- and pharmacy departments, the "Мое здоровье" list, assortment plans with rated category goods;
-- goods matched by their outside code of type 5044 in EXT_MEDICINE) and the ASNA association
-- (ASNA_*: events listed per month, approved assortment plans per pharmacy node). Builds on
-- 00-organization (this pharmacy is node 1), 12-pos-logon (INTEGRATION switches) and 15-pos-paint
-- (PAINT_FORMS, PAINT_ITEMS). Other areas may hold some of these tables, so each table and
-- column is made only where it is missing, and rows go in with "update or insert". Event and plan
-- dates are relative to the day the database is built: current, past and starting tomorrow.
set term ^;
execute block
as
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
  execute procedure ensure_table('MEDICINE', 'MED_ID integer not null, constraint PK_MEDICINE primary key (MED_ID)');
  execute procedure ensure_column('MEDICINE', 'MED_NAME', 'varchar(250)');
  execute procedure ensure_column('MEDICINE', 'ANALOG_ID', 'integer');

  -- Outside codes of goods; CODETYPE 5044 is the ProApteka code.
  execute procedure ensure_table('EXT_MEDICINE', 'CODETYPE integer not null, EXT_CODE varchar(40) not null, '
    || 'constraint PK_EXT_MEDICINE primary key (CODETYPE, EXT_CODE)');
  execute procedure ensure_column('EXT_MEDICINE', 'MED_ID', 'integer');

  -- ProApteka: the programme's departments (NODE_ID: the pharmacy node they are), events of a
  -- type (60: goods of the day) with their goods and departments.
  execute procedure ensure_table('PRO_DEPARTMENT', 'EXT_ID varchar(40) not null, '
    || 'constraint PK_PRO_DEPARTMENT primary key (EXT_ID)');
  execute procedure ensure_column('PRO_DEPARTMENT', 'NODE_ID', 'integer');
  execute procedure ensure_column('PRO_DEPARTMENT', 'DEP_NAME', 'varchar(100)');
  execute procedure ensure_table('PRO_EVENTS', 'EVENT_ID integer not null, constraint PK_PRO_EVENTS primary key (EVENT_ID)');
  execute procedure ensure_column('PRO_EVENTS', 'EVENT_TYPE', 'integer');
  execute procedure ensure_column('PRO_EVENTS', 'EVENT_NAME', 'varchar(200)');
  execute procedure ensure_column('PRO_EVENTS', 'START_DATE', 'date');
  execute procedure ensure_column('PRO_EVENTS', 'END_DATE', 'date');
  execute procedure ensure_column('PRO_EVENTS', 'IS_DELETED', 'smallint default 0');
  execute procedure ensure_table('PRO_EVENT_MEDS', 'EVENT_ID integer not null, EXT_GUID varchar(40) not null, '
    || 'constraint PK_PRO_EVENT_MEDS primary key (EVENT_ID, EXT_GUID)');
  execute procedure ensure_column('PRO_EVENT_MEDS', 'EXT_CODE', 'varchar(40)');
  execute procedure ensure_column('PRO_EVENT_MEDS', 'PRIORITY', 'integer');
  execute procedure ensure_table('PRO_EVENT_DEPS', 'EVENT_ID integer not null, EXT_DEP_ID varchar(40) not null, '
    || 'constraint PK_PRO_EVENT_DEPS primary key (EVENT_ID, EXT_DEP_ID)');

  -- The programme's goods ("Мое здоровье" flag; ICODE the goods in the plan categories, and
  -- ICODE_ACTUAL set when it was replaced) and assortment plans of rated category goods.
  execute procedure ensure_table('PRO_MEDS', 'EXT_CODE varchar(40) not null, constraint PK_PRO_MEDS primary key (EXT_CODE)');
  execute procedure ensure_column('PRO_MEDS', 'MY_HEALTH', 'smallint default 0');
  execute procedure ensure_column('PRO_MEDS', 'ICODE', 'varchar(40)');
  execute procedure ensure_column('PRO_MEDS', 'ICODE_ACTUAL', 'varchar(40)');
  execute procedure ensure_table('PRO_AP', 'AP_ID integer not null, constraint PK_PRO_AP primary key (AP_ID)');
  execute procedure ensure_column('PRO_AP', 'START_DATE', 'date');
  execute procedure ensure_column('PRO_AP', 'END_DATE', 'date');
  execute procedure ensure_table('PRO_AP_CATEGORY', 'AP_ID integer not null, CAT_ID integer not null, '
    || 'constraint PK_PRO_AP_CATEGORY primary key (AP_ID, CAT_ID)');
  execute procedure ensure_table('PRO_CATEGORY_MEDS', 'CAT_ID integer not null, ICODE varchar(40) not null, '
    || 'constraint PK_PRO_CATEGORY_MEDS primary key (CAT_ID, ICODE)');
  execute procedure ensure_column('PRO_CATEGORY_MEDS', 'RATING', 'integer');

  -- The programme's reference lists.
  execute procedure ensure_table('PRO_EVENT_STATES', 'ID integer not null, constraint PK_PRO_EVENT_STATES primary key (ID)');
  execute procedure ensure_column('PRO_EVENT_STATES', 'NAME', 'varchar(100)');
  execute procedure ensure_table('PRO_EVENT_TYPES', 'ID integer not null, constraint PK_PRO_EVENT_TYPES primary key (ID)');
  execute procedure ensure_column('PRO_EVENT_TYPES', 'NAME', 'varchar(100)');
  execute procedure ensure_table('PRO_BONUS_UNITS', 'ID integer not null, constraint PK_PRO_BONUS_UNITS primary key (ID)');
  execute procedure ensure_column('PRO_BONUS_UNITS', 'NAME', 'varchar(100)');
  execute procedure ensure_table('PRO_SUPPLIER', 'EXT_ID varchar(40) not null, constraint PK_PRO_SUPPLIER primary key (EXT_ID)');
  execute procedure ensure_column('PRO_SUPPLIER', 'NAME', 'varchar(200)');

  -- ASNA: events of a type with their goods per month, the association's goods, and assortment
  -- plans (STATUS 2 approved) of a pharmacy node with items (CONFIRM 2 confirmed) of a method.
  execute procedure ensure_table('ASNA_MEDS', 'ASNA_ID integer not null, constraint PK_ASNA_MEDS primary key (ASNA_ID)');
  execute procedure ensure_column('ASNA_MEDS', 'MED_ID', 'integer');
  execute procedure ensure_table('ASNA_EVENTS', 'EVENT_ID integer not null, constraint PK_ASNA_EVENTS primary key (EVENT_ID)');
  execute procedure ensure_column('ASNA_EVENTS', 'EVENT_TYPE', 'integer');
  execute procedure ensure_column('ASNA_EVENTS', 'EVENT_NAME', 'varchar(200)');
  execute procedure ensure_column('ASNA_EVENTS', 'START_DATE', 'date');
  execute procedure ensure_column('ASNA_EVENTS', 'END_DATE', 'date');
  execute procedure ensure_table('ASNA_EVENT_MEDS', 'EVENT_ID integer not null, ASNA_ID integer not null, '
    || 'EVENT_MONTH date not null, constraint PK_ASNA_EVENT_MEDS primary key (EVENT_ID, ASNA_ID, EVENT_MONTH)');
  execute procedure ensure_table('ASNA_AP', 'AP_ID integer not null, constraint PK_ASNA_AP primary key (AP_ID)');
  execute procedure ensure_column('ASNA_AP', 'STATUS', 'integer');
  execute procedure ensure_column('ASNA_AP', 'NODE_ID', 'integer');
  execute procedure ensure_table('ASNA_AP_ITEMS', 'AP_ID integer not null, ASNA_ID integer not null, '
    || 'METOD_ID integer not null, constraint PK_ASNA_AP_ITEMS primary key (AP_ID, ASNA_ID, METOD_ID)');
  execute procedure ensure_column('ASNA_AP_ITEMS', 'CONFIRM', 'integer');
end^
set term ;^
commit;

-- ---- ProApteka
update or insert into MEDICINE (MED_ID, MED_NAME) values (43101, 'Нурофен экспресс форте 400 мг №12') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (43102, 'Ибуклин таблетки №10') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (43103, 'Терафлю порошок №10') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (43104, 'Колдрекс Хотрем №10') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (43105, 'Фервекс порошок №8') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (43106, 'Ринза таблетки №10') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (43107, 'Антигриппин №10') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (43108, 'Арбидол капсулы 100 мг №20') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (43109, 'Омега-3 капсулы №30') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (43110, 'Мезим форте №20') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (43111, 'Панкреатин 25 ЕД №60') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (43112, 'Эссенциале форте Н №30') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (43113, 'Карсил драже №80') matching (MED_ID);

-- Code 'PA-08' is a ProApteka code only under another code type.
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-01', 43101) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-02', 43102) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-03', 43103) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-04', 43104) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-05', 43105) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-06', 43106) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-07', 43107) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5045, 'PA-08', 43108) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-09', 43109) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-10', 43110) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-11', 43111) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-12', 43112) matching (CODETYPE, EXT_CODE);
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-13', 43113) matching (CODETYPE, EXT_CODE);
-- A code the programme knows but no goods of ours carries.
update or insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'PA-99', null) matching (CODETYPE, EXT_CODE);

-- PD-1 is this pharmacy (node 1), PD-2 another pharmacy, PD-0 a department not bound to a node.
update or insert into PRO_DEPARTMENT (EXT_ID, NODE_ID, DEP_NAME) values ('PD-1', 1, 'Аптека на Садовой') matching (EXT_ID);
update or insert into PRO_DEPARTMENT (EXT_ID, NODE_ID, DEP_NAME) values ('PD-2', 2, 'Аптека на Полевой') matching (EXT_ID);
update or insert into PRO_DEPARTMENT (EXT_ID, NODE_ID, DEP_NAME) values ('PD-0', null, 'Не привязан') matching (EXT_ID);

-- 1: goods of the day today; 2: a current event; 3: past; 4: starts tomorrow; 5: current but
-- deleted; 6: current at another pharmacy only; 7: goods of the day of an unbound department.
update or insert into PRO_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE, IS_DELETED)
  values (4301, 60, 'Товар дня', current_date, current_date, 0) matching (EVENT_ID);
update or insert into PRO_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE, IS_DELETED)
  values (4302, 10, 'Простуда и грипп', current_date - 10, current_date + 10, 0) matching (EVENT_ID);
update or insert into PRO_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE, IS_DELETED)
  values (4303, 10, 'Прошлая акция', current_date - 40, current_date - 1, 0) matching (EVENT_ID);
update or insert into PRO_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE, IS_DELETED)
  values (4304, 10, 'Завтрашняя акция', current_date + 1, current_date + 30, 0) matching (EVENT_ID);
update or insert into PRO_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE, IS_DELETED)
  values (4305, 10, 'Отменённая акция', current_date - 10, current_date + 10, 1) matching (EVENT_ID);
update or insert into PRO_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE, IS_DELETED)
  values (4306, 10, 'Акция другой аптеки', current_date - 10, current_date + 10, 0) matching (EVENT_ID);
update or insert into PRO_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE, IS_DELETED)
  values (4307, 60, 'Товар дня без аптеки', current_date, current_date, 0) matching (EVENT_ID);

update or insert into PRO_EVENT_DEPS (EVENT_ID, EXT_DEP_ID) values (4301, 'PD-1') matching (EVENT_ID, EXT_DEP_ID);
update or insert into PRO_EVENT_DEPS (EVENT_ID, EXT_DEP_ID) values (4302, 'PD-1') matching (EVENT_ID, EXT_DEP_ID);
update or insert into PRO_EVENT_DEPS (EVENT_ID, EXT_DEP_ID) values (4302, 'PD-2') matching (EVENT_ID, EXT_DEP_ID);
update or insert into PRO_EVENT_DEPS (EVENT_ID, EXT_DEP_ID) values (4303, 'PD-1') matching (EVENT_ID, EXT_DEP_ID);
update or insert into PRO_EVENT_DEPS (EVENT_ID, EXT_DEP_ID) values (4304, 'PD-1') matching (EVENT_ID, EXT_DEP_ID);
update or insert into PRO_EVENT_DEPS (EVENT_ID, EXT_DEP_ID) values (4305, 'PD-1') matching (EVENT_ID, EXT_DEP_ID);
update or insert into PRO_EVENT_DEPS (EVENT_ID, EXT_DEP_ID) values (4306, 'PD-2') matching (EVENT_ID, EXT_DEP_ID);
update or insert into PRO_EVENT_DEPS (EVENT_ID, EXT_DEP_ID) values (4307, 'PD-0') matching (EVENT_ID, EXT_DEP_ID);

-- 43101 is the goods of the day and in event 4302 too; 43102 only in 4302; 43103..43107 each in
-- one event that is not current here; 43108's code is under another code type.
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY) values (4301, 'G-4301-01', 'PA-01', 1) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY) values (4302, 'G-4302-01', 'PA-01', 1) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY) values (4302, 'G-4302-02', 'PA-02', 2) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY) values (4302, 'G-4302-08', 'PA-08', 3) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY) values (4302, 'G-4302-99', 'PA-99', 4) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY) values (4303, 'G-4303-03', 'PA-03', 1) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY) values (4304, 'G-4304-04', 'PA-04', 1) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY) values (4305, 'G-4305-05', 'PA-05', 1) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY) values (4306, 'G-4306-06', 'PA-06', 1) matching (EVENT_ID, EXT_GUID);
update or insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY) values (4307, 'G-4307-07', 'PA-07', 1) matching (EVENT_ID, EXT_GUID);

-- "Мое здоровье": 43109 in the list, 43110 known but not in it.
update or insert into PRO_MEDS (EXT_CODE, MY_HEALTH, ICODE, ICODE_ACTUAL) values ('PA-09', 1, 'I-09', null) matching (EXT_CODE);
update or insert into PRO_MEDS (EXT_CODE, MY_HEALTH, ICODE, ICODE_ACTUAL) values ('PA-10', 0, 'I-10', null) matching (EXT_CODE);
update or insert into PRO_MEDS (EXT_CODE, MY_HEALTH, ICODE, ICODE_ACTUAL) values ('PA-11', 0, 'I-11', null) matching (EXT_CODE);
update or insert into PRO_MEDS (EXT_CODE, MY_HEALTH, ICODE, ICODE_ACTUAL) values ('PA-12', 0, 'I-12', 'I-12N') matching (EXT_CODE);
update or insert into PRO_MEDS (EXT_CODE, MY_HEALTH, ICODE, ICODE_ACTUAL) values ('PA-13', 0, 'I-13', null) matching (EXT_CODE);

-- Plan 4301 is current: category 1 rates 43110 best (1) and 43111 second; in category 2 the best
-- rated goods 43112 was replaced. Plan 4302 ended yesterday: its category 3 holds 43113.
update or insert into PRO_AP (AP_ID, START_DATE, END_DATE) values (4301, current_date - 30, current_date + 30) matching (AP_ID);
update or insert into PRO_AP (AP_ID, START_DATE, END_DATE) values (4302, current_date - 60, current_date - 1) matching (AP_ID);
update or insert into PRO_AP_CATEGORY (AP_ID, CAT_ID) values (4301, 1) matching (AP_ID, CAT_ID);
update or insert into PRO_AP_CATEGORY (AP_ID, CAT_ID) values (4301, 2) matching (AP_ID, CAT_ID);
update or insert into PRO_AP_CATEGORY (AP_ID, CAT_ID) values (4302, 3) matching (AP_ID, CAT_ID);
update or insert into PRO_CATEGORY_MEDS (CAT_ID, ICODE, RATING) values (1, 'I-10', 1) matching (CAT_ID, ICODE);
update or insert into PRO_CATEGORY_MEDS (CAT_ID, ICODE, RATING) values (1, 'I-11', 2) matching (CAT_ID, ICODE);
update or insert into PRO_CATEGORY_MEDS (CAT_ID, ICODE, RATING) values (2, 'I-12', 1) matching (CAT_ID, ICODE);
update or insert into PRO_CATEGORY_MEDS (CAT_ID, ICODE, RATING) values (3, 'I-13', 1) matching (CAT_ID, ICODE);

update or insert into PRO_EVENT_STATES (ID, NAME) values (1, 'Активна') matching (ID);
update or insert into PRO_EVENT_STATES (ID, NAME) values (2, 'Завершена') matching (ID);
update or insert into PRO_EVENT_TYPES (ID, NAME) values (10, 'Акция') matching (ID);
update or insert into PRO_EVENT_TYPES (ID, NAME) values (60, 'Товар дня') matching (ID);
update or insert into PRO_BONUS_UNITS (ID, NAME) values (1, 'Рубли') matching (ID);
update or insert into PRO_BONUS_UNITS (ID, NAME) values (2, 'Проценты') matching (ID);
update or insert into PRO_SUPPLIER (EXT_ID, NAME) values ('S-1', 'Протек') matching (EXT_ID);
update or insert into PRO_SUPPLIER (EXT_ID, NAME) values ('S-2', 'Катрен') matching (EXT_ID);

-- ---- ASNA
-- 43201 is in the current marketing event (type 13) and has the analogue 43202; 43203 names
-- 43201 as its own analogue; 43204 is listed for last month only; 43205 is in the current
-- private-label event (16); 43206 in a past marketing event; 43207 in today's goods of the day (15).
update or insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID) values (43201, 'Парацетамол 500 мг №20', 43202) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID) values (43202, 'Панадол 500 мг №12', null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID) values (43203, 'Эффералган 500 мг №16', 43201) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID) values (43204, 'Цетрин 10 мг №20', null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID) values (43205, 'Бинт стерильный 7х14', null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID) values (43206, 'Лоратадин 10 мг №10', null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID) values (43207, 'Аскорбиновая кислота №50', null) matching (MED_ID);
-- Assortment plans: 43210 confirmed at this node (method 4), 43211 at node 2 (method 4), 43212
-- not confirmed, 43213 in a plan not approved, 43214 confirmed here for method 3.
update or insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID) values (43210, 'Ксилометазолин спрей 0,1%', null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID) values (43211, 'Називин спрей 0,05%', null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID) values (43212, 'Отривин спрей 0,1%', null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID) values (43213, 'Снуп спрей 0,1%', null) matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID) values (43214, 'Тизин спрей 0,1%', null) matching (MED_ID);

update or insert into ASNA_MEDS (ASNA_ID, MED_ID) values (9201, 43201) matching (ASNA_ID);
update or insert into ASNA_MEDS (ASNA_ID, MED_ID) values (9204, 43204) matching (ASNA_ID);
update or insert into ASNA_MEDS (ASNA_ID, MED_ID) values (9205, 43205) matching (ASNA_ID);
update or insert into ASNA_MEDS (ASNA_ID, MED_ID) values (9206, 43206) matching (ASNA_ID);
update or insert into ASNA_MEDS (ASNA_ID, MED_ID) values (9207, 43207) matching (ASNA_ID);
update or insert into ASNA_MEDS (ASNA_ID, MED_ID) values (9210, 43210) matching (ASNA_ID);
update or insert into ASNA_MEDS (ASNA_ID, MED_ID) values (9211, 43211) matching (ASNA_ID);
update or insert into ASNA_MEDS (ASNA_ID, MED_ID) values (9212, 43212) matching (ASNA_ID);
update or insert into ASNA_MEDS (ASNA_ID, MED_ID) values (9213, 43213) matching (ASNA_ID);
update or insert into ASNA_MEDS (ASNA_ID, MED_ID) values (9214, 43214) matching (ASNA_ID);
update or insert into ASNA_MEDS (ASNA_ID, MED_ID) values (9299, 0) matching (ASNA_ID);

update or insert into ASNA_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE)
  values (4311, 13, 'Маркетинг: жаропонижающие', current_date - 5, current_date + 5) matching (EVENT_ID);
update or insert into ASNA_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE)
  values (4312, 16, 'УСТМ: перевязка', current_date - 5, current_date + 5) matching (EVENT_ID);
update or insert into ASNA_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE)
  values (4313, 13, 'Маркетинг прошлый', current_date - 40, current_date - 1) matching (EVENT_ID);
update or insert into ASNA_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE)
  values (4314, 15, 'Товар дня', current_date, current_date) matching (EVENT_ID);
update or insert into ASNA_EVENT_MEDS (EVENT_ID, ASNA_ID, EVENT_MONTH) values (4311, 9201, current_date) matching (EVENT_ID, ASNA_ID, EVENT_MONTH);
update or insert into ASNA_EVENT_MEDS (EVENT_ID, ASNA_ID, EVENT_MONTH) values (4311, 9204, dateadd(month, -1, current_date)) matching (EVENT_ID, ASNA_ID, EVENT_MONTH);
update or insert into ASNA_EVENT_MEDS (EVENT_ID, ASNA_ID, EVENT_MONTH) values (4312, 9205, current_date) matching (EVENT_ID, ASNA_ID, EVENT_MONTH);
update or insert into ASNA_EVENT_MEDS (EVENT_ID, ASNA_ID, EVENT_MONTH) values (4313, 9206, current_date) matching (EVENT_ID, ASNA_ID, EVENT_MONTH);
update or insert into ASNA_EVENT_MEDS (EVENT_ID, ASNA_ID, EVENT_MONTH) values (4314, 9207, current_date) matching (EVENT_ID, ASNA_ID, EVENT_MONTH);

update or insert into ASNA_AP (AP_ID, STATUS, NODE_ID) values (4321, 2, 1) matching (AP_ID);
update or insert into ASNA_AP (AP_ID, STATUS, NODE_ID) values (4322, 2, 2) matching (AP_ID);
update or insert into ASNA_AP (AP_ID, STATUS, NODE_ID) values (4323, 1, 1) matching (AP_ID);
update or insert into ASNA_AP (AP_ID, STATUS, NODE_ID) values (4324, 2, 0) matching (AP_ID);
update or insert into ASNA_AP_ITEMS (AP_ID, ASNA_ID, METOD_ID, CONFIRM) values (4321, 9210, 4, 2) matching (AP_ID, ASNA_ID, METOD_ID);
update or insert into ASNA_AP_ITEMS (AP_ID, ASNA_ID, METOD_ID, CONFIRM) values (4322, 9211, 4, 2) matching (AP_ID, ASNA_ID, METOD_ID);
update or insert into ASNA_AP_ITEMS (AP_ID, ASNA_ID, METOD_ID, CONFIRM) values (4321, 9212, 4, 1) matching (AP_ID, ASNA_ID, METOD_ID);
update or insert into ASNA_AP_ITEMS (AP_ID, ASNA_ID, METOD_ID, CONFIRM) values (4323, 9213, 4, 2) matching (AP_ID, ASNA_ID, METOD_ID);
update or insert into ASNA_AP_ITEMS (AP_ID, ASNA_ID, METOD_ID, CONFIRM) values (4321, 9214, 3, 2) matching (AP_ID, ASNA_ID, METOD_ID);
-- A plan of node 0 (never matched: a node of 0 or less never matches).
update or insert into ASNA_AP_ITEMS (AP_ID, ASNA_ID, METOD_ID, CONFIRM) values (4324, 9210, 2, 2) matching (AP_ID, ASNA_ID, METOD_ID);

-- The window classes the marketing tests colour: set 4301 holds database rules on the
-- marketing facts (type 2), which stay only while their programme is switched on.
update or insert into PAINT_FORMS (MODULE_ID, FORM_CLASS, NUM) values (2, 'TfrmMarketingHost', 4301) matching (MODULE_ID, FORM_CLASS, NUM);
update or insert into PAINT_ITEMS (NUM, ITYPE, ID, OP, VAL, FONT_COLOR_IND, BACK_COLOR_IND, IMAGE_IND)
  values (4301, 2, 'ProAptekaDailyMed', '=', null, null, 24, null) matching (NUM, ITYPE, ID);
update or insert into PAINT_ITEMS (NUM, ITYPE, ID, OP, VAL, FONT_COLOR_IND, BACK_COLOR_IND, IMAGE_IND)
  values (4301, 2, 'ASNA_EVENT13', '=', null, 2, null, null) matching (NUM, ITYPE, ID);
commit;

grant select on EXT_MEDICINE to public;
grant select on PRO_DEPARTMENT to public;
grant select on PRO_EVENTS to public;
grant select on PRO_EVENT_MEDS to public;
grant select on PRO_EVENT_DEPS to public;
grant select on PRO_MEDS to public;
grant select on PRO_AP to public;
grant select on PRO_AP_CATEGORY to public;
grant select on PRO_CATEGORY_MEDS to public;
grant select on PRO_EVENT_STATES to public;
grant select on PRO_EVENT_TYPES to public;
grant select on PRO_BONUS_UNITS to public;
grant select on PRO_SUPPLIER to public;
grant select on ASNA_MEDS to public;
grant select on ASNA_EVENTS to public;
grant select on ASNA_EVENT_MEDS to public;
grant select on ASNA_AP to public;
grant select on ASNA_AP_ITEMS to public;
commit;
