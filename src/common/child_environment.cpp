/*
 * Keeps a mutex-guarded, process-wide set of the variable names this process set for itself, and
 * builds a copy of environ without them for started programs.
 */
#include "common/child_environment.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>

extern char** environ;

namespace common {

namespace {

struct OwnVariables {
    std::mutex mutex;
    std::set<std::string, std::less<>> names;
};

OwnVariables& own_variables()
{
    static OwnVariables variables;
    return variables;
}

} // namespace

void set_own_tuning_variable(const char* name, const char* value)
{
    if (std::getenv(name))
        return;  // the user's own choice stays, and children keep it too
    ::setenv(name, value, /*overwrite=*/0);
    auto& own = own_variables();
    std::scoped_lock lock(own.mutex);
    // Recorded only when this call set the variable, so a user's own value is never left out.
    own.names.emplace(name);
}

std::vector<std::string> environment_for_started_programs()
{
    // The names are copied under the lock so environ is walked without holding it.
    std::set<std::string, std::less<>> left_out;
    {
        auto& own = own_variables();
        std::scoped_lock lock(own.mutex);
        left_out = own.names;
    }
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        // An entry without "=" matches no name and is passed on as it stands.
        if (equals != std::string_view::npos && left_out.contains(text.substr(0, equals)))
            continue;
        entries.emplace_back(text);
    }
    return entries;
}

} // namespace common
