# libFuzzer targets, built on their own with clang in build/fuzz (scripts/fuzz
# configures it with -DQUILLFRAME_FUZZ=ON); the main build never sees them.
#
# Every tests/fuzz/<name>_fuzz.cpp is one target named <name>_fuzz, linked
# against quillframe_fuzz_code below. A new target needs its file and, when
# it fuzzes code outside src/common, that code's files in
# QUILLFRAME_FUZZ_SOURCES. Seeds go in tests/fuzz/seeds/<name>/.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The fuzz build needs clang (libFuzzer): run scripts/fuzz")
endif()

set(QUILLFRAME_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

file(GLOB QUILLFRAME_FUZZ_COMMON_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/common/*.cpp)
set(QUILLFRAME_FUZZ_SOURCES
  # The request record reader and the records the routes read.
  ${CMAKE_SOURCE_DIR}/src/hub/http/content_type.cpp
  ${CMAKE_SOURCE_DIR}/src/hub/http/decoded_record.cpp
  ${CMAKE_SOURCE_DIR}/src/hub/http/json_scanner.cpp
  ${CMAKE_SOURCE_DIR}/src/hub/http/query_reader.cpp
  ${CMAKE_SOURCE_DIR}/src/hub/http/record_reader.cpp
  ${CMAKE_SOURCE_DIR}/src/hub/http/records.cpp
  ${CMAKE_SOURCE_DIR}/src/hub/http/value_builder.cpp
  ${CMAKE_SOURCE_DIR}/src/hub/http/value_skipper.cpp
  # The bridge's message readers.
  ${CMAKE_SOURCE_DIR}/src/hub/bridge/wire_protocol.cpp
  # The adapter's stdio framing.
  ${CMAKE_SOURCE_DIR}/src/mcp/stdio_framing.cpp
  # Chart files: the prIv chunk reader and the checks before a PNG is stored.
  ${CMAKE_SOURCE_DIR}/src/hub/charts/chart_png.cpp
  ${CMAKE_SOURCE_DIR}/src/hub/charts/chart_files.cpp
  # The AI clients' configuration files: the JSON5 reader and the TOML editor.
  ${CMAKE_SOURCE_DIR}/src/connections/json5_reader.cpp
  ${CMAKE_SOURCE_DIR}/src/connections/toml_document.cpp
  ${CMAKE_SOURCE_DIR}/src/connections/toml_layout.cpp
)
find_package(ZLIB REQUIRED)

add_library(quillframe_fuzz_code STATIC ${QUILLFRAME_FUZZ_COMMON_SOURCES} ${QUILLFRAME_FUZZ_SOURCES})
target_include_directories(quillframe_fuzz_code PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(quillframe_fuzz_code PUBLIC ${QUILLFRAME_FUZZ_FLAGS})
target_link_libraries(quillframe_fuzz_code PUBLIC nlohmann_json::nlohmann_json ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})

file(GLOB QUILLFRAME_FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(source ${QUILLFRAME_FUZZ_TARGETS})
  get_filename_component(target ${source} NAME_WE)
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE quillframe_fuzz_code)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
