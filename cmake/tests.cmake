find_package(GTest REQUIRED)
include(GoogleTest)

# Process runners, temp folders and env guards shared by both test binaries.
file(GLOB TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/test_support/*.cpp)

# Unit tests of the executable's own code (no Hub libraries linked).
file(GLOB_RECURSE CORE_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/common/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/mcp/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/connections/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/status/*.cpp)
# The executable's stand-in for recvmsg is tested in place, like the executable has it.
add_executable(core_tests ${CORE_TEST_SOURCES} ${TEST_SUPPORT_SOURCES}
  ${CMAKE_SOURCE_DIR}/src/desktop/web_process_start_loss.cpp)
target_include_directories(core_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(core_tests PRIVATE quillframe_core GTest::gtest GTest::gmock GTest::gtest_main)
target_compile_definitions(core_tests PRIVATE
  QUILLFRAME_BINARY="$<TARGET_FILE:quillframe>"
  QUILLFRAME_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests")
add_dependencies(core_tests quillframe)
gtest_discover_tests(core_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

# Unit tests of the Hub's code, against its internal archive.
file(GLOB_RECURSE HUB_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/hub/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/config/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/desktop/*.cpp)
if(HUB_TEST_SOURCES)
  add_executable(hub_tests ${HUB_TEST_SOURCES} ${TEST_SUPPORT_SOURCES})
  target_include_directories(hub_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(hub_tests PRIVATE quillframe_hub_internal GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(hub_tests PRIVATE
    QUILLFRAME_BINARY="$<TARGET_FILE:quillframe>"
    QUILLFRAME_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests")
  add_dependencies(hub_tests quillframe)
  gtest_discover_tests(hub_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
endif()

# The folders of src/ include one another one way only: a new include cycle
# between two folders fails here, naming the folders and the includes.
find_program(NODE_PROGRAM node REQUIRED)
add_test(NAME folder_include_cycles
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/tools/include_graph.mjs ${CMAKE_SOURCE_DIR}/src)
set_tests_properties(folder_include_cycles PROPERTIES LABELS unit)
# The check itself finds a cycle and names it.
add_test(NAME folder_include_cycles_are_named
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/tools/include_graph.mjs ${CMAKE_SOURCE_DIR}/tests/tools/include_cycle)
set_tests_properties(folder_include_cycles_are_named PROPERTIES LABELS unit
  PASS_REGULAR_EXPRESSION "include cycle between folders: alpha -> beta -> alpha\n  alpha/one.h -> beta/two.h\n  beta/two.h -> alpha/one.h")

# The modules of the web pages import one another one way only.
add_test(NAME web_import_cycles
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/tools/import_cycles.mjs ${CMAKE_SOURCE_DIR}/web/src)
set_tests_properties(web_import_cycles PROPERTIES LABELS unit)
# The check itself finds a cycle of type-only imports and names it.
add_test(NAME web_import_cycles_are_named
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/tools/import_cycles.mjs ${CMAKE_SOURCE_DIR}/tests/tools/import_cycle)
set_tests_properties(web_import_cycles_are_named PROPERTIES LABELS unit
  PASS_REGULAR_EXPRESSION "import cycle among 2 modules: alpha.ts -> beta.ts -> alpha.ts")

# scripts/setup waits for another package install's lock, bounded, naming
# its holder (on stand-in lock files of its own).
add_test(NAME setup_package_lock_wait COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/package_lock_test.sh)
set_tests_properties(setup_package_lock_wait PROPERTIES LABELS unit)

# Holds a file's open for the end-to-end tests that need a read as slow as a
# stalled disk's; they find it next to the executable.
add_executable(e2e_hold_open ${CMAKE_SOURCE_DIR}/tests/e2e/support/hold_open.cpp)

# No co_await expression builds a temporary g++ 12 would destroy twice.
add_test(NAME coroutine_temporaries
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/tools/coroutine_temporaries.mjs src tests --except tests/tools
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(coroutine_temporaries PROPERTIES LABELS unit)
# The check itself finds each kind and names where.
add_test(NAME coroutine_temporaries_are_named
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/tools/coroutine_temporaries.mjs tests/tools/coroutine_temporary
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(coroutine_temporaries_are_named PROPERTIES LABELS unit
  PASS_REGULAR_EXPRESSION "awaits.cpp:9: co_await expression builds a lambda capturing done by value\ntests/tools/coroutine_temporary/awaits.cpp:11: co_await expression builds a braced temporary \\{path, 2\\}\n2 temporaries")

# The install attacked call by call: this program defines the system's
# file-system functions itself, so it cannot share a binary with other tests,
# and it links only the install's code.
add_executable(install_fault_tests ${CMAKE_SOURCE_DIR}/tests/install_faults/install_faults_test.cpp
  ${CMAKE_SOURCE_DIR}/src/hub/updater/update_package.cpp)
target_include_directories(install_fault_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(install_fault_tests PRIVATE quillframe_core ZLIB::ZLIB GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
gtest_discover_tests(install_fault_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
