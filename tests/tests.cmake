# Unit tests sit beside the code they test (src/<subsystem>/*_test.cc); the
# end-to-end tests, which run the built binary, sit in tests/.
find_package(GTest REQUIRED)
include(GoogleTest)

# The slowest test takes seconds: one that hangs fails after this many.
set(ARKLET_TEST_TIMEOUT 120)

file(GLOB ARKLET_UNIT_TESTS CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/*/*_test.cc)
add_executable(arklet_unit_tests ${ARKLET_UNIT_TESTS}
               tests/support/temp_dir.cc tests/support/faulty_host.cc
               tests/support/expected_output.cc)
target_include_directories(arklet_unit_tests PRIVATE tests)
target_link_libraries(arklet_unit_tests PRIVATE arklet_core arklet_msggen
                      GTest::gtest GTest::gtest_main)
# The expected unknown-error notice names the maintainer this build names.
target_compile_definitions(arklet_unit_tests PRIVATE
  "ARKLET_MAINTAINER_NAME=\"${maintainerName}\""
  "ARKLET_MAINTAINER_ADDRESS=\"${maintainerAddress}\"")
gtest_discover_tests(arklet_unit_tests DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT ${ARKLET_TEST_TIMEOUT})

file(GLOB ARKLET_E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cc)
add_executable(arklet_e2e_tests ${ARKLET_E2E_TESTS}
               tests/support/temp_dir.cc tests/support/run_binary.cc
               tests/support/expected_output.cc
               tests/support/numbered_area.cc)
target_include_directories(arklet_e2e_tests PRIVATE tests)
target_link_libraries(arklet_e2e_tests PRIVATE arklet_msggen GTest::gtest
                      GTest::gtest_main util)
target_compile_definitions(arklet_e2e_tests PRIVATE
  "ARKLET_BINARY=\"$<TARGET_FILE:arklet>\""
  "ARKLET_MAINTAINER_NAME=\"${maintainerName}\""
  "ARKLET_MAINTAINER_ADDRESS=\"${maintainerAddress}\"")
if(ARKLET_SANITIZE)
  # Some limits mean nothing to a binary that the sanitizers watch.
  target_compile_definitions(arklet_e2e_tests PRIVATE ARKLET_SANITIZED)
endif()
add_dependencies(arklet_e2e_tests arklet)
gtest_discover_tests(arklet_e2e_tests DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT ${ARKLET_TEST_TIMEOUT})

# The example tosser hook, run with this build's arklet and message generator.
add_test(NAME Examples.TosserHookArchivesAroundTheTosser
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tosser_hook_test.sh
                 $<TARGET_FILE:arklet> $<TARGET_FILE:msggen>
                 ${CMAKE_SOURCE_DIR}/examples/tosser-hook)
set_tests_properties(Examples.TosserHookArchivesAroundTheTosser
                     PROPERTIES TIMEOUT ${ARKLET_TEST_TIMEOUT})

# The example logrotate file's archive rotation between, during and after
# runs of this build's arklet.
add_test(NAME Examples.RotationKeepsEveryRecordOnce
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/rotation_test.sh
                 $<TARGET_FILE:arklet> $<TARGET_FILE:msggen>
                 ${CMAKE_SOURCE_DIR}/examples/logrotate)
set_tests_properties(Examples.RotationKeepsEveryRecordOnce
                     PROPERTIES TIMEOUT ${ARKLET_TEST_TIMEOUT})

# Runs killed at every record of the archive, in this process's own children
# through a host that kills them, then the archive rotated by each common
# method, with and without the example logrotate file's lock and check.
add_executable(arklet_rotation_tests tests/rotation/killed_run_rotation_test.cc
               tests/support/temp_dir.cc tests/support/numbered_area.cc)
target_include_directories(arklet_rotation_tests PRIVATE tests)
target_link_libraries(arklet_rotation_tests PRIVATE arklet_core arklet_msggen
                      GTest::gtest GTest::gtest_main)
target_compile_definitions(arklet_rotation_tests PRIVATE
  "ARKLET_BINARY=\"$<TARGET_FILE:arklet>\""
  "ARKLET_LOGROTATE_EXAMPLE=\"${CMAKE_SOURCE_DIR}/examples/logrotate\"")
add_dependencies(arklet_rotation_tests arklet)
gtest_discover_tests(arklet_rotation_tests DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT ${ARKLET_TEST_TIMEOUT})

# Power losses at every point of a run, replayed through the host seam.
add_executable(arklet_power_loss_test tests/power/power_loss_test.cc
               tests/support/temp_dir.cc tests/support/crash_host.cc
               tests/support/numbered_area.cc)
target_include_directories(arklet_power_loss_test PRIVATE tests)
target_link_libraries(arklet_power_loss_test PRIVATE arklet_core arklet_msggen
                      GTest::gtest GTest::gtest_main)
target_compile_definitions(arklet_power_loss_test PRIVATE
  "ARKLET_BINARY=\"$<TARGET_FILE:arklet>\"")
gtest_discover_tests(arklet_power_loss_test DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT ${ARKLET_TEST_TIMEOUT})
