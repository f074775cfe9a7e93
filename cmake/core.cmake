file(GLOB_RECURSE QUILLFRAME_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/common/*.cpp
  ${CMAKE_SOURCE_DIR}/src/mcp/*.cpp
  ${CMAKE_SOURCE_DIR}/src/connections/*.cpp)

add_library(quillframe_core STATIC ${QUILLFRAME_CORE_SOURCES})
target_include_directories(quillframe_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(quillframe_core PUBLIC nlohmann_json::nlohmann_json Boost::headers Threads::Threads)

add_executable(quillframe ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(quillframe PRIVATE quillframe_core ${CMAKE_DL_LIBS})
# The Hub library sits next to the executable.
set_target_properties(quillframe PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
