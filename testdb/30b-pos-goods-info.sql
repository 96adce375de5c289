-- KelPos goods area: the goods descriptions (MEDINFO, a binary blob holding RTF or plain
-- Windows-1251 text) and prescriptions: prescribing organisations, prescriptions with their
-- update procedures. END_DATE and GSUM_REST are kept by the database. Prescription ids come
-- from a generator above 2^31. Tests write their own descriptions and prescriptions.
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
  execute procedure ensure_table('MEDINFO', 'MED_ID integer not null, constraint PK_MEDINFO primary key (MED_ID)');
  execute procedure ensure_column('MEDINFO', 'INFO', 'blob sub_type 0');

  execute procedure ensure_table('RECIPE_ORGS', 'ORG_ID integer not null, constraint PK_RECIPE_ORGS primary key (ORG_ID)');
  execute procedure ensure_column('RECIPE_ORGS', 'ORG_NAME', 'varchar(100) not null');
  execute procedure ensure_column('RECIPE_ORGS', 'CONTACT', 'varchar(100)');
  execute procedure ensure_column('RECIPE_ORGS', 'ORG_TYPE', 'smallint not null');

  execute procedure ensure_table('RECIPE', 'RECIPE_ID bigint not null, constraint PK_RECIPE primary key (RECIPE_ID)');
  execute procedure ensure_column('RECIPE', 'FIO', 'varchar(60)');
  execute procedure ensure_column('RECIPE', 'SNILS', 'varchar(14)');
  execute procedure ensure_column('RECIPE', 'POLIS', 'varchar(40)');
  execute procedure ensure_column('RECIPE', 'RECIPE_NUM', 'varchar(30)');
  execute procedure ensure_column('RECIPE', 'RECIPE_SERIA', 'varchar(10)');
  execute procedure ensure_column('RECIPE', 'RECIPE_DATE', 'date');
  execute procedure ensure_column('RECIPE', 'RECIPE_TYPE', 'smallint');
  execute procedure ensure_column('RECIPE', 'ORG_ID', 'integer');
  execute procedure ensure_column('RECIPE', 'DOCTOR', 'varchar(60)');
  execute procedure ensure_column('RECIPE', 'DURATION', 'smallint');
  execute procedure ensure_column('RECIPE', 'GSUM', 'numeric(15,2)');
  execute procedure ensure_column('RECIPE', 'GSUM_REST', 'numeric(15,2)');
  execute procedure ensure_column('RECIPE', 'END_DATE', 'date');

  if (not exists(select 1 from rdb$generators where rdb$generator_name = 'G_RECIPE')) then
    execute statement 'create generator G_RECIPE';
  if (not exists(select 1 from rdb$generators where rdb$generator_name = 'G_RECIPE_ORGS')) then
    execute statement 'create generator G_RECIPE_ORGS';
end^
set term ;^
commit;

-- Prescription ids above 2^31; a second run keeps the ids already given.
set term ^;
execute block
as
begin
  if (gen_id(G_RECIPE, 0) < 3000000000) then
    execute statement 'alter sequence G_RECIPE restart with 3000000000';
  if (gen_id(G_RECIPE_ORGS, 0) < 3100) then
    execute statement 'alter sequence G_RECIPE_ORGS restart with 3100';
end^
set term ;^
commit;

set term ^;
-- Writes RECIPE: UKIND 1 inserts under a new id, 0 updates the row OLD_RECIPE_ID names, 2
-- deletes it. The end date follows the issue date and the duration; the rest of the
-- guarantee sum starts at the sum.
create or alter procedure PR_RECIPE (
  UKIND smallint,
  OLD_RECIPE_ID bigint,
  FIO varchar(60),
  SNILS varchar(14),
  POLIS varchar(40),
  RECIPE_NUM varchar(30),
  RECIPE_SERIA varchar(10),
  RECIPE_DATE date,
  RECIPE_TYPE smallint,
  ORG_ID integer,
  DOCTOR varchar(60),
  DURATION smallint,
  GSUM numeric(15,2))
returns (
  RECIPE_ID bigint,
  END_DATE date,
  GSUM_REST numeric(15,2))
as
begin
  END_DATE = RECIPE_DATE + DURATION;
  if (UKIND = 1) then
  begin
    RECIPE_ID = gen_id(G_RECIPE, 1);
    GSUM_REST = GSUM;
    insert into RECIPE (RECIPE_ID, FIO, SNILS, POLIS, RECIPE_NUM, RECIPE_SERIA, RECIPE_DATE, RECIPE_TYPE,
                        ORG_ID, DOCTOR, DURATION, GSUM, GSUM_REST, END_DATE)
      values (:RECIPE_ID, :FIO, :SNILS, :POLIS, :RECIPE_NUM, :RECIPE_SERIA, :RECIPE_DATE, :RECIPE_TYPE,
              :ORG_ID, :DOCTOR, :DURATION, :GSUM, :GSUM_REST, :END_DATE);
  end
  else if (UKIND = 0) then
  begin
    RECIPE_ID = OLD_RECIPE_ID;
    update RECIPE set FIO = :FIO, SNILS = :SNILS, POLIS = :POLIS, RECIPE_NUM = :RECIPE_NUM,
      RECIPE_SERIA = :RECIPE_SERIA, RECIPE_DATE = :RECIPE_DATE, RECIPE_TYPE = :RECIPE_TYPE,
      ORG_ID = :ORG_ID, DOCTOR = :DOCTOR, DURATION = :DURATION, GSUM = :GSUM,
      GSUM_REST = iif(GSUM is null, null, coalesce(GSUM_REST, :GSUM)), END_DATE = :END_DATE
      where RECIPE_ID = :OLD_RECIPE_ID;
    select GSUM_REST from RECIPE where RECIPE_ID = :OLD_RECIPE_ID into :GSUM_REST;
  end
  else if (UKIND = 2) then
  begin
    RECIPE_ID = OLD_RECIPE_ID;
    delete from RECIPE where RECIPE_ID = :OLD_RECIPE_ID;
  end
end^

-- Writes RECIPE_ORGS the same way.
create or alter procedure PR_RECIPE_ORG (
  UKIND smallint,
  OLD_ORG_ID integer,
  ORG_NAME varchar(100),
  CONTACT varchar(100),
  ORG_TYPE smallint)
returns (
  ORG_ID integer)
as
begin
  if (UKIND = 1) then
  begin
    ORG_ID = gen_id(G_RECIPE_ORGS, 1);
    insert into RECIPE_ORGS (ORG_ID, ORG_NAME, CONTACT, ORG_TYPE) values (:ORG_ID, :ORG_NAME, :CONTACT, :ORG_TYPE);
  end
  else if (UKIND = 0) then
  begin
    ORG_ID = OLD_ORG_ID;
    update RECIPE_ORGS set ORG_NAME = :ORG_NAME, CONTACT = :CONTACT, ORG_TYPE = :ORG_TYPE
      where ORG_ID = :OLD_ORG_ID;
  end
  else if (UKIND = 2) then
  begin
    ORG_ID = OLD_ORG_ID;
    delete from RECIPE_ORGS where ORG_ID = :OLD_ORG_ID;
  end
end^
set term ;^
commit;

update or insert into MEDICINE (MED_ID, MED_NAME) values (30201, 'Анальгин таб. 500мг №10') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (30202, 'Аскорбиновая кислота драже 50мг №200') matching (MED_ID);
update or insert into MEDICINE (MED_ID, MED_NAME) values (30203, 'Бинт стерильный 7м х 14см') matching (MED_ID);
update or insert into MEDINFO (MED_ID, INFO) values (30202, null) matching (MED_ID);
commit;

update or insert into RECIPE_ORGS (ORG_ID, ORG_NAME, CONTACT, ORG_TYPE)
  values (3001, 'ГБУЗ Городская поликлиника №2', '+7 (812) 555-01-02', 1) matching (ORG_ID);
update or insert into RECIPE_ORGS (ORG_ID, ORG_NAME, CONTACT, ORG_TYPE)
  values (3002, 'АО "СОГАЗ-Мед"', null, 2) matching (ORG_ID);
commit;
