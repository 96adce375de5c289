-- KelShowDataMatrix's label offsets (table: 22-print-forms.sql): label templates of the back
-- office under "Office\BarCodes\", whose [init] section carries the R parameter (x, y in dots),
-- beside rows the search must pass over. Line ends are CRLF unless a row says otherwise.
insert into PRINT_FORMS (REP_NAME, REP_XML, DELETED, CHANGE_TIME)
values ('Office\BarCodes\A 58x40',
        '[Init]' || ascii_char(13) || ascii_char(10)
        || 'q464' || ascii_char(13) || ascii_char(10)
        || '   R  250 ,  16  ' || ascii_char(13) || ascii_char(10)
        || 'R 999,999' || ascii_char(13) || ascii_char(10)
        || '[Print]' || ascii_char(13) || ascii_char(10)
        || 'P1', 0, '2024-03-01 10:00:00');

-- Only a lower-case r inside the section; the R line after the next section header is not its own.
insert into PRINT_FORMS (REP_NAME, REP_XML, DELETED, CHANGE_TIME)
values ('Office\BarCodes\B no R line',
        '[init]' || ascii_char(13) || ascii_char(10)
        || 'r 40,8' || ascii_char(13) || ascii_char(10)
        || '' || ascii_char(13) || ascii_char(10)
        || '  [Label]' || ascii_char(13) || ascii_char(10)
        || 'R 300,30', 0, '2024-03-01 10:00:00');

-- An apostrophe in the name: found like any other, and the templates after it are read too.
insert into PRINT_FORMS (REP_NAME, REP_XML, DELETED, CHANGE_TIME)
values ('Office\BarCodes\C O''Neil 30x20',
        '[INIT]' || ascii_char(10)
        || 'R80,24' || ascii_char(10), 0, '2024-03-01 10:00:00');

-- [init] after another section whose R line is never read; a folder inside the name; LF ends.
insert into PRINT_FORMS (REP_NAME, REP_XML, DELETED, CHANGE_TIME)
values ('Office\BarCodes\D Pharmacy\after section',
        '[Header]' || ascii_char(10)
        || 'R 1,1' || ascii_char(10)
        || ' [init] ' || ascii_char(10)
        || ascii_char(9) || 'R 120 , 8' || ascii_char(10), 0, '2024-03-01 10:00:00');

-- A third number after Ry is ignored.
insert into PRINT_FORMS (REP_NAME, REP_XML, DELETED, CHANGE_TIME)
values ('Office\BarCodes\E three numbers',
        '[init]' || ascii_char(13) || ascii_char(10)
        || 'R 10,20,30', 0, '2024-03-01 10:00:00');

-- No [init] section at all.
insert into PRINT_FORMS (REP_NAME, REP_XML, DELETED, CHANGE_TIME)
values ('Office\BarCodes\F no init',
        '[Setup]' || ascii_char(13) || ascii_char(10)
        || 'R 5,5', 0, '2024-03-01 10:00:00');

-- Deleted, and rows outside the folder: never listed.
insert into PRINT_FORMS (REP_NAME, REP_XML, DELETED, CHANGE_TIME)
values ('Office\BarCodes\G deleted',
        '[init]' || ascii_char(13) || ascii_char(10)
        || 'R 70,7', 1, '2024-03-01 10:00:00');
insert into PRINT_FORMS (REP_NAME, REP_XML, DELETED, CHANGE_TIME)
values ('Office\Labels\H elsewhere',
        '[init]' || ascii_char(13) || ascii_char(10)
        || 'R 60,6', 0, '2024-03-01 10:00:00');
insert into PRINT_FORMS (REP_NAME, REP_XML, DELETED, CHANGE_TIME)
values ('POS\BarCodes\I register',
        '[init]' || ascii_char(13) || ascii_char(10)
        || 'R 50,5', 0, '2024-03-01 10:00:00');
commit;
