#include "test_support/comma_locale.h"

#include "test_support/process.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace test_support {

namespace {

std::optional<std::string> find_program(std::string_view name)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> comma_decimal_locale_dir()
{
    static const std::optional<std::string> dir = []() -> std::optional<std::string> {
        if (const char* given = std::getenv("QUILLFRAME_TEST_LOCPATH"); given && *given)
            return std::string(given);
        auto localedef = find_program("localedef");
        if (!localedef)
            return std::nullopt;
        std::string pattern = (std::filesystem::temp_directory_path() / "quillframe-locale-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return std::nullopt;
        // Left in place for the process's lifetime: setlocale maps the files.
        auto made = run_process({*localedef, "-i", "de_DE", "-f", "UTF-8", pattern + "/" + comma_decimal_locale}, "",
            ProcessOptions {{}, std::chrono::milliseconds(60000)});
        if (made.exit_code != 0)
            return std::nullopt;
        return pattern;
    }();
    return dir;
}

ScopedCommaDecimalLocale::ScopedCommaDecimalLocale()
{
    auto dir = comma_decimal_locale_dir();
    if (!dir)
        return;
    if (const char* old = std::getenv("LOCPATH"))
        m_old_locpath = old;
    ::setenv("LOCPATH", dir->c_str(), 1);
    m_active = std::setlocale(LC_ALL, comma_decimal_locale) != nullptr
        && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

ScopedCommaDecimalLocale::~ScopedCommaDecimalLocale()
{
    std::setlocale(LC_ALL, "C");
    if (m_old_locpath)
        ::setenv("LOCPATH", m_old_locpath->c_str(), 1);
    else
        ::unsetenv("LOCPATH");
}

} // namespace test_support
