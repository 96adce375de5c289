-- The fixture of KelShowDataMatrix's tests (tables: 50-marking.sql): codes on two nodes and
-- parties for every case of the stock list.

-- Node 1 is this database's node (00-organization); node 2 is another pharmacy.
insert into DEPARTMENT (DEP_ID, NODE_ID, DEP_NAME) values (51, 1, 'Торговый зал');
insert into DEPARTMENT (DEP_ID, NODE_ID, DEP_NAME) values (52, 1, 'Склад маркированных товаров');
insert into DEPARTMENT (DEP_ID, NODE_ID, DEP_NAME) values (53, 2, 'Аптека на Ленина');
insert into KM_DEPS (POS_ID, DEP_ID) values (7, 52);

insert into PARTNERS (PARTNER_ID, PARTNER_NAME) values (501, 'ООО "Пульс"');
insert into PARTNERS (PARTNER_ID, PARTNER_NAME) values (502, 'ЗАО "Катрен"');
insert into PARTIES (PART_ID, PARTNER_ID, INVOICE_NUM, INVOICE_DATE) values (601, 501, 'ПН-1001', '2024-03-05');
insert into PARTIES (PART_ID, PARTNER_ID, INVOICE_NUM, INVOICE_DATE) values (602, 502, 'К-77', '2024-04-12');

insert into MEDICINE (MED_ID, MED_NAME) values (5001, 'Нурофен табл. п/о 200мг №10');
insert into MEDICINE (MED_ID, MED_NAME) values (5002, 'Арбидол капс. 100мг №20');
insert into MEDICINE (MED_ID, MED_NAME) values (5003, 'Ингавирин капс. 90мг №7');
insert into MEDICINE (MED_ID, MED_NAME) values (5004, 'Кагоцел табл. 12мг №10');
insert into MEDICINE (MED_ID, MED_NAME) values (5005, 'Амоксиклав табл. 875мг+125мг №14');
insert into MEDICINE (MED_ID, MED_NAME) values (5006, 'Терафлю пор. №10');
insert into MEDICINE (MED_ID, MED_NAME) values (5007, 'Цитрамон П табл. №10');
insert into MEDICINE (MED_ID, MED_NAME) values (5008, 'Эргоферон табл. №20');
insert into MEDICINE (MED_ID, MED_NAME) values (5009, 'Анаферон детский табл. №20');
insert into MEDICINE (MED_ID, MED_NAME) values (5010, 'Називин спрей наз. 0.05% 10мл');

-- Department 51: which parties the stock list shows, and how their quantities read.
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (2000000011, 2000000011, 601, 5001, 125.50, 10, 'NR2403', 0, 1);  -- 25 parts: 2, 5/10
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (2000000031, 2000000031, 601, 5002, 410.00, 1, 'AR0101', 0, 1);   -- stock 0, codes sold in full
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (2000000041, 2000000041, 601, 5003, 530.00, 1, 'IN0202', 0, 1);   -- stock 0, code on node 2 only
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (2000000051, 2000000051, 602, 5004, 260.00, 1, 'KG0303', 0, 1);   -- stock 0, code accepted here
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (2000000061, 2000000061, 602, 5005, 389.90, 1, 'AM0404', 0, 0);   -- codes on node 2 only, unflagged
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (2000000071, 2000000071, 602, 5006, 99.00, 1, 'TF0505', 0, 1);    -- no codes at all
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (2000000081, 2000000081, 601, 5007, 45.00, 10, 'CP0606', 1, 1);   -- defective, 3/10
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (2000000091, 2000000091, 601, 5008, 480.00, 0, 'ER0707', 0, null); -- divisor 0
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (2000000101, 2000000101, 602, 5009, 320.00, 1, 'AN0808', 0, 1);
-- Department 52: a party derived from the first one (same SID), and IIDs of unequal length.
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (2000000021, 2000000011, 601, 5001, 125.50, 10, 'NR2403', 0, 1);
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (100, 100, 602, 5010, 150.00, 1, 'NZ0909', 0, 1);
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (99, 99, 602, 5010, 150.00, 10, 'NZ0910', 0, 1);

insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (51, 2000000011, 5001, 25);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (51, 2000000031, 5002, 0);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (51, 2000000041, 5003, 0);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (51, 2000000051, 5004, 0);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (51, 2000000061, 5005, 14);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (51, 2000000071, 5006, 10);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (51, 2000000081, 5007, 3);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (51, 2000000091, 5008, 7);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (51, 2000000101, 5009, 12);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (52, 2000000021, 5001, 10);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (52, 100, 5010, 5);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (52, 99, 5010, -13);

-- SID 2000000011 (Нурофен): codes in every state on node 1 and one on node 2. The first full
-- code is stored with "[GS]", the second with real group separators (not a stored form).
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, ERR_TEXT, BAD_STATE, FULL_TAG) values
  (1, '046021930107142PA4dRT8cWx1k', 2000000011, 'A', null, null,
   '0104602193010714212PA4dRT8cWx1k[GS]91EE06[GS]92yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoB');
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, ERR_TEXT, BAD_STATE, FULL_TAG) values
  (1, '046021930107143QB5eSU9dXy2m', 2000000011, 'A', null, '',
   '0104602193010714213QB5eSU9dXy2m' || ascii_char(29) || '91EE06' || ascii_char(29)
   || '9203gbCq42/4Xv/Sr3KhjmXAbWVKP8Gp+kkFtxaH1mtPkB');
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, ERR_TEXT, BAD_STATE, FULL_TAG) values
  (1, '046021930107144RC6fTV0eYz3n', 2000000011, 'A', null, null, null);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, ERR_TEXT, BAD_STATE, FULL_TAG) values
  (1, '046021930107145SD7gUW1fZa4o', 2000000011, 'F', null, null, null);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, ERR_TEXT, BAD_STATE, FULL_TAG) values
  (1, '046021930107146TE8hVX2gAb5p', 2000000011, 'F', null, null, null);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, ERR_TEXT, BAD_STATE, FULL_TAG) values
  (1, '046021930107147UF9iWY3hBc6q', 2000000011, 'P', 'Вскрыта упаковка', 'Повреждена упаковка', null);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, ERR_TEXT, BAD_STATE, FULL_TAG) values
  (1, '046021930107148VG0jXZ4iCd7r', 2000000011, 'T', null, null, null);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, ERR_TEXT, BAD_STATE, FULL_TAG) values
  (2, '046021930107149WH1kYA5jDe8s', 2000000011, 'A', null, null, null);

insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04607017590213AR000000001aa', 2000000031, 'F');
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04607017590213AR000000002bb', 2000000031, 'F');
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (2, '04601969000306IN000000001cc', 2000000041, 'A');
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04602404000237KG000000001dd', 2000000051, 'A');
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (2, '04603679000512AM000000001ee', 2000000061, 'A');
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04605077000211CP000000001ff', 2000000081, 'A');
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04602193000214ER000000001gg', 2000000091, 'A');
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04605310000217AN000000001hh', 2000000101, 'A');
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04600442000318NZ000000001ii', 100, 'A');
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04600442000318NZ000000002jj', 99, 'N');
commit;
