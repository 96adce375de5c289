-- KelPos cash dialogs: the task that lets a user see the cash in the till, granted to the
-- senior cashiers' role only (runs after the logon fixture, whose tables it fills).
update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (415, 'Просмотр суммы в кассе', 2) matching (TASK_ID);
update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (11, 415, 0) matching (USER_ID, TASK_ID);
commit;
