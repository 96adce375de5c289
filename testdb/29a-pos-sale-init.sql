-- KelPos sale module start-up: what the register node's checks, the clock check and the
-- reconciliation with the fiscal register read (the node row, the organisation's pharmacy node
-- and marking place, the registers of the pharmacy, the register's departments), and the two
-- procedures of the start: the unfinished bills of a register removed, and a receipt that the
-- register printed but the program could not save closed afterwards. Builds on 12-pos-logon
-- (users, registers, payment kinds), 16-pos-startup (POSES, NODES), 18-pos-sync (KM_DEPS) and
-- 20-pos-sale (shifts and bills). Other areas may hold some of these tables, so each table and
-- column is made only where it is missing.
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

  execute procedure ensure_column('USERS', 'INN', 'varchar(12)');
  execute procedure ensure_column('ORGANIZATION', 'KM_SNODE_ID', 'integer');
  execute procedure ensure_column('ORGANIZATION', 'CLI_BILL_TEXT', 'varchar(1000)');
  execute procedure ensure_column('PARTNERS', 'BRANCH_ID', 'varchar(14)');
  execute procedure ensure_column('NODES', 'ROOT_ID', 'integer');
  execute procedure ensure_column('POSES', 'DEP_ID', 'integer');
  execute procedure ensure_column('POSES', 'KKM_DRIVER', 'varchar(40)');
  execute procedure ensure_column('POSES', 'BILL_TEXT', 'varchar(1000)');
  execute procedure ensure_column('POSES', 'TAX_SYSTEM', 'smallint');
  execute procedure ensure_column('POSES', 'STOP_REG_BILL', 'POS_BOOLEAN');
  execute procedure ensure_column('POSES', 'BANK_OFFLINE', 'POS_BOOLEAN');
  execute procedure ensure_table('KKMS', 'KKM_ID integer not null, constraint PK_KKMS primary key (KKM_ID)');
  execute procedure ensure_column('KKMS', 'KKMNO', 'integer');
  execute procedure ensure_column('KKMS', 'KKM_NUM', 'varchar(30)');
  execute procedure ensure_column('KKMS', 'KKM_NODE', 'integer');
  execute procedure ensure_table('KM_DEPS', 'POS_ID integer not null, DEP_ID integer not null, '
    || 'constraint PK_KM_DEPS primary key (POS_ID, DEP_ID)');
end^

-- The register's bills that were never closed (status other than 2), with their lines, marking
-- codes, scores and cards.
create or alter procedure PR_KM_DELETE_OPEN_BILLS (POS_ID integer)
as
  declare variable DOC_ID bigint;
begin
  for select d.DOC_ID
      from KM_SMEN s
        join BILLS b on b.SMEN_ID = s.SMEN_ID
        join DOCS d on d.DOC_ID = b.DOC_ID
      where s.POS_ID = :POS_ID and d.DOCTYPE = 40 and d.STATUS is distinct from 2
      into :DOC_ID
  do
  begin
    delete from DOCITEM_TAGS where DOC_ID = :DOC_ID;
    delete from BILL_SCORE where DOC_ID = :DOC_ID;
    delete from BILL_CARDS where DOC_ID = :DOC_ID;
    delete from DOCITEM where DOC_ID = :DOC_ID;
    delete from BILLS where DOC_ID = :DOC_ID;
    delete from DOCS where DOC_ID = :DOC_ID;
  end
end^

-- A receipt the register printed whose save failed: closed with its fiscal data. Posted again at
-- every start while the program keeps the record, so a bill it already closed (or one this
-- database does not hold, or of another register) is left as it is.
create or alter procedure PR_KM_CLOSE_LAST (
  LAST_ID bigint,
  LAST_SUM numeric(15,2),
  POS_ID integer,
  FISC_NUM varchar(20),
  FISC_SIGN varchar(20),
  FISC_DATE timestamp)
as
begin
  if (exists(select 1
             from DOCS d
               join BILLS b on b.DOC_ID = d.DOC_ID
               join KM_SMEN s on s.SMEN_ID = b.SMEN_ID
             where d.DOC_ID = :LAST_ID and s.POS_ID = :POS_ID
               and d.STATUS is distinct from 2)) then
  begin
    update BILLS set FISC_NUM = :FISC_NUM, FISC_SIGN = :FISC_SIGN, FISC_DATE = :FISC_DATE
      where DOC_ID = :LAST_ID;
    update DOCS set STATUS = 2, CLOSEDATE = coalesce(CLOSEDATE, current_timestamp)
      where DOC_ID = :LAST_ID;
  end
end^
set term ;^
commit;

-- The demo register (node 101, driver "Эмулятор") of pharmacy 1: the emulator's serial number is
-- "KEL" and the node padded to five digits; it sells from the sales floor and works without a
-- bank terminal.
update or insert into KKMS (KKM_ID, KKM_NAME, KKM_MODEL, KKMNO, KKM_NUM, KKM_NODE)
  values (3, 'Касса 1 (эмулятор)', 'Эмулятор', 2, 'KEL00101', 1) matching (KKM_ID);
update POSES set DEP_ID = 11, BANK_OFFLINE = 1 where POS_ID = 101;
-- The cashier's tax number goes with each receipt.
update USERS set INN = '631200112233' where USER_ID = 21;
-- Card payment on the registers.
update PAYMENTS set ON_POS = 1, PAY_API = 1 where PAYMENT_ID = 2;
-- The cashiers' group may do a register's daily work: open and close the cashier shift, close
-- the register shift, put cash in and take it out.
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (403, 'Закрыть смену', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (405, 'Внесение', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (429, 'Изъятие', 2) matching (TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (10, 401, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (10, 403, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (10, 405, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (10, 429, 0) matching (USER_ID, TASK_ID);
commit;

grant select on KKMS to public;
grant select on KM_DEPS to public;
grant execute on procedure PR_KM_DELETE_OPEN_BILLS to public;
grant execute on procedure PR_KM_CLOSE_LAST to public;
commit;
