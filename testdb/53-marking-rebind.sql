-- KelShowDataMatrix's code re-binding and marked-goods flag (tables: 50-marking.sql): parties
-- with 12-digit IIDs and SIDs in departments of their own, and codes with their quantities.
set term ^;
execute block
as
begin
  -- The quantity a code still holds, in packs: below 1 once a pack is partly sold.
  if (not exists(select 1 from rdb$relation_fields
                 where rdb$relation_name = 'TAG_STOCK' and rdb$field_name = 'QTTY')) then
    execute statement 'alter table TAG_STOCK add QTTY numeric(15,3)';
end^
set term ;^
commit;

insert into DEPARTMENT (DEP_ID, NODE_ID, DEP_NAME) values (531, 1, 'Зал маркированных товаров');
insert into DEPARTMENT (DEP_ID, NODE_ID, DEP_NAME) values (532, 1, 'Резерв маркированных товаров');
insert into DEPARTMENT (DEP_ID, NODE_ID, DEP_NAME) values (533, 2, 'Аптека на Садовой');

insert into MEDICINE (MED_ID, MED_NAME) values (5301, 'Парацетамол табл. 500мг №20');
insert into MEDICINE (MED_ID, MED_NAME) values (5302, 'Омепразол капс. 20мг №30');

-- SID 200530000017: the primary party and two derived ones, one of them on node 2.
-- SID 200530000048: another primary party of the same goods. SID 200530000055: other goods,
-- not flagged as marked goods.
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (200530000017, 200530000017, 601, 5301, 54.00, 10, 'PC2501', 0, 1);
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (200530000024, 200530000017, 601, 5301, 54.00, 10, 'PC2501', 0, 1);
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (200530000031, 200530000017, 601, 5301, 54.00, 10, 'PC2501', 0, 1);
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (200530000048, 200530000048, 602, 5301, 56.00, 10, 'PC2502', 0, 1);
insert into ITEMS (IID, SID, PART_ID, MED_ID, RPRICE, DIVISOR, SERIA, BAD, HAS_TAGS)
  values (200530000055, 200530000055, 602, 5302, 310.00, 1, 'OM2503', 0, 0);

-- SID 200530000017 holds 2 + 1 packs in node 1's departments, and 7 parts on node 2.
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (531, 200530000017, 5301, 20);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (532, 200530000024, 5301, 10);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (533, 200530000031, 5301, 7);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (531, 200530000048, 5301, 5);
insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (531, 200530000055, 5302, 4);

-- Three active codes of one pack each cover SID 200530000017's three packs; one of them has an
-- apostrophe in its serial. The code sold and the one only registered are not found.
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, QTTY) values (1, '04650053000017RB000000001aa', 200530000017, 'A', 1);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, QTTY) values (1, '04650053000017RB000000002bb', 200530000017, 'A', 1);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, QTTY) values (1, '04650053000017RB00000000''3c', 200530000017, 'P', 1);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, QTTY) values (1, '04650053000017RB000000004dd', 200530000017, 'F', 0);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, QTTY) values (1, '04650053000017RB000000005ee', 200530000017, 'N', 1);
-- Half a pack left of SID 200530000048's code on node 1 (the other is on node 2, not found
-- here); the code of the other goods.
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, QTTY) values (1, '04650053000048RB000000001gg', 200530000048, 'P', 0.5);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, QTTY) values (2, '04650053000048RB000000002ii', 200530000048, 'A', 1);
insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, QTTY) values (1, '04650053000055OM000000001hh', 200530000055, 'A', 1);
commit;
