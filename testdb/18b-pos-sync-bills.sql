-- Receipt copies between the server and a register's local file, and the upload of offline
-- work: shifts, document heads with the local sent mark, receipt heads, rows, marking codes,
-- cards and score rows, stock and marking-code stock, delayed bonus operations, and the
-- server's decision whether to take an uploaded receipt (PR_KM_BILL_SYNC) with its follow-up
-- (PR_KM_BILL_SYNC_AFTER). The same schema serves both databases. Other areas may hold some of
-- these tables, so each table and column is made only where it is missing, with the same types.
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
  declare procedure ensure_generator(gen varchar(63))
  as
  begin
    if (not exists(select 1 from rdb$generators where rdb$generator_name = :gen)) then
      execute statement 'create generator ' || gen;
  end
begin
  execute procedure ensure_table('KM_SMEN', 'SMEN_ID integer not null, constraint PK_KM_SMEN primary key (SMEN_ID)');
  execute procedure ensure_column('KM_SMEN', 'POS_ID', 'integer');
  execute procedure ensure_column('KM_SMEN', 'SMENNO', 'integer');
  execute procedure ensure_column('KM_SMEN', 'STARTDATE', 'timestamp');
  execute procedure ensure_column('KM_SMEN', 'STARTSUM', 'numeric(15,2)');
  execute procedure ensure_column('KM_SMEN', 'CLOSEDATE', 'timestamp');

  -- SENTDATE: null for a receipt written offline, set once the server holds it.
  execute procedure ensure_table('DOCS', 'DOC_ID bigint not null, constraint PK_DOCS primary key (DOC_ID)');
  execute procedure ensure_column('DOCS', 'DOC_NODE', 'integer');
  execute procedure ensure_column('DOCS', 'DOCTYPE', 'integer');
  execute procedure ensure_column('DOCS', 'DOCNO', 'varchar(20)');
  execute procedure ensure_column('DOCS', 'DEP_ID', 'integer');
  execute procedure ensure_column('DOCS', 'STATUS', 'smallint default 0');
  execute procedure ensure_column('DOCS', 'CREATEDATE', 'timestamp');
  execute procedure ensure_column('DOCS', 'SENTDATE', 'timestamp');

  execute procedure ensure_table('BILLS', 'DOC_ID bigint not null, constraint PK_BILLS primary key (DOC_ID)');
  execute procedure ensure_column('BILLS', 'SMEN_ID', 'integer');
  execute procedure ensure_column('BILLS', 'PAY_SUM', 'numeric(15,2)');
  execute procedure ensure_column('BILLS', 'DCARD', 'bigint');

  execute procedure ensure_table('DOCITEM', 'DOC_ID bigint not null, NUM integer not null, '
    || 'constraint PK_DOCITEM primary key (DOC_ID, NUM)');
  execute procedure ensure_column('DOCITEM', 'IID', 'bigint');
  execute procedure ensure_column('DOCITEM', 'QTTY', 'integer');
  execute procedure ensure_column('DOCITEM', 'EPRICE', 'numeric(15,2)');

  execute procedure ensure_table('DOCITEM_TAGS', 'DOC_ID bigint not null, NUM integer not null, '
    || 'constraint PK_DOCITEM_TAGS primary key (DOC_ID, NUM)');
  execute procedure ensure_column('DOCITEM_TAGS', 'SGTIN', 'varchar(27)');

  execute procedure ensure_table('BILL_CARDS', 'CARD_NUM varchar(40) not null, DOC_ID bigint not null, '
    || 'constraint PK_BILL_CARDS primary key (CARD_NUM, DOC_ID)');
  execute procedure ensure_column('BILL_CARDS', 'CARD_ID', 'bigint');
  execute procedure ensure_column('BILL_CARDS', 'BONSUM', 'integer');

  execute procedure ensure_table('BILL_SCORE', 'DOC_ID bigint not null, NUM integer not null, '
    || 'constraint PK_BILL_SCORE primary key (DOC_ID, NUM)');
  execute procedure ensure_column('BILL_SCORE', 'SCORE', 'integer');

  execute procedure ensure_table('STOCK', 'DEP_ID integer not null, IID bigint not null, '
    || 'constraint PK_STOCK primary key (DEP_ID, IID)');
  execute procedure ensure_column('STOCK', 'MED_ID', 'integer');
  execute procedure ensure_column('STOCK', 'QTTY', 'integer');

  execute procedure ensure_table('TAG_STOCK', 'NODE_ID integer not null, SGTIN varchar(27) not null, '
    || 'constraint PK_TAG_STOCK primary key (NODE_ID, SGTIN)');
  execute procedure ensure_column('TAG_STOCK', 'SID', 'bigint');
  execute procedure ensure_column('TAG_STOCK', 'STATE', 'char(1)');
  execute procedure ensure_column('TAG_STOCK', 'ERR_TEXT', 'varchar(250)');
  execute procedure ensure_column('TAG_STOCK', 'BAD_STATE', 'varchar(50)');
  execute procedure ensure_column('TAG_STOCK', 'FULL_TAG', 'varchar(200)');

  -- Bonus operations a loyalty module could not send; one row per receipt and operation.
  execute procedure ensure_table('BONUS_DELAY_OPS', 'DOC_ID bigint not null, TID bigint not null, '
    || 'constraint PK_BONUS_DELAY_OPS primary key (DOC_ID, TID)');
  execute procedure ensure_column('BONUS_DELAY_OPS', 'OP', 'smallint');
  execute procedure ensure_column('BONUS_DELAY_OPS', 'POS_ID', 'smallint');
  execute procedure ensure_column('BONUS_DELAY_OPS', 'CREATE_TIME', 'timestamp');
  execute procedure ensure_column('BONUS_DELAY_OPS', 'BS_ID', 'varchar(20)');
  execute procedure ensure_column('BONUS_DELAY_OPS', 'CARD_NUM', 'varchar(40)');
  execute procedure ensure_column('BONUS_DELAY_OPS', 'BONSUM', 'integer');
  execute procedure ensure_column('BONUS_DELAY_OPS', 'TGUID', 'varchar(40)');

  -- Every call of PR_KM_BILL_SYNC_AFTER, in order.
  execute procedure ensure_table('KM_BILL_SYNC_CALLS', 'CALL_ID integer not null, DOC_ID bigint, '
    || 'constraint PK_KM_BILL_SYNC_CALLS primary key (CALL_ID)');
  execute procedure ensure_generator('KM_BILL_SYNC_CALL_GN');

  if (not exists(select 1 from rdb$roles where rdb$role_name = 'ADMROLE')) then
    execute statement 'create role ADMROLE';
end^
set term ;^
commit;

create or alter view TAG_STOCK_V as
select ts.NODE_ID, ts.SGTIN, ts.SID, ts.STATE, ts.ERR_TEXT, ts.BAD_STATE, ts.FULL_TAG
from TAG_STOCK ts;

set term ^;
-- The server takes a receipt it does not hold yet; one it holds is declined (NEED_SYNC 0).
create or alter procedure PR_KM_BILL_SYNC (DOC_ID bigint, CREATEDATE timestamp)
returns (NEED_SYNC smallint)
as
begin
  NEED_SYNC = iif(exists(select 1 from DOCS d where d.DOC_ID = :DOC_ID), 0, 1);
end^

create or alter procedure PR_KM_BILL_SYNC_AFTER (DOC_ID bigint)
as
begin
  insert into KM_BILL_SYNC_CALLS (CALL_ID, DOC_ID) values (gen_id(KM_BILL_SYNC_CALL_GN, 1), :DOC_ID);
end^
set term ;^
commit;

grant select on TAG_STOCK_V to public;
grant all on KM_SMEN to ADMROLE;
grant all on DOCS to ADMROLE;
grant all on BILLS to ADMROLE;
grant all on DOCITEM to ADMROLE;
grant all on DOCITEM_TAGS to ADMROLE;
grant all on BILL_CARDS to ADMROLE;
grant all on BILL_SCORE to ADMROLE;
grant all on TAG_STOCK to ADMROLE;
grant all on BONUS_DELAY_OPS to ADMROLE;
grant execute on procedure PR_KM_BILL_SYNC to ADMROLE;
grant execute on procedure PR_KM_BILL_SYNC_AFTER to ADMROLE;
grant all on KM_BILL_SYNC_CALLS to procedure PR_KM_BILL_SYNC_AFTER;
commit;
