# Everything here comes from Debian packages installed by scripts/setup.
set(CMAKE_AUTOMOC OFF)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
find_package(PkgConfig REQUIRED)
# Barcode scanners on a serial port (qt6-serialport-dev).
find_package(Qt6 6.4 REQUIRED COMPONENTS SerialPort)
# Caps Lock and the keyboard layout of an X11 session, through Xlib's keyboard extension (libx11-dev).
find_package(X11)

# fbclient ships no CMake or pkg-config file on Debian.
find_path(FIREBIRD_INCLUDE_DIR firebird/Interface.h REQUIRED)
find_library(FBCLIENT_LIBRARY NAMES fbclient REQUIRED)
add_library(Firebird::fbclient UNKNOWN IMPORTED)
set_target_properties(Firebird::fbclient PROPERTIES
  IMPORTED_LOCATION "${FBCLIENT_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${FIREBIRD_INCLUDE_DIR}")

# Where the Firebird 3 engine keeps its plugins, intl module and messages.
find_path(FIREBIRD_LIB_ROOT firebird.msg
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/firebird/3.0 /usr/lib/firebird/3.0 /opt/firebird
  NO_DEFAULT_PATH)
find_program(FIREBIRD_SERVER NAMES firebird PATHS /usr/sbin /opt/firebird/bin)
find_program(FIREBIRD_ISQL NAMES isql-fb isql PATHS /usr/bin /opt/firebird/bin)
# The engine's own log file (fixed when the engine was built).
find_file(FIREBIRD_LOG_FILE NAMES firebird3.0.log firebird.log PATHS /var/log/firebird /opt/firebird NO_DEFAULT_PATH)
if(NOT FIREBIRD_LOG_FILE)
  set(FIREBIRD_LOG_FILE /var/log/firebird/firebird3.0.log)
endif()
