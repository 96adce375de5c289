# What makes a cold build affordable on a small machine:
#  - debug information as a debugger's backtrace needs it (functions, files and lines; no
#    variables, so no variable tracking either): KEL_DEBUG_INFO, "-g1" by default in
#    RelWithDebInfo; pass -DKEL_DEBUG_INFO=-g for full information when stepping through a program;
#  - the gold linker from binutils when the toolchain has it (KEL_LINKER);
#  - precompiled headers (kel_use_precompiled_headers, called once every target is known): Qt's,
#    the standard library's and GoogleTest's headers are parsed once for all the libraries and
#    once for all the test programs, instead of again in every translation unit;
#  - unity builds of the test programs and the product's static libraries (kel_unity_test_programs,
#    kel_unity_libraries);
#  - the test programs' own code at -O1 (kel_optimise_tests).
# KEL_PCH=OFF builds without precompiled headers (the same objects, only slower).

set(KEL_DEBUG_INFO "-g1" CACHE STRING "Debug information of RelWithDebInfo builds (-g1: backtraces with files and lines; -g: variables too)")
if(KEL_DEBUG_INFO)
  # After the build type's own -g on the command line, so this level is the one in force.
  add_compile_options("$<$<CONFIG:RelWithDebInfo>:${KEL_DEBUG_INFO}>")
  if(KEL_DEBUG_INFO STREQUAL "-g1")
    # Variable tracking follows where each local variable lives through the optimised code. -g1
    # writes no variables, yet GCC still runs the tracking, at a third of some files' compile time.
    add_compile_options("$<$<CONFIG:RelWithDebInfo>:-fno-var-tracking-assignments;-fno-var-tracking>")
  endif()
endif()

find_program(KEL_GOLD_LINKER ld.gold)
if(KEL_GOLD_LINKER)
  set(_kel_default_linker gold)
else()
  set(_kel_default_linker "")
endif()
set(KEL_LINKER "${_kel_default_linker}" CACHE STRING "Linker passed as -fuse-ld= (gold, bfd; empty: the compiler's default)")
if(KEL_LINKER)
  add_link_options("-fuse-ld=${KEL_LINKER}")
endif()

option(KEL_PCH "Precompiled headers for the libraries and the test programs" ON)

# Headers every library may use: the standard library's and Qt's most included ones. Only
# headers from outside the project, so that warnings in our own headers still show.
set(KEL_PCH_LIB_HEADERS
  <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <exception> <functional> <map>
  <memory> <optional> <stdexcept> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDate> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QRegularExpression>
  <QSet> <QString> <QStringList> <QTimer> <QVariant>
  <QGuiApplication> <QKeyEvent> <QPainter> <QScreen>
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QFormLayout> <QGridLayout>
  <QHBoxLayout> <QHeaderView> <QLabel> <QLineEdit> <QMenu> <QMessageBox> <QPlainTextEdit>
  <QPushButton> <QStatusBar> <QStyle> <QTableView> <QToolBar> <QToolButton> <QVBoxLayout>
  <QWidget>)
# The test programs' set: the same and GoogleTest, with what tests use most, and GoogleTest's
# printers of Qt's texts, which every test program takes (kel_test_printers). Not QtTest: its
# headers depend on macros that differ from one test program to another (the test's folders).
set(KEL_PCH_TEST_HEADERS ${KEL_PCH_LIB_HEADERS}
  <csignal> <cstdio> <QElapsedTimer> <QProcess> <QStandardPaths> <QThread>
  <gtest/gtest.h> ${CMAKE_SOURCE_DIR}/tests/harness/QtPrinters.h)

# All build-system targets of a directory and the directories below it.
function(_kel_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _kel_targets_below("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether target links (directly or through the project's libraries) a library whose name
# matches pattern. Results are remembered in global properties.
function(_kel_links target pattern out)
  string(MAKE_C_IDENTIFIER "${pattern}" key)
  get_property(known GLOBAL PROPERTY "_kel_links_${key}_${target}" SET)
  if(known)
    get_property(v GLOBAL PROPERTY "_kel_links_${key}_${target}")
    set(${out} ${v} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY "_kel_links_${key}_${target}" FALSE)   # cycles end here
  set(result FALSE)
  set(deps "")
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND deps ${direct})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND deps ${iface})
  endif()
  foreach(dep IN LISTS deps)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
    if(dep MATCHES "${pattern}")
      set(result TRUE)
      break()
    endif()
    if(TARGET "${dep}")
      get_target_property(imported "${dep}" IMPORTED)
      if(NOT imported)
        _kel_links("${dep}" "${pattern}" sub)
        if(sub)
          set(result TRUE)
          break()
        endif()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY "_kel_links_${key}_${target}" ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Gives every library and test program of the project the precompiled headers of its kind.
# A precompiled header is used only by targets compiled as it was (GCC ignores it otherwise,
# with a -Winvalid-pch warning): Qt linked, no sanitizer or symbol visibility of their own; the
# test programs' set also needs GoogleTest linked.
function(kel_use_precompiled_headers)
  if(NOT KEL_PCH)
    return()
  endif()
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)
  set(pchdir ${CMAKE_BINARY_DIR}/pch)
  file(WRITE ${pchdir}/pch_lib.cpp "// Only the precompiled header of the libraries is built here.\n")
  file(WRITE ${pchdir}/pch_test.cpp "// Only the precompiled header of the test programs is built here.\nint main() { return 0; }\n")
  add_library(kel_pch_lib STATIC ${pchdir}/pch_lib.cpp)
  # GCC takes a precompiled header only where every macro it was made with is defined alike, so
  # these targets define only what every Qt user defines (QtCore's macros), and reach the
  # headers of QtGui and QtWidgets through their folders alone.
  set(guiDirs "$<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>"
              "$<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>")
  target_link_libraries(kel_pch_lib PRIVATE Qt6::Core)
  target_include_directories(kel_pch_lib SYSTEM PRIVATE ${guiDirs})
  target_precompile_headers(kel_pch_lib PRIVATE ${KEL_PCH_LIB_HEADERS})
  if(KEL_BUILD_TESTS)
    find_package(GTest REQUIRED)
    add_executable(kel_pch_test ${pchdir}/pch_test.cpp)
    target_link_libraries(kel_pch_test PRIVATE Qt6::Core GTest::gtest)
    target_include_directories(kel_pch_test SYSTEM PRIVATE ${guiDirs})
    target_precompile_headers(kel_pch_test PRIVATE ${KEL_PCH_TEST_HEADERS})
  endif()

  _kel_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    if(t MATCHES "^kel_pch_")
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(options ${t} COMPILE_OPTIONS)
    get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
    if(options MATCHES "sanitize" OR visibility)
      continue()
    endif()
    _kel_links(${t} "^Qt6::" qt)
    if(NOT qt)
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      _kel_links(${t} "^GTest::" gtest)
      # The test programs' set is compiled at the tests' optimisation (KEL_TEST_OPTIMIZE). GCC
      # must not take a header precompiled at another level (it may even crash on one), so
      # the benchmarks, which keep the product's, compile without it.
      get_target_property(dir ${t} SOURCE_DIR)
      if(KEL_TEST_OPTIMIZE AND NOT dir MATCHES "^${CMAKE_SOURCE_DIR}/tests(/|$)")
        set(gtest FALSE)
      endif()
      if(gtest AND TARGET kel_pch_test)
        target_precompile_headers(${t} REUSE_FROM kel_pch_test)
      endif()
    else()
      target_precompile_headers(${t} REUSE_FROM kel_pch_lib)
    endif()
  endforeach()
endfunction()

# The test programs compile as unity builds: the sources of one program are compiled together in
# batches, so Qt's, GoogleTest's and the project's headers and the templates they instantiate are
# compiled once per batch instead of once per file. Most of a test file's compile time goes there,
# not into its own cases. The product's static libraries follow below (kel_unity_libraries).
# KEL_UNITY_TESTS=OFF compiles every test source on its own.
option(KEL_UNITY_TESTS "Test programs compiled as unity builds" ON)
set(KEL_UNITY_BATCH 16 CACHE STRING "Sources of a test program or library compiled together in one unity batch")

# Target t compiles its sources in unity batches of KEL_UNITY_BATCH. A batch includes its
# sources, so GCC takes a type in a source's anonymous namespace for one in a header, and warns of
# every class derived from it or holding a field of it (a test fixture and its tests, a private
# implementation class). In a source compiled on its own that is the usual form, and no warning.
function(_kel_unity_batches t)
  set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                        UNITY_BUILD_BATCH_SIZE ${KEL_UNITY_BATCH})
  target_compile_options(${t} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
endfunction()

function(kel_unity_test_programs)
  if(NOT KEL_UNITY_TESTS OR NOT KEL_BUILD_TESTS)
    return()
  endif()
  _kel_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE" OR t MATCHES "^kel_pch_")
      continue()
    endif()
    _kel_links(${t} "^GTest::" gtest)
    if(gtest)
      _kel_unity_batches(${t})
    endif()
  endforeach()
endfunction()

# The product's static libraries compile as unity builds too, in batches of the same size. A
# source whose file-local names (anonymous namespace) clash with another's of its library, or
# whose macros must not reach the sources after it, is kept out in its folder's CMakeLists.txt
# (SKIP_UNITY_BUILD_INCLUSION) and compiled on its own. The programs, the shared libraries the
# server or a test loads, and the test libraries keep one object per source file.
# KEL_UNITY_LIBS=OFF compiles every source of the libraries on its own.
option(KEL_UNITY_LIBS "The product's static libraries compiled as unity builds" ON)

function(kel_unity_libraries)
  if(NOT KEL_UNITY_LIBS)
    return()
  endif()
  _kel_targets_below(${CMAKE_SOURCE_DIR}/src targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY)$")
      _kel_unity_batches(${t})
    endif()
  endforeach()
endfunction()

# The test programs' own code is optimised one level lower than the product's: -O1 keeps the flow
# analysis GCC's warnings rest on and compiles a test batch in up to a third less time than -O2.
# The product's libraries the tests link stay as the shop gets them, and so do the test libraries,
# which share the libraries' precompiled header: GCC takes a precompiled header only at the level
# it was made with. Empty: the build type's own level.
set(KEL_TEST_OPTIMIZE "-O1" CACHE STRING "Optimisation of the test sources in RelWithDebInfo builds (empty: the build type's own)")

function(kel_optimise_tests)
  if(NOT KEL_TEST_OPTIMIZE OR NOT KEL_BUILD_TESTS)
    return()
  endif()
  _kel_targets_below(${CMAKE_SOURCE_DIR}/tests targets)
  if(TARGET kel_pch_test)
    list(APPEND targets kel_pch_test)   # made as the test programs are compiled
  endif()
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_compile_options(${t} PRIVATE "$<$<CONFIG:RelWithDebInfo>:${KEL_TEST_OPTIMIZE}>")
    endif()
  endforeach()
endfunction()
