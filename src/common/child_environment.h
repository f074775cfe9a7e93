#pragma once
// The environment the Hub hands to programs it starts itself. The Hub tunes
// some libraries through variables of its own process (its web processes
// inherit them on purpose); a program started for the user, such as the
// browser, must not run with that tuning, so those variables are left out
// unless the user had set them before the Hub started.

#include <string>
#include <vector>

namespace common {

// Sets `name` to `value` for this process and the web processes it starts,
// unless the user already set it, and remembers that this process set it.
// Call before any other thread starts: it changes the process environment.
void set_own_tuning_variable(const char* name, const char* value);

// This process's environment without the variables set_own_tuning_variable
// set, as "NAME=value" entries.
[[nodiscard]] std::vector<std::string> environment_for_started_programs();

} // namespace common
