-- Department lists of the reports: the named groups of departments (DEPLIST with its members in
-- DEPLIST_DEPS, removed with their group) and the lists offered to choose from. Builds on
-- 12-pos-logon (departments, pharmacies, firms, DEPLIST_DEPS, PR_GET_DEPLIST_DEPS, employees).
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
  execute procedure ensure_table('DEPLIST', 'LID integer not null, constraint PK_DEPLIST primary key (LID)');
  execute procedure ensure_column('DEPLIST', 'LIST_NAME', 'varchar(60)');
  if (not exists(select 1 from rdb$generators where rdb$generator_name = 'DEPLIST_GN')) then
    execute statement 'create generator DEPLIST_GN';
end^
set term ;^
commit;

set term ^;
execute block
as
begin
  -- A group's members go with it.
  if (not exists(select 1 from rdb$relation_constraints
                 where rdb$constraint_name = 'FK_DEPLIST_DEPS_LIST')) then
    execute statement 'alter table DEPLIST_DEPS add constraint FK_DEPLIST_DEPS_LIST '
      || 'foreign key (LID) references DEPLIST (LID) on delete cascade';
end^

-- The lists a user may choose: "A" all departments (with ALL_DEPS 1), then the groups ("L"),
-- firms ("F"), pharmacies ("N") and departments ("D") of the kinds named in KINDS, each only
-- when the connected employee holds DEP_RIGHT on at least one of its departments.
create or alter procedure PR_GET_DEPLISTS (KINDS varchar(10), DEP_RIGHT integer, ALL_DEPS integer)
returns (LID varchar(12), LIST_NAME varchar(100), LIST_KIND varchar(30))
as
  declare k varchar(10);
begin
  k = upper(coalesce(:KINDS, ''));
  if (:ALL_DEPS = 1) then
  begin
    LID = 'A';
    LIST_NAME = 'Все отделы';
    LIST_KIND = 'Все отделы';
    suspend;
  end
  if (position('L' in k) > 0) then
    for select 'L' || l.LID, l.LIST_NAME from DEPLIST l
        where exists(select 1 from PR_GET_DEPLIST_DEPS('L' || l.LID, :DEP_RIGHT))
        order by l.LIST_NAME
        into :LID, :LIST_NAME
    do
    begin
      LIST_KIND = 'Группа отделов';
      suspend;
    end
  if (position('F' in k) > 0) then
    for select 'F' || f.FIRM_ID, f.FIRM_NAME from FIRMS f
        where exists(select 1 from PR_GET_DEPLIST_DEPS('F' || f.FIRM_ID, :DEP_RIGHT))
        order by f.FIRM_NAME
        into :LID, :LIST_NAME
    do
    begin
      LIST_KIND = 'Юр. лицо';
      suspend;
    end
  if (position('N' in k) > 0) then
    for select 'N' || n.NODE_ID, n.NODE_NAME from NODES n
        where n.ISKKM = 0 and exists(select 1 from PR_GET_DEPLIST_DEPS('N' || n.NODE_ID, :DEP_RIGHT))
        order by n.NODE_NAME
        into :LID, :LIST_NAME
    do
    begin
      LIST_KIND = 'Аптека';
      suspend;
    end
  if (position('D' in k) > 0) then
    for select 'D' || d.DEP_ID, d.DEP_NAME from DEPARTMENT d
        where exists(select 1 from PR_GET_DEPLIST_DEPS('D' || d.DEP_ID, :DEP_RIGHT))
        order by d.DEP_NAME
        into :LID, :LIST_NAME
    do
    begin
      LIST_KIND = 'Отдел';
      suspend;
    end
end^
set term ;^
commit;

-- The group maintenance task: the senior cashiers' role in full, the cashier partially.
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (236, 'Группы отделов', 2) matching (TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (11, 236, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (21, 236, 1) matching (USER_ID, TASK_ID);

update or insert into DEPLIST (LID, LIST_NAME) values (1, 'Залы сети') matching (LID);
update or insert into DEPLIST (LID, LIST_NAME) values (2, 'Садовая') matching (LID);
update or insert into DEPLIST_DEPS (LID, DEP_ID) values (1, 11) matching (LID, DEP_ID);
update or insert into DEPLIST_DEPS (LID, DEP_ID) values (1, 13) matching (LID, DEP_ID);
update or insert into DEPLIST_DEPS (LID, DEP_ID) values (2, 11) matching (LID, DEP_ID);
update or insert into DEPLIST_DEPS (LID, DEP_ID) values (2, 12) matching (LID, DEP_ID);
commit;

set term ^;
execute block
as
begin
  if (gen_id(DEPLIST_GN, 0) < 2) then
    execute statement 'alter sequence DEPLIST_GN restart with 2';
end^
set term ;^
commit;

-- Logins other than SYSDBA choose lists and keep the groups.
grant select on DEPARTMENT to public;
grant select on NODES to public;
grant select on FIRMS to public;
grant select, insert, update, delete on DEPLIST to public;
grant select, insert, update, delete on DEPLIST_DEPS to public;
grant usage on sequence DEPLIST_GN to public;
grant execute on procedure PR_GET_DEPLIST_DEPS to public;
grant execute on procedure PR_GET_DEPLISTS to public;
commit;
