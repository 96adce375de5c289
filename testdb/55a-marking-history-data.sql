-- The rows of 55-marking-history.sql: documents of parties that share a SID, the pack
-- quantities of their codes, parties whose DIVISOR is 0 or NULL, and a code whose serial holds
-- an apostrophe.

insert into DEPARTMENT (DEP_ID, NODE_ID, DEP_NAME) values (551, 1, 'Зал: история партий');
insert into DEPARTMENT (DEP_ID, NODE_ID, DEP_NAME) values (552, 1, 'Склад: история партий');

update or insert into DOCTYPES (DOCTYPE, TYPE_NAME) values (1, 'Приходная накладная') matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME) values (3, 'Расходная накладная') matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME) values (19, 'Инвентаризация') matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME) values (20, 'Коррекция остатков') matching (DOCTYPE);
update or insert into DOCTYPES (DOCTYPE, TYPE_NAME) values (21, 'Частичная инвентаризация') matching (DOCTYPE);

insert into MEDICINE (MED_ID, MED_NAME) values (5501, 'Ибупрофен табл. 200мг №50');
insert into MEDICINE (MED_ID, MED_NAME) values (5502, 'Лоратадин табл. 10мг №10');

-- SID 550000000017: three parties in IID order. 550000000048: a party without documents.
-- 550000000055 and 550000000062: DIVISOR 0 and NULL. 550000000079 has stock but no ITEMS row.
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (550000000017, 550000000017, 601, 5501, 80.00, 10, 'IB2501', 0, 1);
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (550000000024, 550000000017, 601, 5501, 80.00, 10, 'IB2501', 0, 1);
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (550000000031, 550000000017, 601, 5501, 80.00, 1, 'IB2501', 0, 1);
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (550000000048, 550000000048, 602, 5502, 120.00, 1, 'LR2502', 0, 1);
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (550000000055, 550000000055, 602, 5502, 120.00, 0, 'LR2503', 0, 1);
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (550000000062, 550000000062, 602, 5502, 120.00, null, 'LR2504', 0, 1);

insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (551, 550000000017, 5501, 25);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (551, 550000000024, 5501, 20);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (551, 550000000031, 5501, 10);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (551, 550000000048, 5502, 4);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (551, 550000000055, 5502, 9);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (551, 550000000062, 5502, 3);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (551, 550000000079, 5502, 1);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (552, 550000000017, 5501, 0);

-- Codes: accepted (A) and partly sold (P) count into the pack stock, sold in full (F) not.
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, PACKQTTY, PACK_STOCK)
  values (1, '04650001000017IBUPROFEN0001', 550000000017, 'A', 1, 1);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, PACKQTTY, PACK_STOCK)
  values (1, '04650001000017IBUPROFEN0002', 550000000017, 'P', 1, 1);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, PACKQTTY, PACK_STOCK)
  values (1, '04650001000017IBUPROFEN0003', 550000000017, 'F', 1, 0);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, PACKQTTY, PACK_STOCK)
  values (1, '04650001000017Ap''strophe001', 550000000017, 'A', 1, 1);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, PACKQTTY, PACK_STOCK)
  values (1, '04650002000024LORATADIN0001', 550000000048, 'A', 2, 2);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, PACKQTTY, PACK_STOCK)
  values (1, '04650002000024LORATADIN0002', 550000000055, 'F', 1, 0);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, PACKQTTY, PACK_STOCK)
  values (1, '04650002000024LORATADIN0003', 550000000062, 'F', 1, 0);

-- Party 550000000017 (10 parts a pack), department 551, in the order the history reads them:
-- 5501 closed incoming of 50 parts on two lines with a code each; 5502 closed outgoing of 25;
-- 5505 closed count of 30; 5506 its closed correction; 5500 an open incoming of a later day.
-- 5503 is deleted; 5504 belongs to department 552.
insert into DOCS (DOC_ID, REF_ID, DOCDATE, CLOSEDATE, CREATEDATE, DOCTYPE, STATUS, DEP_ID)
  values (5500, 0, '2024-05-04', null, '2024-05-04 09:00:00', 1, 0, 551);
insert into DOCS (DOC_ID, REF_ID, DOCDATE, CLOSEDATE, CREATEDATE, DOCTYPE, STATUS, DEP_ID)
  values (5501, 0, '2024-05-01', '2024-05-01 10:15:30', '2024-05-01 18:00:00', 1, 2, 551);
insert into DOCS (DOC_ID, REF_ID, DOCDATE, CLOSEDATE, CREATEDATE, DOCTYPE, STATUS, DEP_ID)
  values (5502, 0, '2024-05-02', '2024-05-02 11:00:00', '2024-05-02 08:00:00', 3, 2, 551);
insert into DOCS (DOC_ID, REF_ID, DOCDATE, CLOSEDATE, CREATEDATE, DOCTYPE, STATUS, DEP_ID)
  values (5503, 0, '2024-05-02', '2024-05-02 12:00:00', '2024-05-02 09:00:00', 1, 3, 551);
insert into DOCS (DOC_ID, REF_ID, DOCDATE, CLOSEDATE, CREATEDATE, DOCTYPE, STATUS, DEP_ID)
  values (5504, 0, '2024-05-02', '2024-05-02 13:00:00', '2024-05-02 10:00:00', 1, 2, 552);
insert into DOCS (DOC_ID, REF_ID, DOCDATE, CLOSEDATE, CREATEDATE, DOCTYPE, STATUS, DEP_ID)
  values (5505, 0, '2024-05-03', '2024-05-03 20:00:00', '2024-05-03 19:00:00', 19, 2, 551);
insert into DOCS (DOC_ID, REF_ID, DOCDATE, CLOSEDATE, CREATEDATE, DOCTYPE, STATUS, DEP_ID)
  values (5506, 5505, '2024-05-03', '2024-05-03 20:05:00', '2024-05-03 07:00:00', 20, 1, 551);
-- Party 550000000024: one closed incoming. Party 550000000031 (1 part a pack): an open count.
insert into DOCS (DOC_ID, REF_ID, DOCDATE, CLOSEDATE, CREATEDATE, DOCTYPE, STATUS, DEP_ID)
  values (5507, 0, '2024-05-01', '2024-05-01 10:20:00', '2024-05-01 10:00:00', 1, 2, 551);
insert into DOCS (DOC_ID, REF_ID, DOCDATE, CLOSEDATE, CREATEDATE, DOCTYPE, STATUS, DEP_ID)
  values (5508, 0, '2024-05-05', null, '2024-05-05 10:00:00', 19, 0, 551);
-- Parties 550000000055 (DIVISOR 0): an incoming and a closed count; 550000000062 (NULL): one line.
insert into DOCS (DOC_ID, REF_ID, DOCDATE, CLOSEDATE, CREATEDATE, DOCTYPE, STATUS, DEP_ID)
  values (5510, 0, '2024-05-01', '2024-05-01 10:00:00', '2024-05-01 09:00:00', 1, 2, 551);
insert into DOCS (DOC_ID, REF_ID, DOCDATE, CLOSEDATE, CREATEDATE, DOCTYPE, STATUS, DEP_ID)
  values (5511, 0, '2024-05-02', '2024-05-02 10:00:00', '2024-05-02 09:00:00', 19, 2, 551);
insert into DOCS (DOC_ID, REF_ID, DOCDATE, CLOSEDATE, CREATEDATE, DOCTYPE, STATUS, DEP_ID)
  values (5512, 0, '2024-05-01', '2024-05-01 10:00:00', '2024-05-01 09:00:00', 1, 2, 551);

insert into DOCITEM (DOC_ID, NUM, IID, QTTY) values (5500, 1, 550000000017, 10);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY) values (5501, 1, 550000000017, 30);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY) values (5501, 2, 550000000017, 20);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY) values (5502, 1, 550000000017, -25);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY) values (5503, 1, 550000000017, 100);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY) values (5504, 1, 550000000017, 70);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY) values (5505, 1, 550000000017, 30);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY) values (5506, 1, 550000000017, 5);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY) values (5507, 1, 550000000024, 20);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY) values (5508, 1, 550000000031, 10);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY) values (5510, 1, 550000000055, 7);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY) values (5511, 1, 550000000055, 9);
insert into DOCITEM (DOC_ID, NUM, IID, QTTY) values (5512, 1, 550000000062, 3);

insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (5501, 1, '04650001000017IBUPROFEN0001');
insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (5501, 2, '04650001000017IBUPROFEN0002');
commit;
