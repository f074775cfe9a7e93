#pragma once
// Whole texts compared with checked-in golden files under tests/: a failure
// shows the first line that differs. After an intended change, regenerate
// the files and review their diff before committing:
//
//   QUILLFRAME_UPDATE_GOLDEN=1 ctest --test-dir build/release -R <test name>
//
// With that variable set the test writes the file instead of comparing.

#include <filesystem>
#include <string_view>

namespace test_support {

// `relative` is a path under tests/, such as "mcp/tools/golden/tools_list.json".
void expect_matches_golden(const std::filesystem::path& relative, std::string_view actual);

} // namespace test_support
