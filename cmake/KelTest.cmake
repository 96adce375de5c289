# kel_add_gtest(<name> SOURCES ... [LIBS ...])
# One test executable = one ctest entry. The shared main (tests/harness) gives every
# test process a private Firebird root, private XDG folders and a QCoreApplication.
function(kel_add_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} kel_testmain GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KEL_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
endfunction()
