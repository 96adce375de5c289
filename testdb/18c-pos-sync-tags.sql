-- KelPos synchronisation, the configured table every register needs to sell marked goods offline:
-- the marking-code stock of the register's departments (TAG_STOCK rows whose party, SID, is an
-- item with positive stock in a department of KM_DEPS for the register, as PR_KM_BILLITEM_TAG
-- finds a code's party: the item itself or one split from it), copied after the dictionaries and
-- the stock at every start on the server and mirrored, so a code received after the register's
-- file was made reaches it and one no longer in its departments' stock leaves it. Builds on
-- 18-pos-sync (KM_SYNCTABLES, KM_DEPS, STOCK, ITEMS) and 18b-pos-sync-bills (TAG_STOCK).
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
  -- An item split from a party names the party it came from.
  execute procedure ensure_column('ITEMS', 'SID', 'bigint');
end^
set term ;^
commit;

update or insert into KM_SYNCTABLES (NUM, TABLE_NAME, KEYFIELDS, DELAFTER, SELECTSQL, EXCLFIELDS, AFTER_DICS)
  values (20, 'TAG_STOCK', 'SGTIN;NODE_ID', 1,
    'select ts.* from TAG_STOCK ts where exists(select 1 from KM_DEPS d, STOCK st, ITEMS i '
    || 'where d.POS_ID = :NODE_ID and st.DEP_ID = d.DEP_ID and st.QTTY > 0 and i.IID = st.IID '
    || 'and (i.IID = ts.SID or i.SID = ts.SID))', null, 1)
  matching (NUM);
commit;
