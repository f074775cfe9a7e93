#include "test_support/golden.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace test_support {

namespace {

std::string_view line_at(std::string_view text, size_t number)
{
    size_t begin = 0;
    for (size_t line = 1; line < number && begin != std::string_view::npos; ++line) {
        begin = text.find('\n', begin);
        if (begin != std::string_view::npos)
            ++begin;
    }
    if (begin == std::string_view::npos || begin >= text.size())
        return "(end of text)";
    return text.substr(begin, text.find('\n', begin) - begin);
}

} // namespace

void expect_matches_golden(const std::filesystem::path& relative, std::string_view actual)
{
    const auto file = std::filesystem::path(QUILLFRAME_TEST_DATA_DIR) / relative;
    const char* update = std::getenv("QUILLFRAME_UPDATE_GOLDEN");
    if (update && std::string_view(update) == "1") {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << actual;
        std::cout << "wrote " << file.string() << "\n";
        return;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "no golden file " << file.string() << "; write it with QUILLFRAME_UPDATE_GOLDEN=1";
        return;
    }
    std::stringstream contents;
    contents << in.rdbuf();
    const std::string want = contents.str();
    if (want == actual)
        return;
    size_t common = 0;
    while (common < want.size() && common < actual.size() && want[common] == actual[common])
        ++common;
    size_t line = 1 + static_cast<size_t>(std::count(want.begin(), want.begin() + common, '\n'));
    ADD_FAILURE() << file.string() << " differs at line " << line << "\n  golden: " << line_at(want, line)
                  << "\n  actual: " << line_at(actual, line)
                  << "\nIf the change is intended, rerun with QUILLFRAME_UPDATE_GOLDEN=1 and review the diff.";
}

} // namespace test_support
