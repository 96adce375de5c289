-- The goods-code list of the list windows: MED_FILTER holds the codes a user remembered. The
-- program empties it with a plain delete, which only works as meant because the table is a
-- global temporary one: each connection sees its own rows. MEDICINE is read for the analogue
-- group (ANALOG_ID; a good without one is its own group). Other areas may hold MEDICINE too, so
-- it and its columns are made only where they are missing.
set term ^;
execute block
as
begin
  if (not exists(select 1 from rdb$relations where rdb$relation_name = 'MED_FILTER')) then
    execute statement 'create global temporary table MED_FILTER (MED_ID integer not null) '
      || 'on commit preserve rows';
  if (not exists(select 1 from rdb$relations where rdb$relation_name = 'MEDICINE')) then
    execute statement 'create table MEDICINE (MED_ID integer not null, MED_NAME varchar(250), '
      || 'ANALOG_ID integer, constraint PK_MEDICINE primary key (MED_ID))';
  if (not exists(select 1 from rdb$relation_fields
                 where rdb$relation_name = 'MEDICINE' and rdb$field_name = 'ANALOG_ID')) then
    execute statement 'alter table MEDICINE add ANALOG_ID integer';
end^
set term ;^
commit;
