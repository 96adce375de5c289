-- KelPos sale module, shifts, cash operations and advances: the register shift rows and the
-- service bills written through their update procedures (UKIND 1 insert, 0 update, 2 delete),
-- new document ids per node, the rest of an advance, the cash sign of each bill type, locked
-- employees, and senior cashiers for the right check. Register node 2901 of pharmacy 1 sells
-- through the emulator; 2902 is a second register of the same pharmacy. Builds on 12-pos-logon
-- and 20-pos-sale; each table and column is made only where it is missing. Document ids are
-- BIGINT and above 2^31.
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
  declare procedure ensure_generator(gen varchar(63))
  as
  begin
    if (not exists(select 1 from rdb$generators where rdb$generator_name = :gen)) then
      execute statement 'create generator ' || gen;
  end
begin
  execute procedure ensure_domain('POS_BOOLEAN', 'smallint default 0');

  execute procedure ensure_table('KM_SMEN', 'SMEN_ID integer not null, constraint PK_KM_SMEN primary key (SMEN_ID)');
  execute procedure ensure_column('KM_SMEN', 'POS_ID', 'integer');
  execute procedure ensure_column('KM_SMEN', 'KKM_ID', 'integer');
  execute procedure ensure_column('KM_SMEN', 'SMENNO', 'integer');
  execute procedure ensure_column('KM_SMEN', 'STARTDATE', 'timestamp');
  execute procedure ensure_column('KM_SMEN', 'STARTSUM', 'numeric(15,2)');
  execute procedure ensure_column('KM_SMEN', 'SMENSUM', 'numeric(15,2)');
  execute procedure ensure_column('KM_SMEN', 'CLOSEDATE', 'timestamp');
  execute procedure ensure_column('KM_SMEN', 'USMEN_START', 'integer');
  execute procedure ensure_column('KM_SMEN', 'FN_SERIAL', 'varchar(20)');

  execute procedure ensure_table('DOCS', 'DOC_ID bigint not null, constraint PK_DOCS primary key (DOC_ID)');
  execute procedure ensure_column('DOCS', 'DOCTYPE', 'integer');
  execute procedure ensure_column('DOCS', 'SUBTYPE', 'integer');
  execute procedure ensure_column('DOCS', 'DOCNO', 'varchar(20)');
  execute procedure ensure_column('DOCS', 'DOCDATE', 'date');
  execute procedure ensure_column('DOCS', 'CLOSEDATE', 'timestamp');
  execute procedure ensure_column('DOCS', 'CREATEDATE', 'timestamp');
  execute procedure ensure_column('DOCS', 'USER_ID', 'integer');
  execute procedure ensure_column('DOCS', 'DEP_ID', 'integer');
  execute procedure ensure_column('DOCS', 'STATUS', 'smallint default 0');
  execute procedure ensure_column('DOCS', 'DOC_NODE', 'integer');

  execute procedure ensure_table('BILLS', 'DOC_ID bigint not null, constraint PK_BILLS primary key (DOC_ID)');
  execute procedure ensure_column('BILLS', 'SMEN_ID', 'integer');
  execute procedure ensure_column('BILLS', 'USMEN', 'integer');
  execute procedure ensure_column('BILLS', 'BILLSMENNO', 'integer');
  execute procedure ensure_column('BILLS', 'CHIEF_ID', 'integer');
  execute procedure ensure_column('BILLS', 'PAYMENT', 'smallint');
  execute procedure ensure_column('BILLS', 'SALETYPE', 'integer');
  execute procedure ensure_column('BILLS', 'PAID', 'POS_BOOLEAN');
  execute procedure ensure_column('BILLS', 'PAY_SUM', 'numeric(15,2)');
  execute procedure ensure_column('BILLS', 'CACHE_INPUT', 'numeric(15,2)');
  execute procedure ensure_column('BILLS', 'CACHE_PAY', 'numeric(15,2) default 0');
  execute procedure ensure_column('BILLS', 'E_PAY', 'numeric(15,2) default 0');
  execute procedure ensure_column('BILLS', 'AVANS_PAY', 'numeric(15,2) default 0');
  execute procedure ensure_column('BILLS', 'EPAYMENT', 'smallint');
  execute procedure ensure_column('BILLS', 'BANK_TRAN', 'varchar(60)');
  execute procedure ensure_column('BILLS', 'AVANS_ID', 'bigint');
  execute procedure ensure_column('BILLS', 'EADDR', 'varchar(100)');

  execute procedure ensure_table('POSES', 'POS_ID integer not null, constraint PK_POSES primary key (POS_ID)');
  execute procedure ensure_column('POSES', 'DEP_ID', 'integer');
  execute procedure ensure_column('POSES', 'KKM_DRIVER', 'varchar(40)');

  -- A locked employee may not confirm anything.
  execute procedure ensure_column('USERS', 'LOCKED', 'smallint default 0');
  -- The sign with which a bill type's payment counts in the cashier shift's summary.
  execute procedure ensure_column('DOCTYPES', 'PAY_ZNAK', 'smallint');

  -- Document ids: the node's DOC_GN (20-pos-sale) followed by the node's number.
  execute procedure ensure_generator('KM_SMEN_GN');
end^
set term ;^
commit;

-- Shift ids start after the fixture's rows.
set term ^;
execute block
as
  declare variable v bigint;
begin
  execute statement 'select gen_id(KM_SMEN_GN, 0) from RDB$DATABASE' into :v;
  if (v < 29000) then
    execute statement 'alter sequence KM_SMEN_GN restart with 29000';
end^
set term ;^
commit;

update USERS set LOCKED = 0 where LOCKED is null;
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, BASETYPE) values (41, 'Аннулирование', 40) matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, BASETYPE) values (43, 'Внесение', 40) matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, BASETYPE) values (44, 'Выплата', 40) matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, BASETYPE) values (45, 'Открытие смены кассира', 40) matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, BASETYPE) values (46, 'Закрытие смены кассира', 40) matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, BASETYPE) values (47, 'Внесение аванса', 40) matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, BASETYPE) values (48, 'Возврат аванса', 40) matching (DOCTYPE);
update DOCTYPES set PAY_ZNAK = 1 where DOCTYPE in (40, 43, 47);
update DOCTYPES set PAY_ZNAK = -1 where DOCTYPE in (41, 42, 44, 48);
update DOCTYPES set PAY_ZNAK = 0 where DOCTYPE in (45, 46);
commit;

set term ^;
-- A new document id of this database's node: DOC_GN, then the node's number in 3 digits (4 from
-- node 1000 on).
create or alter procedure PR_DOCID (DOCTYPE smallint)
returns (NODE_ID smallint, DOC_ID bigint)
as
begin
  NODE_ID = (select first 1 o.NODE_ID from ORGANIZATION o);
  DOC_ID = gen_id(DOC_GN, 1) * iif(NODE_ID < 1000, 1000, 10000) + NODE_ID;
end^

-- A register shift row. Insert: a new SMEN_ID comes back. A zero start date (30.12.1899) that
-- the program writes means "now": the server's time is stored.
create or alter procedure PR_KM_SMEN (
  UKIND smallint,
  POS_ID integer,
  KKM_ID integer,
  SMENNO integer,
  STARTDATE timestamp,
  STARTSUM numeric(15,2),
  SMENSUM numeric(15,2),
  CLOSEDATE timestamp,
  USMEN_START integer,
  FN_SERIAL varchar(20),
  OLD_SMEN_ID integer,
  OLD_STARTDATE timestamp)
returns (SMEN_ID integer)
as
begin
  if (STARTDATE <= timestamp '1899-12-30 00:00:00' and STARTDATE is distinct from OLD_STARTDATE) then
    STARTDATE = current_timestamp(0);
  if (UKIND = 1) then
  begin
    SMEN_ID = gen_id(KM_SMEN_GN, 1);
    insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, SMENSUM, CLOSEDATE, USMEN_START, FN_SERIAL)
      values (:SMEN_ID, :POS_ID, :KKM_ID, :SMENNO, :STARTDATE, :STARTSUM, :SMENSUM, :CLOSEDATE, :USMEN_START, :FN_SERIAL);
  end
  else if (UKIND = 0) then
  begin
    update KM_SMEN s set s.POS_ID = :POS_ID, s.KKM_ID = :KKM_ID, s.SMENNO = :SMENNO, s.STARTDATE = :STARTDATE,
        s.STARTSUM = :STARTSUM, s.SMENSUM = :SMENSUM, s.CLOSEDATE = :CLOSEDATE, s.USMEN_START = :USMEN_START,
        s.FN_SERIAL = :FN_SERIAL
      where s.SMEN_ID = :OLD_SMEN_ID;
    SMEN_ID = OLD_SMEN_ID;
  end
  else if (UKIND = 2) then
  begin
    delete from KM_SMEN s where s.SMEN_ID = :OLD_SMEN_ID;
    SMEN_ID = OLD_SMEN_ID;
  end
end^

-- A service bill (cashier shift, cash in and out, advances), stored closed. Insert: the id the
-- program took in advance (passed as OLD_DOC_ID) or a new one of the node comes back as DOC_ID.
create or alter procedure PR_KM_BILL_M (
  UKIND smallint,
  BILLTYPE integer,
  BILLNO varchar(20),
  BILLSMENNO integer,
  SMEN_ID integer,
  USMEN integer,
  USER_ID integer,
  CHIEF_ID integer,
  SMENDATE date,
  CLOSEDATE timestamp,
  DEP_ID integer,
  CACHE_PAY numeric(15,2),
  E_PAY numeric(15,2),
  AVANS_PAY numeric(15,2),
  EPAYMENT smallint,
  AVANS_ID bigint,
  CACHE_INPUT numeric(15,2),
  BANK_TRAN varchar(60),
  EADDR varchar(100),
  OLD_DOC_ID bigint)
returns (DOC_ID bigint)
as
declare variable node smallint;
declare variable payment smallint;
declare variable pay_sum numeric(15,2);
begin
  CACHE_PAY = coalesce(CACHE_PAY, 0);
  E_PAY = coalesce(E_PAY, 0);
  AVANS_PAY = coalesce(AVANS_PAY, 0);
  pay_sum = CACHE_PAY + E_PAY + AVANS_PAY;
  payment = case
              when E_PAY = 0 and AVANS_PAY = 0 then 1
              when CACHE_PAY = 0 and AVANS_PAY = 0 then EPAYMENT
              when CACHE_PAY = 0 and E_PAY = 0 then 7
              else 8
            end;
  if (UKIND = 1) then
  begin
    node = (select first 1 o.NODE_ID from ORGANIZATION o);
    DOC_ID = OLD_DOC_ID;
    if (coalesce(DOC_ID, 0) = 0) then
      execute procedure PR_DOCID(40) returning_values :node, :DOC_ID;
    insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, CREATEDATE, USER_ID, DEP_ID, STATUS, DOC_NODE)
      values (:DOC_ID, 40, :BILLTYPE, :BILLNO, :SMENDATE, :CLOSEDATE, current_timestamp, :USER_ID, :DEP_ID, 2, :node);
    insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, CHIEF_ID, PAYMENT, SALETYPE, PAID, PAY_SUM, CACHE_INPUT,
        CACHE_PAY, E_PAY, AVANS_PAY, EPAYMENT, BANK_TRAN, AVANS_ID, EADDR)
      values (:DOC_ID, :SMEN_ID, :USMEN, :BILLSMENNO, :CHIEF_ID, :payment, 1, 1, :pay_sum, :CACHE_INPUT,
        :CACHE_PAY, :E_PAY, :AVANS_PAY, :EPAYMENT, :BANK_TRAN, :AVANS_ID, :EADDR);
  end
  else if (UKIND = 0) then
  begin
    DOC_ID = OLD_DOC_ID;
    update DOCS d set d.SUBTYPE = :BILLTYPE, d.DOCNO = :BILLNO, d.DOCDATE = :SMENDATE, d.CLOSEDATE = :CLOSEDATE,
        d.USER_ID = :USER_ID, d.DEP_ID = :DEP_ID
      where d.DOC_ID = :DOC_ID;
    update BILLS b set b.SMEN_ID = :SMEN_ID, b.USMEN = :USMEN, b.BILLSMENNO = :BILLSMENNO, b.CHIEF_ID = :CHIEF_ID,
        b.PAYMENT = :payment, b.PAY_SUM = :pay_sum, b.CACHE_INPUT = :CACHE_INPUT, b.CACHE_PAY = :CACHE_PAY,
        b.E_PAY = :E_PAY, b.AVANS_PAY = :AVANS_PAY, b.EPAYMENT = :EPAYMENT, b.BANK_TRAN = :BANK_TRAN,
        b.AVANS_ID = :AVANS_ID, b.EADDR = :EADDR
      where b.DOC_ID = :DOC_ID;
  end
  else if (UKIND = 2) then
  begin
    DOC_ID = OLD_DOC_ID;
    delete from BILLS b where b.DOC_ID = :DOC_ID;
    delete from DOCS d where d.DOC_ID = :DOC_ID;
  end
end^

-- One advance (a closed bill of type 47): its sum less what closed sales paid from it and what
-- closed advance returns paid back; the department, its pharmacy node, and the kind it was paid
-- with (the electronic kind when it had an electronic part, else cash). No row when the id is
-- not a closed advance.
create or alter procedure PR_AVANS_REST (AVANS_ID bigint)
returns (AVANS_REST numeric(15,2), AVANS_SUM numeric(15,2), DEP_ID integer, NODE_ID integer, PAYMENT smallint)
as
begin
  for select b.PAY_SUM, d.DEP_ID, dp.NODE_ID, iif(coalesce(b.E_PAY, 0) > 0, b.EPAYMENT, 1)
      from DOCS d
        inner join BILLS b on b.DOC_ID = d.DOC_ID
        left join DEPARTMENT dp on dp.DEP_ID = d.DEP_ID
      where d.DOC_ID = :AVANS_ID and d.SUBTYPE = 47 and d.STATUS = 2
      into :AVANS_SUM, :DEP_ID, :NODE_ID, :PAYMENT
  do
  begin
    AVANS_REST = AVANS_SUM
      - coalesce((select sum(b.AVANS_PAY) from BILLS b inner join DOCS d on d.DOC_ID = b.DOC_ID
                  where b.AVANS_ID = :AVANS_ID and d.SUBTYPE = 40 and d.STATUS = 2), 0)
      - coalesce((select sum(b.PAY_SUM) from BILLS b inner join DOCS d on d.DOC_ID = b.DOC_ID
                  where b.AVANS_ID = :AVANS_ID and d.SUBTYPE = 48 and d.STATUS = 2), 0);
    suspend;
  end
end^
set term ;^
commit;

-- Registers of pharmacy 1: 2901 sells through the emulator, 2902 is another register.
update or insert into NODES (NODE_ID, NODE_NAME, ISKKM, ROOT_ID) values (2901, 'Касса 2', 1, 1) matching (NODE_ID);
update or insert into NODES (NODE_ID, NODE_NAME, ISKKM, ROOT_ID) values (2902, 'Касса 3', 1, 1) matching (NODE_ID);
update or insert into POSES (POS_ID) values (2901) matching (POS_ID);
update or insert into POSES (POS_ID) values (2902) matching (POS_ID);
update POSES set DEP_ID = 11, KKM_DRIVER = 'Эмулятор' where POS_ID in (2901, 2902);

-- Tasks of the register the shift and cash operations check.
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (405, 'Внесение наличных', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (406, 'Аннулирование чека', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (415, 'Просмотр суммы в кассе', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (426, 'Очистка чека', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (427, 'Удаление строки чека', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (428, 'Возврат аванса', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (429, 'Изъятие наличных', 2) matching (TASK_ID);

-- Senior cashiers: Сидорова (23) holds every shift and cash task fully; Кузьмин (24) only in part;
-- Орлова (25) fully but locked; the role "Старшие кассиры" (11) is no employee even with a login.
update or insert into USERS (USER_ID, USER_NAME, USERDB, ROLE_ID, USERTYPE, TABLE_NUM, PASSWRD, LOCKED)
  values (23, 'Сидорова Мария', 'CHIEF1', null, 1, '0023', 'Zvezda-7', 0) matching (USER_ID);
update or insert into USERS (USER_ID, USER_NAME, USERDB, ROLE_ID, USERTYPE, TABLE_NUM, PASSWRD, LOCKED)
  values (24, 'Кузьмин Павел', 'CHIEF2', null, 1, '0024', 'Luna-42', 0) matching (USER_ID);
update or insert into USERS (USER_ID, USER_NAME, USERDB, ROLE_ID, USERTYPE, TABLE_NUM, PASSWRD, LOCKED)
  values (25, 'Орлова Нина', 'CHIEF3', null, 1, '0025', 'Mars-3', 1) matching (USER_ID);
update USERS set USERDB = 'SENIORS', PASSWRD = 'Role-1' where USER_ID = 11;
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (23, 401, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (23, 402, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (23, 403, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (23, 405, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (23, 415, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (23, 429, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (24, 403, 1) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (24, 429, 1) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (25, 403, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (11, 403, 0) matching (USER_ID, TASK_ID);
commit;

-- Advances of register 2902's closed shift: 2900000001001 taken in pharmacy 2 (department 13);
-- 2900000002001 taken here in cash (300), 100 of it used by a sale; 2900000003001 taken here by
-- card (kind 2, 250).
update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, CLOSEDATE)
  values (2801, 2902, 2, 4, '2024-03-01 08:00:00', '2024-03-01 20:00:00') matching (SMEN_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (2900000001001, 40, 47, '0', '2024-03-01', '2024-03-01 09:00:00', 21, 13, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY)
  values (2900000001001, 2801, 1, 1, 1, 1, 500, 500, 0, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (2900000002001, 40, 47, '0', '2024-03-01', '2024-03-01 10:00:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY)
  values (2900000002001, 2801, 1, 2, 1, 1, 300, 300, 0, 0) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (2900000002101, 40, 40, '7', '2024-03-01', '2024-03-01 11:00:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY, AVANS_ID)
  values (2900000002101, 2801, 1, 1, 7, 1, 100, 0, 0, 100, 2900000002001) matching (DOC_ID);
update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS)
  values (2900000003001, 40, 47, '0', '2024-03-01', '2024-03-01 12:00:00', 21, 11, 2) matching (DOC_ID);
update or insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, EPAYMENT, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY, BANK_TRAN)
  values (2900000003001, 2801, 1, 3, 2, 2, 1, 250, 0, 250, 0, '000000000777#AUTH77') matching (DOC_ID);
commit;

set term ^;
execute block
as
begin
  if (exists(select 1 from rdb$roles where rdb$role_name = 'ADMROLE')) then
  begin
    execute statement 'grant execute on procedure PR_DOCID to ADMROLE';
    execute statement 'grant execute on procedure PR_KM_SMEN to ADMROLE';
    execute statement 'grant execute on procedure PR_KM_BILL_M to ADMROLE';
    execute statement 'grant execute on procedure PR_AVANS_REST to ADMROLE';
  end
end^
set term ;^
commit;
grant usage on sequence DOC_GN to procedure PR_DOCID;
grant usage on sequence KM_SMEN_GN to procedure PR_KM_SMEN;
grant all on KM_SMEN to procedure PR_KM_SMEN;
grant all on DOCS to procedure PR_KM_BILL_M;
grant all on BILLS to procedure PR_KM_BILL_M;
grant execute on procedure PR_DOCID to procedure PR_KM_BILL_M;
grant select on ORGANIZATION to procedure PR_DOCID;
grant select on ORGANIZATION to procedure PR_KM_BILL_M;
grant select on DOCS to procedure PR_AVANS_REST;
grant select on BILLS to procedure PR_AVANS_REST;
grant select on DEPARTMENT to procedure PR_AVANS_REST;
commit;
