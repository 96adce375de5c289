-- Stored print forms and setting schemes, shared by the register (under "POS\") and the
-- marking-code utility, which reads the back office's label templates (under "Office\").
-- Rows are soft-deleted (DELETED = 1); the database fills CREATOR with this installation's level.
set term ^;
execute block
as
  declare procedure ensure_column(tbl varchar(63), col varchar(63), definition varchar(200))
  as
  begin
    if (not exists(select 1 from rdb$relation_fields
                   where rdb$relation_name = :tbl and rdb$field_name = :col)) then
      execute statement 'alter table ' || tbl || ' add ' || col || ' ' || definition;
  end
begin
  execute procedure ensure_column('ORGANIZATION', 'PRINT_FORM_CREATOR', 'smallint');
end^
set term ;^
commit;

create table PRINT_FORMS (
  REP_NAME    varchar(250) not null,
  REP_XML     blob sub_type 0,
  SORT_FIELDS varchar(100),
  CREATOR     smallint,
  DELETED     smallint default 0 not null,
  CHANGE_TIME timestamp,
  constraint PK_PRINT_FORMS primary key (REP_NAME)
);

set term ^;
create trigger PRINT_FORMS_BI for PRINT_FORMS
active before insert position 0
as
begin
  if (new.CREATOR is null) then
    new.CREATOR = (select first 1 o.PRINT_FORM_CREATOR from ORGANIZATION o);
end^
set term ;^
commit;
