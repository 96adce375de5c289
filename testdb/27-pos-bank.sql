-- KelPos bank-card module: the register nodes' bank settings and the bill columns the start-up
-- check of card operations reads (status and sub-type of the document, reference and card part of
-- the bill). Node 2701 pays through the simulated terminal whose folder the test writes into
-- BANK_LIBPATH; node 2702 is bank-offline; node 2703 has no bank. Bills of node 2701: a closed
-- sale, an open one, a stored advance.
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
  execute procedure ensure_table('POSES', 'POS_ID integer not null, constraint PK_POSES primary key (POS_ID)');
  execute procedure ensure_column('POSES', 'BANK_TYPE', 'varchar(20)');
  execute procedure ensure_column('POSES', 'BANK_OFFLINE', 'POS_BOOLEAN');
  execute procedure ensure_column('POSES', 'BANK_LIBPATH', 'varchar(255)');
  execute procedure ensure_column('POSES', 'BANK_CURR_ID', 'integer');
  execute procedure ensure_column('POSES', 'BANK_TIMEOUT', 'integer');
  execute procedure ensure_column('POSES', 'BANK_TIMEOUT_CLDAY', 'integer');

  execute procedure ensure_table('DOCS', 'DOC_ID bigint not null, constraint PK_DOCS primary key (DOC_ID)');
  execute procedure ensure_column('DOCS', 'SUBTYPE', 'integer');
  execute procedure ensure_column('DOCS', 'STATUS', 'smallint default 0');
  execute procedure ensure_table('BILLS', 'DOC_ID bigint not null, constraint PK_BILLS primary key (DOC_ID)');
  execute procedure ensure_column('BILLS', 'E_PAY', 'numeric(15,2) default 0');
  execute procedure ensure_column('BILLS', 'EPAYMENT', 'smallint');
  execute procedure ensure_column('BILLS', 'BANK_TRAN', 'varchar(60)');
  execute procedure ensure_column('BILLS', 'PAID', 'POS_BOOLEAN');
end^
set term ;^
commit;

update or insert into POSES (POS_ID, BANK_TYPE, BANK_OFFLINE, BANK_LIBPATH, BANK_CURR_ID, BANK_TIMEOUT, BANK_TIMEOUT_CLDAY)
  values (2701, 'СБРФ', 0, null, 0, 60, 120) matching (POS_ID);
update or insert into POSES (POS_ID, BANK_TYPE, BANK_OFFLINE, BANK_LIBPATH, BANK_CURR_ID, BANK_TIMEOUT, BANK_TIMEOUT_CLDAY)
  values (2702, 'СБРФ', 1, null, null, 60, 120) matching (POS_ID);
update or insert into POSES (POS_ID, BANK_TYPE, BANK_OFFLINE, BANK_LIBPATH, BANK_CURR_ID, BANK_TIMEOUT, BANK_TIMEOUT_CLDAY)
  values (2703, null, null, null, null, null, null) matching (POS_ID);
commit;

insert into DOCS (DOC_ID, SUBTYPE, STATUS) values (2700000001, 40, 2);
insert into BILLS (DOC_ID, E_PAY, EPAYMENT, BANK_TRAN, PAID) values (2700000001, 300, 2, '000000000101#AUTH01', 1);
insert into DOCS (DOC_ID, SUBTYPE, STATUS) values (2700000002, 40, 0);
insert into BILLS (DOC_ID, E_PAY, EPAYMENT, BANK_TRAN, PAID) values (2700000002, 0, null, null, 0);
insert into DOCS (DOC_ID, SUBTYPE, STATUS) values (2700000003, 47, 0);
insert into BILLS (DOC_ID, E_PAY, EPAYMENT, BANK_TRAN, PAID) values (2700000003, 150.5, 2, null, 1);
insert into DOCS (DOC_ID, SUBTYPE, STATUS) values (2700000004, 40, 0);
insert into BILLS (DOC_ID, E_PAY, EPAYMENT, BANK_TRAN, PAID) values (2700000004, 0, null, null, 0);
insert into DOCS (DOC_ID, SUBTYPE, STATUS) values (2700000005, 42, 2);
insert into BILLS (DOC_ID, E_PAY, EPAYMENT, BANK_TRAN, PAID) values (2700000005, 100, 2, null, 1);
commit;

grant all on POSES to public;
grant select on DOCS to public;
grant select on BILLS to public;

-- The register settings task: Петров Олег (22) holds it fully, Иванова Анна (21) not at all.
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (411, 'Настройки кассы', 2) matching (TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (22, 411, 0) matching (USER_ID, TASK_ID);
commit;
