#pragma once

namespace common {

// Loads libquillframe-hub.so from beside the executable and runs the Hub.
// Returns the process exit status.
[[nodiscard]] int run_hub_library(int argc, char** argv);

} // namespace common
