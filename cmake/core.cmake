file(GLOB_RECURSE QUILLFRAME_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/common/*.cpp
  ${CMAKE_SOURCE_DIR}/src/mcp/*.cpp
  ${CMAKE_SOURCE_DIR}/src/connections/*.cpp
  ${CMAKE_SOURCE_DIR}/src/status/*.cpp
  ${CMAKE_SOURCE_DIR}/src/hub_client/*.cpp
  ${CMAKE_SOURCE_DIR}/src/tool_table/*.cpp)

add_library(quillframe_core STATIC ${QUILLFRAME_CORE_SOURCES})
target_include_directories(quillframe_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(quillframe_core PUBLIC nlohmann_json::nlohmann_json Boost::headers Threads::Threads)

# WebKit, loaded with the Hub library, must find the executable's recvmsg
# before the C library's: only the executable's exported symbols come first
# in the lookup of a library opened with RTLD_LOCAL.
add_executable(quillframe ${CMAKE_SOURCE_DIR}/src/main.cpp ${CMAKE_SOURCE_DIR}/src/desktop/web_process_start_loss.cpp)
target_link_libraries(quillframe PRIVATE quillframe_core ${CMAKE_DL_LIBS})
target_link_options(quillframe PRIVATE -Wl,--export-dynamic-symbol=recvmsg)
# The Hub library sits next to the executable.
set_target_properties(quillframe PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")

# The upper-case table of the tool titles is generated from the Unicode
# Character Database (Debian's unicode-data package, installed by
# scripts/setup) rather than kept by hand.
set(QUILLFRAME_UNICODE_DATA_DIR /usr/share/unicode CACHE PATH "Folder with UnicodeData.txt and SpecialCasing.txt")
if(NOT EXISTS ${QUILLFRAME_UNICODE_DATA_DIR}/UnicodeData.txt OR NOT EXISTS ${QUILLFRAME_UNICODE_DATA_DIR}/SpecialCasing.txt)
  message(FATAL_ERROR "No UnicodeData.txt and SpecialCasing.txt in ${QUILLFRAME_UNICODE_DATA_DIR}: run scripts/setup (unicode-data)")
endif()
add_executable(generate_upper_case_table ${CMAKE_SOURCE_DIR}/tools/generate_upper_case_table.cpp)
set(QUILLFRAME_UPPER_CASE_TABLE ${CMAKE_BINARY_DIR}/generated/upper_case_table.cpp)
add_custom_command(
  OUTPUT ${QUILLFRAME_UPPER_CASE_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND generate_upper_case_table ${QUILLFRAME_UNICODE_DATA_DIR}/UnicodeData.txt
          ${QUILLFRAME_UNICODE_DATA_DIR}/SpecialCasing.txt ${QUILLFRAME_UPPER_CASE_TABLE}
  DEPENDS generate_upper_case_table ${QUILLFRAME_UNICODE_DATA_DIR}/UnicodeData.txt
          ${QUILLFRAME_UNICODE_DATA_DIR}/SpecialCasing.txt
  COMMENT "Generating the upper-case table from the Unicode Character Database")
target_sources(quillframe_core PRIVATE ${QUILLFRAME_UPPER_CASE_TABLE})
