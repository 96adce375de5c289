-- KelPos form profiles: the settings a user with the right chose for a window, one XML per
-- profile, application and window.
create table FORM_PROFILE (
  PROFILE     varchar(40) not null,
  APP_KEY     varchar(40) not null,
  FORM_KEY    varchar(40) not null,
  FORM_XML    blob sub_type binary,
  CHANGE_TIME timestamp,
  constraint PK_FORM_PROFILE primary key (PROFILE, APP_KEY, FORM_KEY)
);

-- Every login's windows read the profiles.
grant select on FORM_PROFILE to public;
commit;
