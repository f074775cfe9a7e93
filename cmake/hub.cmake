find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(HUB_DEPS REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 libsecret-1 libnghttp2 libbrotlidec libbrotlienc)

file(GLOB_RECURSE QUILLFRAME_HUB_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/hub/*.cpp
  ${CMAKE_SOURCE_DIR}/src/config/*.cpp
  ${CMAKE_SOURCE_DIR}/src/desktop/*.cpp)
list(REMOVE_ITEM QUILLFRAME_HUB_SOURCES ${CMAKE_SOURCE_DIR}/src/hub/hub_entry.cpp)
# Part of the executable, not of the Hub library (see core.cmake).
list(REMOVE_ITEM QUILLFRAME_HUB_SOURCES ${CMAKE_SOURCE_DIR}/src/desktop/web_process_start_loss.cpp)

# The Hub's code as a static archive, so its unit tests link the internals
# that the shared library keeps hidden.
add_library(quillframe_hub_internal STATIC ${QUILLFRAME_HUB_SOURCES})
target_include_directories(quillframe_hub_internal PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(quillframe_hub_internal PUBLIC
  quillframe_core PkgConfig::HUB_DEPS OpenSSL::SSL OpenSSL::Crypto CURL::libcurl ZLIB::ZLIB PNG::PNG)

# The release process passes the updater's public key: the base64 text (152
# characters) of the minisign public-key file. Development builds have none
# and refuse to install updates.
set(QUILLFRAME_UPDATER_PUBKEY "" CACHE STRING "Updater public key (base64 of a minisign public-key file)")
if(QUILLFRAME_UPDATER_PUBKEY)
  string(LENGTH "${QUILLFRAME_UPDATER_PUBKEY}" updater_key_length)
  if(NOT updater_key_length EQUAL 152 OR NOT QUILLFRAME_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/]+$")
    message(FATAL_ERROR "QUILLFRAME_UPDATER_PUBKEY must be the 152-character base64 text of a minisign public key")
  endif()
  target_compile_definitions(quillframe_hub_internal PUBLIC QUILLFRAME_UPDATER_PUBKEY="${QUILLFRAME_UPDATER_PUBKEY}")
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/web_assets.cmake)
  include(${CMAKE_SOURCE_DIR}/cmake/web_assets.cmake)
endif()

add_library(quillframe-hub SHARED ${CMAKE_SOURCE_DIR}/src/hub/hub_entry.cpp)
target_link_libraries(quillframe-hub PRIVATE quillframe_hub_internal)
set_target_properties(quillframe-hub PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  LINK_FLAGS "-Wl,-Bsymbolic -Wl,--exclude-libs,ALL")

# A headless HTTP server for scripts/bench.d/http_rps.sh; not installed.
add_executable(bench_http_server EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tools/bench_http_server.cpp)
target_link_libraries(bench_http_server PRIVATE quillframe_hub_internal)
