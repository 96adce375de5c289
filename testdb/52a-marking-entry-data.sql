-- The rows of 52-marking-entry.sql: receipts of this node and of another, of sale (SUBTYPE 40)
-- and other kinds, deleted (STATUS 3) and not, with their goods lines and marking codes.

-- 52001: a deleted sale of department 51 (node 1): 3 packs, a line of quantity 0, a returned
-- line (negative packs), then two codes, one with an apostrophe in its serial. The goods are
-- 12-digit party numbers beginning with "2".
insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DEP_ID, STATUS) values (52001, 40, 40, 51, 3);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR) values (52001, 1, 200000000117, -30, 10);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR) values (52001, 2, 200000000124, 0, 1);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR) values (52001, 3, 200000000131, 1, 1);
insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (52001, 1, '04602193010714SERIAL0000001');
insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (52001, 2, '04602193010714O''BRIEN000002');

-- 52002: a deleted sale without codes: 2 packs of one line.
insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DEP_ID, STATUS) values (52002, 40, 40, 51, 3);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR) values (52002, 1, 200000000124, -2, 1);

-- What cannot be sent again: a deleted return, a deleted sale of node 2, a deleted sale whose
-- department row is missing, a sale that is not deleted.
insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DEP_ID, STATUS) values (52003, 40, 42, 51, 3);
insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DEP_ID, STATUS) values (52004, 40, 40, 53, 3);
insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DEP_ID, STATUS) values (52005, 40, 40, 5999, 3);
insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DEP_ID, STATUS) values (52006, 40, 40, 51, 1);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR) values (52004, 1, 200000000117, -10, 10);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR) values (52006, 1, 200000000117, -10, 10);
commit;
