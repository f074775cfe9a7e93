#pragma once
// A comma-decimal locale (de_DE.UTF-8) for tests that check numbers are read
// and written without the process locale. It is built into a private folder
// with localedef and found through LOCPATH, so nothing machine-wide changes.
// scripts/test builds it once and names it in QUILLFRAME_TEST_LOCPATH;
// without that, the first test that asks builds its own.

#include <optional>
#include <string>

namespace test_support {

inline constexpr const char* comma_decimal_locale = "de_DE.UTF-8";

// The folder holding the locale, or none when it cannot be built here.
[[nodiscard]] std::optional<std::string> comma_decimal_locale_dir();

// Switches the whole process to the comma-decimal locale for one scope, as
// GTK does for the Hub at start-up, and back to "C" at the end.
class ScopedCommaDecimalLocale {
public:
    ScopedCommaDecimalLocale();
    ~ScopedCommaDecimalLocale();
    ScopedCommaDecimalLocale(const ScopedCommaDecimalLocale&) = delete;
    ScopedCommaDecimalLocale& operator=(const ScopedCommaDecimalLocale&) = delete;

    // Whether the locale is in force (and its decimal separator is ",").
    [[nodiscard]] bool active() const { return m_active; }

private:
    std::optional<std::string> m_old_locpath;
    bool m_active = false;
};

} // namespace test_support
