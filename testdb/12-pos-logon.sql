-- KelPos logon: the organisation and integration rows, employees, roles and their task and
-- department grants, and the reference lists the dictionary modules open. Other areas may hold
-- some of these tables, so each table and column is made only where it is missing, and rows
-- of shared tables go in with "update or insert".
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
  -- Switches are 0/1 columns of a Boolean domain; the query layer reads them as Boolean.
  execute procedure ensure_domain('POS_BOOLEAN', 'smallint default 0');

  execute procedure ensure_column('ORGANIZATION', 'ISOFFICE', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'PRED_NAME', 'varchar(60)');
  execute procedure ensure_column('ORGANIZATION', 'NODE_NAME', 'varchar(60)');
  execute procedure ensure_column('ORGANIZATION', 'FULL_NAME', 'varchar(250)');
  execute procedure ensure_column('ORGANIZATION', 'UADDR', 'varchar(80)');
  execute procedure ensure_column('ORGANIZATION', 'FADDR', 'varchar(80)');
  execute procedure ensure_column('ORGANIZATION', 'INN', 'varchar(12)');
  execute procedure ensure_column('ORGANIZATION', 'KPP', 'varchar(9)');
  execute procedure ensure_column('ORGANIZATION', 'OKPO', 'varchar(20)');
  execute procedure ensure_column('ORGANIZATION', 'OKONH', 'varchar(20)');
  execute procedure ensure_column('ORGANIZATION', 'OKUD', 'varchar(20)');
  execute procedure ensure_column('ORGANIZATION', 'CONTACT', 'varchar(100)');
  execute procedure ensure_column('ORGANIZATION', 'DOPINFO', 'varchar(250)');
  execute procedure ensure_column('ORGANIZATION', 'BANK', 'varchar(100)');
  execute procedure ensure_column('ORGANIZATION', 'BANK_BIK', 'varchar(9)');
  execute procedure ensure_column('ORGANIZATION', 'BANK_RS', 'varchar(20)');
  execute procedure ensure_column('ORGANIZATION', 'BANK_KS', 'varchar(20)');
  execute procedure ensure_column('ORGANIZATION', 'VMN', 'smallint');
  execute procedure ensure_column('ORGANIZATION', 'KM_SNODE_ID', 'integer');
  execute procedure ensure_column('ORGANIZATION', 'MED_ISACTIVE', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'FIXED_DATE', 'date');
  execute procedure ensure_column('ORGANIZATION', 'CLI_ON', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'TOV_INTERVAL', 'smallint');
  execute procedure ensure_column('ORGANIZATION', 'SHORT_VALID_DATE', 'integer');
  execute procedure ensure_column('ORGANIZATION', 'OVERPRICE_RATE', 'integer');
  execute procedure ensure_column('ORGANIZATION', 'WARN_MAX_PRICE', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'WARN_BRAK', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'WARN_VALID_DATE', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'WARN_WRONG_SUPPLIER', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'WARN_OVERPRICE', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'USE_LPRICE', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'USE_OPRICE', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'ITEM_VBARCODE', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'OPTPRICETYPE', 'smallint');
  execute procedure ensure_column('ORGANIZATION', 'ORDER_ISACTIVE', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'PRICING_METHOD', 'smallint');
  execute procedure ensure_column('ORGANIZATION', 'OFFICE_ID', 'integer');
  execute procedure ensure_column('ORGANIZATION', 'MED_BUILD_OFF', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'KEL_DICS', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'AGENT_PREFIX', 'varchar(10)');
  execute procedure ensure_column('ORGANIZATION', 'SCORE_ON', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'SUPPLY_CTRL_SUM', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'PRINT_FORM_CREATOR', 'smallint');
  execute procedure ensure_column('ORGANIZATION', 'KM_STOP_EXPIRED', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'DAYMEDS_AUTO', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'FIN_START', 'date');
  execute procedure ensure_column('ORGANIZATION', 'FIN_PARTNERS_NODES', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'COMBO_PAY_ON', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'AVANS_ON', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'POS_START_OFFICE', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'NO_PRINT_IID_HAS_TAG', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'TAG_MANUAL_INPUT', 'POS_BOOLEAN');
  execute procedure ensure_column('ORGANIZATION', 'REPRICE_CHECK_MAX_PRICE', 'POS_BOOLEAN');

  execute procedure ensure_table('INTEGRATION', 'ID integer not null, constraint PK_INTEGRATION primary key (ID)');
  execute procedure ensure_column('INTEGRATION', 'PRO_INSTALL_POINT', 'varchar(40)');
  execute procedure ensure_column('INTEGRATION', 'ASNA_APT_ID', 'varchar(40)');
  execute procedure ensure_column('INTEGRATION', 'ASNA_MARKETING', 'POS_BOOLEAN');

  -- Employees (USERTYPE 1), roles (2) and the system (0); USERDB is the database login.
  execute procedure ensure_table('USERS', 'USER_ID integer not null, constraint PK_USERS primary key (USER_ID)');
  execute procedure ensure_column('USERS', 'USER_NAME', 'varchar(40)');
  execute procedure ensure_column('USERS', 'USERDB', 'varchar(31)');
  execute procedure ensure_column('USERS', 'ROLE_ID', 'integer');
  execute procedure ensure_column('USERS', 'USERTYPE', 'smallint default 1');
  execute procedure ensure_column('USERS', 'TABLE_NUM', 'varchar(20)');
  execute procedure ensure_column('USERS', 'PASSWRD', 'varchar(64)');
  -- 1: the employee is blocked; his login is no employee's any more.
  execute procedure ensure_column('USERS', 'LOCKED', 'smallint default 0');
  execute procedure ensure_table('JOBS', 'JOB_ID integer not null, constraint PK_JOBS primary key (JOB_ID)');
  execute procedure ensure_column('JOBS', 'JOB_NAME', 'varchar(60)');
  execute procedure ensure_table('TASKS', 'TASK_ID integer not null, constraint PK_TASKS primary key (TASK_ID)');
  execute procedure ensure_column('TASKS', 'TASK_NAME', 'varchar(80)');
  execute procedure ensure_column('TASKS', 'MODULE_ID', 'integer');
  execute procedure ensure_table('USERTASKS', 'USER_ID integer not null, TASK_ID integer not null, '
    || 'constraint PK_USERTASKS primary key (USER_ID, TASK_ID)');
  execute procedure ensure_column('USERTASKS', 'SHOWONLY', 'POS_BOOLEAN');
  execute procedure ensure_table('TASK_CATEGORY', 'CATEGORY integer not null, constraint PK_TASK_CATEGORY primary key (CATEGORY)');
  execute procedure ensure_column('TASK_CATEGORY', 'VISIBLE', 'smallint default 1');
  execute procedure ensure_table('USERDEPS', 'USER_ID integer not null, DEP_ID integer not null, '
    || 'constraint PK_USERDEPS primary key (USER_ID, DEP_ID)');
  execute procedure ensure_column('USERDEPS', 'SHOWONLY', 'POS_BOOLEAN');

  execute procedure ensure_table('DOCTYPES', 'DOCTYPE integer not null, constraint PK_DOCTYPES primary key (DOCTYPE)');
  execute procedure ensure_column('DOCTYPES', 'TYPE_NAME', 'varchar(100)');
  execute procedure ensure_column('DOCTYPES', 'LABEL', 'varchar(100)');
  execute procedure ensure_column('DOCTYPES', 'BASETYPE', 'integer');
  execute procedure ensure_column('DOCTYPES', 'TASK_ID', 'integer');

  -- Nodes: pharmacies (ISKKM 0) and their registers (ISKKM 1, ROOT_ID the pharmacy).
  execute procedure ensure_table('NODES', 'NODE_ID integer not null, constraint PK_NODES primary key (NODE_ID)');
  execute procedure ensure_column('NODES', 'NODE_NAME', 'varchar(100)');
  execute procedure ensure_column('NODES', 'ISKKM', 'smallint default 0');
  execute procedure ensure_column('NODES', 'ROOT_ID', 'integer');
  execute procedure ensure_table('FIRMS', 'FIRM_ID integer not null, constraint PK_FIRMS primary key (FIRM_ID)');
  execute procedure ensure_column('FIRMS', 'FIRM_NAME', 'varchar(100)');
  execute procedure ensure_column('FIRMS', 'INN', 'varchar(12)');
  execute procedure ensure_table('DEPARTMENT', 'DEP_ID integer not null, constraint PK_DEPARTMENT primary key (DEP_ID)');
  execute procedure ensure_column('DEPARTMENT', 'DEP_NAME', 'varchar(100)');
  execute procedure ensure_column('DEPARTMENT', 'NODE_ID', 'integer');
  execute procedure ensure_column('DEPARTMENT', 'VMN', 'smallint');
  execute procedure ensure_column('DEPARTMENT', 'TAX_SYSTEM', 'integer');
  execute procedure ensure_column('DEPARTMENT', 'FIRM_ID', 'integer');
  execute procedure ensure_column('DEPARTMENT', 'FINISHED', 'smallint default 0 not null');
  execute procedure ensure_table('DEPLIST_DEPS', 'LID integer not null, DEP_ID integer not null, '
    || 'constraint PK_DEPLIST_DEPS primary key (LID, DEP_ID)');
  execute procedure ensure_table('POSTS', 'POST_ID integer not null, constraint PK_POSTS primary key (POST_ID)');
  execute procedure ensure_column('POSTS', 'POST_NAME', 'varchar(60)');
  execute procedure ensure_column('POSTS', 'FIO', 'varchar(60)');
  execute procedure ensure_column('POSTS', 'DEP_ID', 'integer');
  execute procedure ensure_table('PLACES', 'PLACE_ID integer not null, constraint PK_PLACES primary key (PLACE_ID)');
  execute procedure ensure_column('PLACES', 'PLACE_NAME', 'varchar(60)');
  execute procedure ensure_column('PLACES', 'NODE_ID', 'integer');

  execute procedure ensure_table('SALETYPES', 'SALETYPE_ID integer not null, constraint PK_SALETYPES primary key (SALETYPE_ID)');
  execute procedure ensure_column('SALETYPES', 'SALETYPE_NAME', 'varchar(40)');
  execute procedure ensure_column('SALETYPES', 'EXT_CALC', 'smallint default 0');
  execute procedure ensure_table('DIS_CARD_KIND', 'CARD_KIND integer not null, constraint PK_DIS_CARD_KIND primary key (CARD_KIND)');
  execute procedure ensure_column('DIS_CARD_KIND', 'KIND_NAME', 'varchar(40)');
  execute procedure ensure_table('DIS_CARD_TYPE', 'CARDTYPE integer not null, constraint PK_DIS_CARD_TYPE primary key (CARDTYPE)');
  execute procedure ensure_column('DIS_CARD_TYPE', 'CARDTYPE_NAME', 'varchar(40)');
  execute procedure ensure_column('DIS_CARD_TYPE', 'CARD_KIND', 'integer');
  execute procedure ensure_column('DIS_CARD_TYPE', 'DISCOUNT', 'numeric(15,2)');
  execute procedure ensure_column('DIS_CARD_TYPE', 'CARD_PERIOD', 'integer');
  execute procedure ensure_column('DIS_CARD_TYPE', 'SALE_WARN', 'varchar(250)');
  execute procedure ensure_column('DIS_CARD_TYPE', 'REQFIELDS_WARN', 'POS_BOOLEAN');
  execute procedure ensure_table('PAYMENTS', 'PAYMENT_ID integer not null, constraint PK_PAYMENTS primary key (PAYMENT_ID)');
  execute procedure ensure_column('PAYMENTS', 'PAYMENT_NAME', 'varchar(40)');
  execute procedure ensure_column('PAYMENTS', 'DISCOUNT_LESS', 'numeric(15,2)');
  execute procedure ensure_column('PAYMENTS', 'ON_POS', 'POS_BOOLEAN');
  execute procedure ensure_column('PAYMENTS', 'PAY_API', 'POS_BOOLEAN');
  execute procedure ensure_column('PAYMENTS', 'SHORT_NAME', 'varchar(10)');
  execute procedure ensure_table('KKMS', 'KKM_ID integer not null, constraint PK_KKMS primary key (KKM_ID)');
  execute procedure ensure_column('KKMS', 'KKM_NAME', 'varchar(60)');
  execute procedure ensure_column('KKMS', 'KKM_MODEL', 'varchar(60)');
  execute procedure ensure_column('KKMS', 'KKMNO', 'integer');
  execute procedure ensure_column('KKMS', 'KKM_NUM', 'varchar(30)');
  execute procedure ensure_column('KKMS', 'KKM_NODE', 'integer');
  execute procedure ensure_table('FIELD_CHECK', 'TABLE_NAME varchar(31) not null, FIELD_NAME varchar(31) not null, '
    || 'constraint PK_FIELD_CHECK primary key (TABLE_NAME, FIELD_NAME)');
  execute procedure ensure_column('FIELD_CHECK', 'DISPLAY_NAME', 'varchar(60)');
  execute procedure ensure_column('FIELD_CHECK', 'MANDATORY', 'POS_BOOLEAN');
  execute procedure ensure_column('FIELD_CHECK', 'MASK', 'varchar(60)');
  execute procedure ensure_column('FIELD_CHECK', 'EXAMPLE', 'varchar(60)');
  execute procedure ensure_column('FIELD_CHECK', 'DEF_VALUE', 'varchar(60)');

  execute procedure ensure_table('COUNTRY', 'COUNTRY_ID integer not null, constraint PK_COUNTRY primary key (COUNTRY_ID)');
  execute procedure ensure_column('COUNTRY', 'COUNTRY_NAME', 'varchar(30)');
  execute procedure ensure_table('VENDOR', 'VENDOR_ID integer not null, constraint PK_VENDOR primary key (VENDOR_ID)');
  execute procedure ensure_column('VENDOR', 'VENDOR_NAME', 'varchar(60)');
  execute procedure ensure_column('VENDOR', 'COUNTRY_ID', 'integer');
  execute procedure ensure_table('MEDKIND', 'KIND_ID integer not null, constraint PK_MEDKIND primary key (KIND_ID)');
  execute procedure ensure_column('MEDKIND', 'KIND_NAME', 'varchar(100)');
  execute procedure ensure_table('INTERNAMES', 'INTER_ID integer not null, constraint PK_INTERNAMES primary key (INTER_ID)');
  execute procedure ensure_column('INTERNAMES', 'INTER_NAME', 'varchar(100)');
  execute procedure ensure_table('PHARMGROUP', 'PHARM_ID integer not null, constraint PK_PHARMGROUP primary key (PHARM_ID)');
  execute procedure ensure_column('PHARMGROUP', 'PHARM_NAME', 'varchar(100)');
  execute procedure ensure_table('DISTRIBUTOR', 'DISTRIBUTOR_ID integer not null, constraint PK_DISTRIBUTOR primary key (DISTRIBUTOR_ID)');
  execute procedure ensure_column('DISTRIBUTOR', 'DISTRIBUTOR_NAME', 'varchar(100)');
  execute procedure ensure_table('BRAND', 'BRAND_ID integer not null, constraint PK_BRAND primary key (BRAND_ID)');
  execute procedure ensure_column('BRAND', 'BRAND_NAME', 'varchar(100)');
  execute procedure ensure_table('TRADEKIND', 'TK_ID integer not null, constraint PK_TRADEKIND primary key (TK_ID)');
  execute procedure ensure_column('TRADEKIND', 'ROOT_ID', 'integer');
  execute procedure ensure_column('TRADEKIND', 'ISROOT', 'smallint default 0');
  execute procedure ensure_column('TRADEKIND', 'TK_NAME', 'varchar(200)');
  execute procedure ensure_table('PARTNERS', 'PARTNER_ID integer not null, constraint PK_PARTNERS primary key (PARTNER_ID)');
  execute procedure ensure_column('PARTNERS', 'PARTNER_NAME', 'varchar(250)');
  execute procedure ensure_column('PARTNERS', 'PARTNERTYPE', 'smallint');
  execute procedure ensure_table('CATEGORIES', 'CAT_ID integer not null, constraint PK_CATEGORIES primary key (CAT_ID)');
  execute procedure ensure_column('CATEGORIES', 'CAT_NAME', 'varchar(60)');
end^
set term ;^
commit;

-- The connected login's employee row; none for a blocked employee, whose logon is then refused.
create or alter view CURRENTUSER_V as
select u.* from USERS u where u.USERTYPE = 1 and upper(u.USERDB) = current_user and coalesce(u.LOCKED, 0) = 0;

-- The connected employee's departments, granted to him or to his role (a full grant wins).
create or alter view USERDEPS_V (DEP_ID, SHOWONLY) as
select ud.DEP_ID, min(ud.SHOWONLY)
from CURRENTUSER_V u, USERDEPS ud
where ud.USER_ID in (u.USER_ID, u.ROLE_ID)
group by ud.DEP_ID;

set term ^;
-- The firm of a node: the firm of its first department.
create or alter procedure PR_NODE_FIRM_ID (NODE_ID integer)
returns (FIRM_ID integer)
as
begin
  FIRM_ID = (select first 1 d.FIRM_ID from DEPARTMENT d
             where d.NODE_ID = :NODE_ID and d.FIRM_ID is not null order by d.DEP_ID);
  suspend;
end^

-- The departments of a department list on which the connected employee holds at least
-- DEP_RIGHT (0 none, 1 partial, 2 full). A list id is its kind and a number: "D" a department,
-- "N" a pharmacy's departments, "F" a firm's, "L" a named group's (DEPLIST_DEPS); "A" alone
-- is every department.
create or alter procedure PR_GET_DEPLIST_DEPS (LID varchar(40), DEP_RIGHT integer)
returns (DEP_ID integer)
as
  declare kind char(1);
  declare num integer;
begin
  kind = left(:LID, 1);
  if (substring(:LID from 2) similar to '[0-9]{1,9}') then
    num = cast(substring(:LID from 2) as integer);
  if (:LID is distinct from 'A' and (num is null or kind not in ('D', 'N', 'F', 'L'))) then
    exit;
  for select d.DEP_ID from DEPARTMENT d
      left join USERDEPS_V ud on ud.DEP_ID = d.DEP_ID
      where (:LID = 'A'
             or (:kind = 'D' and d.DEP_ID = :num)
             or (:kind = 'N' and d.NODE_ID = :num)
             or (:kind = 'F' and d.FIRM_ID = :num)
             or (:kind = 'L' and exists(select 1 from DEPLIST_DEPS l where l.LID = :num and l.DEP_ID = d.DEP_ID)))
        and (:DEP_RIGHT = 0 or (ud.DEP_ID is not null and iif(ud.SHOWONLY = 0, 2, 1) >= :DEP_RIGHT))
      order by d.DEP_ID
      into :DEP_ID
  do
    suspend;
end^
set term ;^
commit;

update ORGANIZATION set PRED_NAME = 'ООО "Здоровье"', NODE_NAME = 'Аптека на Садовой',
  FULL_NAME = 'Общество с ограниченной ответственностью "Здоровье"', UADDR = 'г. Самара, ул. Садовая, 1',
  INN = '6312000001', KPP = '631201001', VMN = 0, OFFICE_ID = 9, ISOFFICE = 0, CLI_ON = 1,
  AGENT_PREFIX = '29', SCORE_ON = 1, PRINT_FORM_CREATOR = 2, KM_STOP_EXPIRED = 1, COMBO_PAY_ON = 1,
  AVANS_ON = 0, POS_START_OFFICE = 1, TAG_MANUAL_INPUT = 1, SHORT_VALID_DATE = 90, KM_SNODE_ID = 101
where NODE_ID = 1;
update or insert into INTEGRATION (ID, PRO_INSTALL_POINT, ASNA_APT_ID, ASNA_MARKETING)
  values (1, 'PT-17', 'ASNA-42', 1) matching (ID);

update or insert into USERS (USER_ID, USER_NAME, USERDB, ROLE_ID, USERTYPE, TABLE_NUM) values (10, 'Кассиры', null, null, 2, null) matching (USER_ID);
update or insert into USERS (USER_ID, USER_NAME, USERDB, ROLE_ID, USERTYPE, TABLE_NUM) values (11, 'Старшие кассиры', null, null, 2, null) matching (USER_ID);
update or insert into USERS (USER_ID, USER_NAME, USERDB, ROLE_ID, USERTYPE, TABLE_NUM) values (21, 'Иванова Анна', 'CASHIER1', 10, 1, '0021') matching (USER_ID);
update or insert into USERS (USER_ID, USER_NAME, USERDB, ROLE_ID, USERTYPE, TABLE_NUM) values (22, 'Петров Олег', 'CASHIER2', 11, 1, '0022') matching (USER_ID);
update or insert into JOBS (JOB_ID, JOB_NAME) values (1, 'Фармацевт') matching (JOB_ID);
update or insert into JOBS (JOB_ID, JOB_NAME) values (2, 'Заведующая') matching (JOB_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (200, 'Сохранение профилей форм', 1) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (401, 'Открыть смену кассира', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (402, 'Закрыть смену кассира', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (403, 'Закрыть смену', 2) matching (TASK_ID);
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (404, 'Возврат', 2) matching (TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (21, 401, 1) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (10, 401, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (21, 402, 1) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (10, 402, 1) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (10, 200, 0) matching (USER_ID, TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (22, 404, 0) matching (USER_ID, TASK_ID);
update or insert into TASK_CATEGORY (CATEGORY, VISIBLE) values (3, 0) matching (CATEGORY);
update or insert into TASK_CATEGORY (CATEGORY, VISIBLE) values (4, 1) matching (CATEGORY);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, LABEL, BASETYPE, TASK_ID) values (40, 'Чек', 'Продажа', null, null) matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, LABEL, BASETYPE, TASK_ID) values (42, 'Возврат', null, 40, 404) matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME, LABEL, BASETYPE, TASK_ID) values (46, 'Закрытие смены кассира', null, 40, 402) matching (DOCTYPE);

update or insert into NODES (NODE_ID, NODE_NAME, ISKKM, ROOT_ID) values (1, 'Аптека на Садовой', 0, null) matching (NODE_ID);
update or insert into NODES (NODE_ID, NODE_NAME, ISKKM, ROOT_ID) values (2, 'Аптека на Ленина', 0, null) matching (NODE_ID);
update or insert into NODES (NODE_ID, NODE_NAME, ISKKM, ROOT_ID) values (101, 'Касса 1', 1, 1) matching (NODE_ID);
update or insert into NODES (NODE_ID, NODE_NAME, ISKKM, ROOT_ID) values (201, 'Касса 1', 1, 2) matching (NODE_ID);
update or insert into FIRMS (FIRM_ID, FIRM_NAME, INN) values (1, 'ООО "Здоровье"', '6312000001') matching (FIRM_ID);
update or insert into FIRMS (FIRM_ID, FIRM_NAME, INN) values (2, 'ИП Смирнова', '631200000222') matching (FIRM_ID);
update or insert into DEPARTMENT (DEP_ID, DEP_NAME, NODE_ID, VMN, TAX_SYSTEM, FIRM_ID, FINISHED) values (11, 'Торговый зал', 1, 0, 1, 1, 0) matching (DEP_ID);
update or insert into DEPARTMENT (DEP_ID, DEP_NAME, NODE_ID, VMN, TAX_SYSTEM, FIRM_ID, FINISHED) values (12, 'Оптика', 1, 1, 2, 2, 0) matching (DEP_ID);
update or insert into DEPARTMENT (DEP_ID, DEP_NAME, NODE_ID, VMN, TAX_SYSTEM, FIRM_ID, FINISHED) values (13, 'Зал на Ленина', 2, null, 1, 1, 0) matching (DEP_ID);
update or insert into USERDEPS (USER_ID, DEP_ID, SHOWONLY) values (21, 11, 1) matching (USER_ID, DEP_ID);
update or insert into USERDEPS (USER_ID, DEP_ID, SHOWONLY) values (10, 11, 0) matching (USER_ID, DEP_ID);
update or insert into USERDEPS (USER_ID, DEP_ID, SHOWONLY) values (21, 13, 1) matching (USER_ID, DEP_ID);
update or insert into POSTS (POST_ID, POST_NAME, FIO, DEP_ID) values (1, 'Заведующая', 'Смирнова Е.В.', null) matching (POST_ID);
update or insert into POSTS (POST_ID, POST_NAME, FIO, DEP_ID) values (2, 'Заведующая', 'Кузнецова И.П.', 12) matching (POST_ID);
update or insert into POSTS (POST_ID, POST_NAME, FIO, DEP_ID) values (3, 'Кассир', 'Иванова А.А.', 11) matching (POST_ID);
update or insert into POSTS (POST_ID, POST_NAME, FIO, DEP_ID) values (4, 'Кассир', null, 11) matching (POST_ID);
update or insert into PLACES (PLACE_ID, PLACE_NAME, NODE_ID) values (1, 'Холодильник', null) matching (PLACE_ID);
update or insert into PLACES (PLACE_ID, PLACE_NAME, NODE_ID) values (2, 'Витрина', 1) matching (PLACE_ID);
update or insert into PLACES (PLACE_ID, PLACE_NAME, NODE_ID) values (3, 'Склад на Ленина', 2) matching (PLACE_ID);

update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) values (1, 'Розница', 0) matching (SALETYPE_ID);
update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) values (7, 'MAXMA', 1) matching (SALETYPE_ID);
update or insert into DIS_CARD_KIND (CARD_KIND, KIND_NAME) values (1, 'Дисконтная') matching (CARD_KIND);
update or insert into DIS_CARD_KIND (CARD_KIND, KIND_NAME) values (2, 'Накопительная') matching (CARD_KIND);
update or insert into DIS_CARD_KIND (CARD_KIND, KIND_NAME) values (3, 'Подарочная') matching (CARD_KIND);
update or insert into DIS_CARD_KIND (CARD_KIND, KIND_NAME) values (4, 'Внешняя') matching (CARD_KIND);
update or insert into DIS_CARD_TYPE (CARDTYPE, CARDTYPE_NAME, CARD_KIND, DISCOUNT, CARD_PERIOD) values (1, 'Пенсионная', 1, 5, 365) matching (CARDTYPE);
update or insert into PAYMENTS (PAYMENT_ID, PAYMENT_NAME, DISCOUNT_LESS, ON_POS, PAY_API, SHORT_NAME) values (1, 'Наличные', 0, 1, 1, 'НАЛ') matching (PAYMENT_ID);
update or insert into PAYMENTS (PAYMENT_ID, PAYMENT_NAME, DISCOUNT_LESS, ON_POS, PAY_API, SHORT_NAME) values (2, 'Банковская карта', 0, 1, 1, 'КАРТА') matching (PAYMENT_ID);
update or insert into PAYMENTS (PAYMENT_ID, PAYMENT_NAME, DISCOUNT_LESS, ON_POS, PAY_API, SHORT_NAME) values (7, 'Сертификат', 0, 1, 0, 'СЕРТ') matching (PAYMENT_ID);
update or insert into PAYMENTS (PAYMENT_ID, PAYMENT_NAME, DISCOUNT_LESS, ON_POS, PAY_API, SHORT_NAME) values (8, 'Комбинированная', 0, 0, 0, 'КОМБ') matching (PAYMENT_ID);
update or insert into KKMS (KKM_ID, KKM_NAME, KKM_MODEL, KKMNO, KKM_NUM, KKM_NODE) values (1, 'ККМ Ленина', 'АТОЛ 30Ф', 1, '00106700001', 2) matching (KKM_ID);
update or insert into KKMS (KKM_ID, KKM_NAME, KKM_MODEL, KKMNO, KKM_NUM, KKM_NODE) values (2, 'ККМ Садовая', 'Пирит 2Ф', 1, '00106700002', 1) matching (KKM_ID);
update or insert into FIELD_CHECK (TABLE_NAME, FIELD_NAME, DISPLAY_NAME, MANDATORY, MASK, EXAMPLE, DEF_VALUE) values ('DIS_CARDS', 'PHONE', 'Телефон', 1, '+7(000)000-00-00', '+7(900)123-45-67', null) matching (TABLE_NAME, FIELD_NAME);
update or insert into FIELD_CHECK (TABLE_NAME, FIELD_NAME, DISPLAY_NAME, MANDATORY, MASK, EXAMPLE, DEF_VALUE) values ('DIS_CARDS', 'CITY', 'Город', 0, null, null, 'Самара') matching (TABLE_NAME, FIELD_NAME);
update or insert into FIELD_CHECK (TABLE_NAME, FIELD_NAME, DISPLAY_NAME, MANDATORY, MASK, EXAMPLE, DEF_VALUE) values ('DIS_CARDS', 'NOT_THERE', 'Нет поля', 1, '000', null, null) matching (TABLE_NAME, FIELD_NAME);

update or insert into COUNTRY (COUNTRY_ID, COUNTRY_NAME) values (1, 'Россия') matching (COUNTRY_ID);
update or insert into COUNTRY (COUNTRY_ID, COUNTRY_NAME) values (2, 'Германия') matching (COUNTRY_ID);
update or insert into VENDOR (VENDOR_ID, VENDOR_NAME, COUNTRY_ID) values (1, 'Фармстандарт', 1) matching (VENDOR_ID);
update or insert into VENDOR (VENDOR_ID, VENDOR_NAME, COUNTRY_ID) values (2, 'Байер', 2) matching (VENDOR_ID);
update or insert into MEDKIND (KIND_ID, KIND_NAME) values (71, 'Лекарства') matching (KIND_ID);
update or insert into INTERNAMES (INTER_ID, INTER_NAME) values (1, 'Ибупрофен') matching (INTER_ID);
update or insert into PHARMGROUP (PHARM_ID, PHARM_NAME) values (1, 'НПВС') matching (PHARM_ID);
update or insert into DISTRIBUTOR (DISTRIBUTOR_ID, DISTRIBUTOR_NAME) values (1, 'Протек') matching (DISTRIBUTOR_ID);
update or insert into BRAND (BRAND_ID, BRAND_NAME) values (1, 'Нурофен') matching (BRAND_ID);
update or insert into TRADEKIND (TK_ID, ROOT_ID, ISROOT, TK_NAME) values (71, null, 1, 'Лекарства') matching (TK_ID);
update or insert into TRADEKIND (TK_ID, ROOT_ID, ISROOT, TK_NAME) values (72, 71, 0, 'Обезболивающие') matching (TK_ID);
update or insert into TRADEKIND (TK_ID, ROOT_ID, ISROOT, TK_NAME) values (73, null, 0, 'Косметика') matching (TK_ID);
update or insert into PARTNERS (PARTNER_ID, PARTNER_NAME, PARTNERTYPE) values (701, 'Катрен', 2) matching (PARTNER_ID);
update or insert into PARTNERS (PARTNER_ID, PARTNER_NAME, PARTNERTYPE) values (702, 'Агент Сидоров', 5) matching (PARTNER_ID);
update or insert into CATEGORIES (CAT_ID, CAT_NAME) values (1, 'Список А') matching (CAT_ID);
update or insert into CATEGORIES (CAT_ID, CAT_NAME) values (2, 'Холод') matching (CAT_ID);
commit;

-- Logins other than SYSDBA read the lists too.
grant select on ORGANIZATION to public;
grant select on INTEGRATION to public;
grant select on DUAL to public;
grant select on USERS to public;
grant select on USERTASKS to public;
grant select on USERDEPS to public;
grant select on TASKS to public;
grant select on JOBS to public;
grant select on TASK_CATEGORY to public;
grant select on DOCTYPES to public;
grant select on CURRENTUSER_V to public;
grant select on USERDEPS_V to public;
commit;
