-- KelPos discount cards: the card rows with the holder's data, card types and kinds, gift-card
-- barcodes, the sale types a register may put on a bill by hand, the field checks of the card
-- table, and the card procedures: classification of a number, the card's next discount
-- threshold, the threshold advice around a bill and the card table's update procedure.
-- Builds on 12-pos-logon (sale types, card kinds and types, field checks) and 20-pos-sale (cards,
-- bills). Tables and columns are made only where they are missing. Card ids are BIGINT above 2^31.
--
-- Stand-ins of this fixture (the pharmacy's own rules are richer): a card type's NUM_PREFIX
-- classifies a number that has no card row yet; DIS_CARD_BOUND holds the purchase sums that
-- reach the next discount of a card type (CARDTYPE null: the sum that earns a new card), with
-- WARN_SUM the distance at which the buyer counts as near; a card's purchases are its OLDSUM.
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
  declare procedure ensure_generator(gen varchar(63), start_value bigint)
  as
  begin
    if (not exists(select 1 from rdb$generators where rdb$generator_name = :gen)) then
    begin
      execute statement 'create sequence ' || gen;
      execute statement 'alter sequence ' || gen || ' restart with ' || start_value;
    end
  end
begin
  execute procedure ensure_domain('POS_BOOLEAN', 'smallint default 0');

  execute procedure ensure_table('DIS_CARD_KIND', 'CARD_KIND integer not null, constraint PK_DIS_CARD_KIND primary key (CARD_KIND)');
  execute procedure ensure_column('DIS_CARD_KIND', 'KIND_NAME', 'varchar(40)');

  execute procedure ensure_table('DIS_CARD_TYPE', 'CARDTYPE integer not null, constraint PK_DIS_CARD_TYPE primary key (CARDTYPE)');
  execute procedure ensure_column('DIS_CARD_TYPE', 'CARDTYPE_NAME', 'varchar(40)');
  execute procedure ensure_column('DIS_CARD_TYPE', 'CARD_KIND', 'integer');
  execute procedure ensure_column('DIS_CARD_TYPE', 'DISCOUNT', 'numeric(15,2)');
  execute procedure ensure_column('DIS_CARD_TYPE', 'CARD_PERIOD', 'integer');
  execute procedure ensure_column('DIS_CARD_TYPE', 'EXT_SALETYPE', 'integer');
  execute procedure ensure_column('DIS_CARD_TYPE', 'NUM_PREFIX', 'varchar(20)');

  execute procedure ensure_table('DIS_CARD', 'CARD_ID bigint not null, constraint PK_DIS_CARD primary key (CARD_ID)');
  execute procedure ensure_column('DIS_CARD', 'CARD_NUM', 'varchar(40)');
  execute procedure ensure_column('DIS_CARD', 'CARDTYPE', 'integer');
  execute procedure ensure_column('DIS_CARD', 'CARD_KIND', 'integer');
  execute procedure ensure_column('DIS_CARD', 'DISCOUNT', 'numeric(15,2)');
  execute procedure ensure_column('DIS_CARD', 'ENDDATE', 'date');
  execute procedure ensure_column('DIS_CARD', 'OLDSUM', 'numeric(15,2) default 0');
  execute procedure ensure_column('DIS_CARD', 'LAST_NUM', 'varchar(40)');
  execute procedure ensure_column('DIS_CARD', 'CREATEDATE', 'timestamp');
  execute procedure ensure_column('DIS_CARD', 'FIO', 'varchar(60)');
  execute procedure ensure_column('DIS_CARD', 'EMAIL', 'varchar(40)');
  execute procedure ensure_column('DIS_CARD', 'PHONE', 'varchar(40)');
  execute procedure ensure_column('DIS_CARD', 'SPAM_ON', 'POS_BOOLEAN');
  execute procedure ensure_column('DIS_CARD', 'ADDR', 'varchar(100)');
  execute procedure ensure_column('DIS_CARD', 'CARD_NODE', 'integer');
  execute procedure ensure_column('DIS_CARD', 'BIRTHDAY', 'date');
  execute procedure ensure_column('DIS_CARD', 'SEX', 'char(1)');
  execute procedure ensure_column('DIS_CARD', 'CUSTOMER_ID', 'varchar(60)');
  execute procedure ensure_column('DIS_CARD', 'ISVALID', 'smallint default 1');

  execute procedure ensure_table('DIS_CARD_BOUND', 'BOUND_ID integer not null, constraint PK_DIS_CARD_BOUND primary key (BOUND_ID)');
  execute procedure ensure_column('DIS_CARD_BOUND', 'CARDTYPE', 'integer');
  execute procedure ensure_column('DIS_CARD_BOUND', 'BOUND_SUM', 'numeric(15,2)');
  execute procedure ensure_column('DIS_CARD_BOUND', 'DISCOUNT', 'numeric(15,2)');
  execute procedure ensure_column('DIS_CARD_BOUND', 'WARN_SUM', 'numeric(15,2)');

  -- Gift-card barcodes: a code starting with PREFIX (of TOTAL_SIZE characters when set) is a
  -- gift card of GIFT_SUM.
  execute procedure ensure_table('GIFT_BARCODE', 'GB_ID integer not null, constraint PK_GIFT_BARCODE primary key (GB_ID)');
  execute procedure ensure_column('GIFT_BARCODE', 'PREFIX', 'varchar(20)');
  execute procedure ensure_column('GIFT_BARCODE', 'TOTAL_SIZE', 'integer');
  execute procedure ensure_column('GIFT_BARCODE', 'GIFT_SUM', 'numeric(15,2)');

  execute procedure ensure_table('SALETYPES', 'SALETYPE_ID integer not null, constraint PK_SALETYPES primary key (SALETYPE_ID)');
  execute procedure ensure_column('SALETYPES', 'SALETYPE_NAME', 'varchar(40)');
  execute procedure ensure_column('SALETYPES', 'ISCALC', 'smallint default 0');
  execute procedure ensure_column('SALETYPES', 'IS_MANUAL', 'smallint default 0');
  execute procedure ensure_column('SALETYPES', 'DISCOUNT', 'numeric(15,2)');
  execute procedure ensure_column('SALETYPES', 'IS_ALL', 'smallint default 0');
  -- The sale types of one register.
  execute procedure ensure_table('KM_SALETYPE', 'POS_ID integer not null, SALETYPE_ID integer not null, '
    || 'constraint PK_KM_SALETYPE primary key (POS_ID, SALETYPE_ID)');

  execute procedure ensure_table('FIELD_CHECK', 'TABLE_NAME varchar(31) not null, FIELD_NAME varchar(31) not null, '
    || 'constraint PK_FIELD_CHECK primary key (TABLE_NAME, FIELD_NAME)');
  execute procedure ensure_column('FIELD_CHECK', 'DISPLAY_NAME', 'varchar(60)');
  execute procedure ensure_column('FIELD_CHECK', 'MANDATORY', 'POS_BOOLEAN');
  execute procedure ensure_column('FIELD_CHECK', 'MASK', 'varchar(60)');
  execute procedure ensure_column('FIELD_CHECK', 'EXAMPLE', 'varchar(60)');
  execute procedure ensure_column('FIELD_CHECK', 'DEF_VALUE', 'varchar(60)');

  execute procedure ensure_generator('G_DIS_CARD', 4100000000);
end^
set term ;^
commit;

set term ^;

-- The classification of a number: its card row when there is one, otherwise the card type with
-- the longest NUM_PREFIX the number starts with, and for that a new card id, the type's discount
-- and the end date after CARD_PERIOD days. An unknown number gives one row of nulls.
create or alter procedure PR_DIS_CARD_TYPE_INFO (CARD_NUM varchar(40))
returns (
  CARD_KIND integer,
  CARDTYPE integer,
  DISCOUNT numeric(15,2),
  ENDDATE date,
  CARD_ID bigint,
  EXT_SALETYPE integer)
as
  declare period integer;
begin
  select first 1 c.CARD_KIND, c.CARDTYPE, c.DISCOUNT, c.ENDDATE, c.CARD_ID, t.EXT_SALETYPE
    from DIS_CARD c
    left join DIS_CARD_TYPE t on t.CARDTYPE = c.CARDTYPE
    where c.CARD_NUM = :CARD_NUM
    into :CARD_KIND, :CARDTYPE, :DISCOUNT, :ENDDATE, :CARD_ID, :EXT_SALETYPE;
  if (CARD_ID is null) then
  begin
    select first 1 t.CARD_KIND, t.CARDTYPE, t.DISCOUNT, t.CARD_PERIOD, t.EXT_SALETYPE
      from DIS_CARD_TYPE t
      where t.NUM_PREFIX is not null and :CARD_NUM starting with t.NUM_PREFIX
      order by char_length(t.NUM_PREFIX) desc
      into :CARD_KIND, :CARDTYPE, :DISCOUNT, :period, :EXT_SALETYPE;
    if (CARDTYPE is not null and CARD_KIND in (1, 2, 3)) then
    begin
      CARD_ID = gen_id(G_DIS_CARD, 1);
      if (period is not null) then
        ENDDATE = current_date + period;
    end
  end
  suspend;
end^

-- A card's purchases and its next threshold for a bill of BILLSUM: IS_NEXT_BOUND 2 when this
-- bill reaches the next threshold, 1 when the buyer stays within WARN_SUM of it, 0 otherwise.
create or alter procedure PR_DIS_CARD_GET_NEXT_BOUND (CARD_NUM varchar(40), BILLSUM numeric(15,2))
returns (
  CARD_SUM numeric(15,2),
  NEXT_BOUND_SUM numeric(15,2),
  NEXT_DISCOUNT numeric(15,2),
  IS_NEXT_BOUND smallint)
as
  declare ctype integer;
  declare warn numeric(15,2);
begin
  IS_NEXT_BOUND = 0;
  select first 1 coalesce(c.OLDSUM, 0), c.CARDTYPE from DIS_CARD c where c.CARD_NUM = :CARD_NUM
    into :CARD_SUM, :ctype;
  if (ctype is null) then
  begin
    suspend;
    exit;
  end
  select first 1 b.BOUND_SUM, b.DISCOUNT, coalesce(b.WARN_SUM, 0)
    from DIS_CARD_BOUND b
    where b.CARDTYPE = :ctype and b.BOUND_SUM > :CARD_SUM
    order by b.BOUND_SUM
    into :NEXT_BOUND_SUM, :NEXT_DISCOUNT, :warn;
  if (NEXT_BOUND_SUM is not null) then
  begin
    if (CARD_SUM + coalesce(BILLSUM, 0) >= NEXT_BOUND_SUM) then
      IS_NEXT_BOUND = 2;
    else if (CARD_SUM + coalesce(BILLSUM, 0) + warn >= NEXT_BOUND_SUM) then
      IS_NEXT_BOUND = 1;
  end
  suspend;
end^

-- The threshold advice for a bill (its sum is PAY_SUM, its card DCARD): with a card, the card's
-- next threshold; without one, IS_NEW_CARD 2 when the bill reaches the sum that earns a card,
-- 1 when it stays within that row's WARN_SUM of it.
create or alter procedure PR_DIS_CARD_WARNING (DOC_ID bigint)
returns (
  CARD_NUM varchar(40),
  BILLSUM numeric(15,2),
  CARD_SUM numeric(15,2),
  NEXT_BOUND_SUM numeric(15,2),
  NEXT_DISCOUNT numeric(15,2),
  IS_NEXT_BOUND smallint,
  NEW_CARD_SUM numeric(15,2),
  IS_NEW_CARD smallint)
as
  declare warn numeric(15,2);
begin
  IS_NEXT_BOUND = 0;
  IS_NEW_CARD = 0;
  select first 1 coalesce(b.PAY_SUM, 0), c.CARD_NUM
    from BILLS b
    left join DIS_CARD c on c.CARD_ID = b.DCARD
    where b.DOC_ID = :DOC_ID
    into :BILLSUM, :CARD_NUM;
  if (BILLSUM is null) then
    exit;
  if (CARD_NUM is not null) then
    select p.CARD_SUM, p.NEXT_BOUND_SUM, p.NEXT_DISCOUNT, p.IS_NEXT_BOUND
      from PR_DIS_CARD_GET_NEXT_BOUND(:CARD_NUM, :BILLSUM) p
      into :CARD_SUM, :NEXT_BOUND_SUM, :NEXT_DISCOUNT, :IS_NEXT_BOUND;
  else
  begin
    select first 1 b.BOUND_SUM, coalesce(b.WARN_SUM, 0)
      from DIS_CARD_BOUND b
      where b.CARDTYPE is null
      order by b.BOUND_SUM
      into :NEW_CARD_SUM, :warn;
    if (NEW_CARD_SUM is not null) then
    begin
      if (BILLSUM >= NEW_CARD_SUM) then
        IS_NEW_CARD = 2;
      else if (BILLSUM + warn >= NEW_CARD_SUM) then
        IS_NEW_CARD = 1;
    end
  end
  suspend;
end^

-- The card table's update procedure: UKIND 1 inserts (a card id made when none is given), 0
-- updates the row OLD_CARD_ID names, 2 deletes it. Only the register's own kinds are stored, a
-- number is stored once.
create or alter exception EX_DIS_CARD 'Ошибка дисконтной карты'^
create or alter procedure PR_DIS_CARD (
  UKIND smallint,
  CARD_ID bigint,
  CARD_NUM varchar(40),
  CARDTYPE integer,
  CARD_KIND integer,
  DISCOUNT numeric(15,2),
  ENDDATE date,
  OLDSUM numeric(15,2),
  LAST_NUM varchar(40),
  FIO varchar(60),
  EMAIL varchar(40),
  PHONE varchar(40),
  SPAM_ON smallint,
  ADDR varchar(100),
  CARD_NODE integer,
  BIRTHDAY date,
  SEX char(1),
  CUSTOMER_ID varchar(60),
  ISVALID smallint,
  OLD_CARD_ID bigint)
returns (
  NEW_CARD_ID bigint)
as
begin
  if (UKIND = 2) then
  begin
    delete from DIS_CARD where CARD_ID = :OLD_CARD_ID;
    NEW_CARD_ID = OLD_CARD_ID;
    exit;
  end
  if (CARD_KIND is null or CARD_KIND not in (1, 2, 3)) then
    exception EX_DIS_CARD 'Карту этого вида нельзя хранить в справочнике';
  if (exists(select 1 from DIS_CARD c where c.CARD_NUM = :CARD_NUM
             and c.CARD_ID is distinct from coalesce(:OLD_CARD_ID, :CARD_ID))) then
    exception EX_DIS_CARD 'Карта с номером ' || :CARD_NUM || ' уже есть';
  if (UKIND = 1) then
  begin
    NEW_CARD_ID = coalesce(CARD_ID, gen_id(G_DIS_CARD, 1));
    insert into DIS_CARD (CARD_ID, CARD_NUM, CARDTYPE, CARD_KIND, DISCOUNT, ENDDATE, OLDSUM, LAST_NUM,
        CREATEDATE, FIO, EMAIL, PHONE, SPAM_ON, ADDR, CARD_NODE, BIRTHDAY, SEX, CUSTOMER_ID, ISVALID)
      values (:NEW_CARD_ID, :CARD_NUM, :CARDTYPE, :CARD_KIND, :DISCOUNT, :ENDDATE, coalesce(:OLDSUM, 0), :LAST_NUM,
        current_timestamp, :FIO, :EMAIL, :PHONE, coalesce(:SPAM_ON, 0), :ADDR,
        coalesce(:CARD_NODE, (select first 1 o.NODE_ID from ORGANIZATION o)), :BIRTHDAY, :SEX, :CUSTOMER_ID,
        coalesce(:ISVALID, 1));
  end
  else
  begin
    update DIS_CARD set CARD_NUM = :CARD_NUM, FIO = :FIO, EMAIL = :EMAIL, PHONE = :PHONE, SPAM_ON = :SPAM_ON,
        ADDR = :ADDR, BIRTHDAY = :BIRTHDAY, SEX = :SEX, CUSTOMER_ID = :CUSTOMER_ID, LAST_NUM = :LAST_NUM,
        OLDSUM = :OLDSUM
      where CARD_ID = :OLD_CARD_ID;
    NEW_CARD_ID = OLD_CARD_ID;
  end
end^
set term ;^
commit;

update or insert into DIS_CARD_KIND (CARD_KIND, KIND_NAME) values (5, 'Промокод') matching (CARD_KIND);

-- Types: own discount cards from "2770", bonus cards from "2990", an external system's cards
-- (sale type 7) from "7777", promo codes from "PROMO".
update or insert into DIS_CARD_TYPE (CARDTYPE, CARDTYPE_NAME, CARD_KIND, DISCOUNT, CARD_PERIOD, EXT_SALETYPE, NUM_PREFIX)
  values (351, 'Дисконтная 5%', 1, 5, 365, null, '2770') matching (CARDTYPE);
update or insert into DIS_CARD_TYPE (CARDTYPE, CARDTYPE_NAME, CARD_KIND, DISCOUNT, CARD_PERIOD, EXT_SALETYPE, NUM_PREFIX)
  values (352, 'Бонусная', 3, 0, null, null, '2990') matching (CARDTYPE);
update or insert into DIS_CARD_TYPE (CARDTYPE, CARDTYPE_NAME, CARD_KIND, DISCOUNT, CARD_PERIOD, EXT_SALETYPE, NUM_PREFIX)
  values (353, 'MAXMA', 1, 0, null, 7, '7777') matching (CARDTYPE);
update or insert into DIS_CARD_TYPE (CARDTYPE, CARDTYPE_NAME, CARD_KIND, DISCOUNT, CARD_PERIOD, EXT_SALETYPE, NUM_PREFIX)
  values (354, 'Промокод', 5, 0, null, null, 'PROMO') matching (CARDTYPE);
update or insert into DIS_CARD_TYPE (CARDTYPE, CARDTYPE_NAME, CARD_KIND, DISCOUNT, CARD_PERIOD, EXT_SALETYPE, NUM_PREFIX)
  values (355, 'Внешняя 9', 4, 0, null, 9, null) matching (CARDTYPE);

update or insert into DIS_CARD (CARD_ID, CARD_NUM, CARDTYPE, CARD_KIND, DISCOUNT, ENDDATE, OLDSUM, FIO, PHONE, EMAIL,
    SEX, BIRTHDAY, ADDR, CUSTOMER_ID, SPAM_ON, ISVALID, CREATEDATE, CARD_NODE)
  values (4000000351, '2770000000011', 351, 1, 5, '2030-12-31', 900, ' Иванова Анна ', '+79001112233', 'anna@example.ru',
    'Ж', '1980-05-17', 'Самара, ул. Мира, 1', 'CUST-351', 1, 1, '2024-01-10 10:00:00', 1) matching (CARD_ID);
update or insert into DIS_CARD (CARD_ID, CARD_NUM, CARDTYPE, CARD_KIND, DISCOUNT, OLDSUM, FIO, ISVALID, CREATEDATE)
  values (4000000352, '2770000000028', 351, 1, 5, 0, 'Петров Пётр', 0, '2024-01-11 10:00:00') matching (CARD_ID);
update or insert into DIS_CARD (CARD_ID, CARD_NUM, CARDTYPE, CARD_KIND, DISCOUNT, OLDSUM, FIO, PHONE, EMAIL, SEX,
    BIRTHDAY, ADDR, CUSTOMER_ID, SPAM_ON, ISVALID, CREATEDATE)
  values (4000000353, '2990000000014', 352, 3, 0, 0, 'Сидоров Сидор', '+79004445566', 'sid@example.ru', 'М',
    '1975-02-03', 'Самара, ул. Ленина, 5', 'CUST-353', 1, 1, '2024-01-12 10:00:00') matching (CARD_ID);

update or insert into DIS_CARD_BOUND (BOUND_ID, CARDTYPE, BOUND_SUM, DISCOUNT, WARN_SUM)
  values (351, 351, 1000, 7, 300) matching (BOUND_ID);
update or insert into DIS_CARD_BOUND (BOUND_ID, CARDTYPE, BOUND_SUM, DISCOUNT, WARN_SUM)
  values (352, 351, 5000, 10, 300) matching (BOUND_ID);
update or insert into DIS_CARD_BOUND (BOUND_ID, CARDTYPE, BOUND_SUM, DISCOUNT, WARN_SUM)
  values (350, null, 2000, null, 500) matching (BOUND_ID);

update or insert into GIFT_BARCODE (GB_ID, PREFIX, TOTAL_SIZE, GIFT_SUM) values (351, '22', null, 500) matching (GB_ID);
update or insert into GIFT_BARCODE (GB_ID, PREFIX, TOTAL_SIZE, GIFT_SUM) values (352, '2233', null, 1000) matching (GB_ID);
update or insert into GIFT_BARCODE (GB_ID, PREFIX, TOTAL_SIZE, GIFT_SUM) values (353, '2244', 13, 3000) matching (GB_ID);
update or insert into GIFT_BARCODE (GB_ID, PREFIX, TOTAL_SIZE, GIFT_SUM) values (354, '2255', null, 0) matching (GB_ID);

-- Sale types a register may choose from the list (ids above 10, neither calculated nor manual,
-- with a discount): 351 for every register, 352 only for register 101, 353 for none.
update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, ISCALC, IS_MANUAL, DISCOUNT, IS_ALL)
  values (351, 'Скидка пенсионерам 3%', 0, 0, 3, 1) matching (SALETYPE_ID);
update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, ISCALC, IS_MANUAL, DISCOUNT, IS_ALL)
  values (352, 'Скидка сотрудникам 10%', 0, 0, 10, 0) matching (SALETYPE_ID);
update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, ISCALC, IS_MANUAL, DISCOUNT, IS_ALL)
  values (353, 'Скидка другой кассе 7%', 0, 0, 7, 0) matching (SALETYPE_ID);
update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, ISCALC, IS_MANUAL, DISCOUNT, IS_ALL)
  values (354, 'Ручная скидка', 0, 1, 5, 1) matching (SALETYPE_ID);
update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, ISCALC, IS_MANUAL, DISCOUNT, IS_ALL)
  values (355, 'Расчётная скидка', 1, 0, 5, 1) matching (SALETYPE_ID);
update or insert into KM_SALETYPE (POS_ID, SALETYPE_ID) values (101, 352) matching (POS_ID, SALETYPE_ID);
update or insert into KM_SALETYPE (POS_ID, SALETYPE_ID) values (102, 353) matching (POS_ID, SALETYPE_ID);

update or insert into FIELD_CHECK (TABLE_NAME, FIELD_NAME, DISPLAY_NAME, MANDATORY, MASK, EXAMPLE, DEF_VALUE)
  values ('DIS_CARD', 'FIO', 'ФИО клиента', 1, null, null, null) matching (TABLE_NAME, FIELD_NAME);
update or insert into FIELD_CHECK (TABLE_NAME, FIELD_NAME, DISPLAY_NAME, MANDATORY, MASK, EXAMPLE, DEF_VALUE)
  values ('DIS_CARD', 'SPAM_ON', 'Участвует в рассылке', 0, null, null, '0') matching (TABLE_NAME, FIELD_NAME);
commit;

grant select on DIS_CARD_TYPE to public;
grant select on DIS_CARD_KIND to public;
grant select on DIS_CARD_BOUND to public;
grant select on GIFT_BARCODE to public;
grant select on KM_SALETYPE to public;
grant execute on procedure PR_DIS_CARD_TYPE_INFO to public;
grant execute on procedure PR_DIS_CARD_GET_NEXT_BOUND to public;
grant execute on procedure PR_DIS_CARD_WARNING to public;
grant execute on procedure PR_DIS_CARD to public;
commit;
