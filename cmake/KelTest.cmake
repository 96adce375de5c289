# kel_add_gtest(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [ARGS ...])
# One test executable = one ctest entry. The shared main (tests/harness) gives every
# test process a private Firebird root, private XDG folders and a QCoreApplication.
function(kel_add_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_property(GLOBAL APPEND PROPERTY KEL_GTEST_PROGRAMS ${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS} kel_testmain GTest::gtest GTest::gmock)
  # ARGS: the program's switches under ctest, e.g. a filter leaving out the cases that only its
  # own children run.
  add_test(NAME ${name} COMMAND ${name} ${A_ARGS})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  # The long programs (a longer time-out) start first, so that a machine of few cores ends them
  # together with the rest (ctest starts tests by cost until it has timings of its own).
  # A program whose cases passed with some skipped ends with TestEnv::SkippedExitCode (77; a
  # failure ends with 1 whatever was skipped): ctest shows it as skipped, not as passed. Only the
  # exit code decides, never a line of the output, which may echo a child's.
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${A_TIMEOUT}
    SKIP_RETURN_CODE 77
    COST ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KEL_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
  # The test process, its children, isql and the loopback server find ICU at once (tests/harness);
  # not for the sanitized programs, whose runtime must come first.
  if(NOT name MATCHES "_sanitized$")
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "LD_PRELOAD=${CMAKE_BINARY_DIR}/tests/harness/libkel_fast_icu_probe.so")
    add_dependencies(${name} kel_fast_icu_probe)
  endif()
endfunction()

# GoogleTest prints Qt's texts as text in every test program (tests/harness/QtPrinters.h): the
# programs with the test programs' precompiled header have it from there (KEL_PCH_TEST_HEADERS),
# the others include it before their sources. Called once every target exists, after
# kel_use_precompiled_headers.
set(KEL_TEST_PRINTERS ${CMAKE_CURRENT_LIST_DIR}/../tests/harness/QtPrinters.h)
cmake_path(NORMAL_PATH KEL_TEST_PRINTERS)

function(kel_test_printers)
  get_property(programs GLOBAL PROPERTY KEL_GTEST_PROGRAMS)
  foreach(t IN LISTS programs)
    get_target_property(pch ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(NOT pch)
      target_compile_options(${t} PRIVATE "SHELL:-include ${KEL_TEST_PRINTERS}")
    endif()
  endforeach()
endfunction()
