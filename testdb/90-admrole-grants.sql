-- The employees' role: every login but SYSDBA works under ADMROLE, and a pharmacy's database
-- grants that role all it holds: every table and view, procedure, function and package, sequence
-- and exception. Runs after the other areas (name order), so it covers whatever each made; the
-- employees' logins get the role where they are made.
set term ^;
execute block
as
  declare name varchar(63);
  declare quoted varchar(70);
begin
  if (not exists(select 1 from rdb$roles where rdb$role_name = 'ADMROLE')) then
    execute statement 'create role ADMROLE';

  for select trim(rdb$relation_name) from rdb$relations
      where coalesce(rdb$system_flag, 0) = 0
      into :name do
  begin
    quoted = '"' || replace(name, '"', '""') || '"';
    execute statement 'grant all on ' || quoted || ' to ADMROLE';
  end

  for select trim(rdb$procedure_name) from rdb$procedures
      where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null
      into :name do
  begin
    quoted = '"' || replace(name, '"', '""') || '"';
    execute statement 'grant execute on procedure ' || quoted || ' to ADMROLE';
  end

  -- Functions of PSQL; the external functions of the older kind have no rights to grant.
  for select trim(rdb$function_name) from rdb$functions
      where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null and coalesce(rdb$legacy_flag, 0) = 0
      into :name do
  begin
    quoted = '"' || replace(name, '"', '""') || '"';
    execute statement 'grant execute on function ' || quoted || ' to ADMROLE';
  end

  for select trim(rdb$package_name) from rdb$packages
      where coalesce(rdb$system_flag, 0) = 0
      into :name do
  begin
    quoted = '"' || replace(name, '"', '""') || '"';
    execute statement 'grant execute on package ' || quoted || ' to ADMROLE';
  end

  for select trim(rdb$generator_name) from rdb$generators
      where coalesce(rdb$system_flag, 0) = 0
      into :name do
  begin
    quoted = '"' || replace(name, '"', '""') || '"';
    execute statement 'grant usage on sequence ' || quoted || ' to ADMROLE';
  end

  for select trim(rdb$exception_name) from rdb$exceptions
      where coalesce(rdb$system_flag, 0) = 0
      into :name do
  begin
    quoted = '"' || replace(name, '"', '""') || '"';
    execute statement 'grant usage on exception ' || quoted || ' to ADMROLE';
  end
end^
set term ;^
commit;
