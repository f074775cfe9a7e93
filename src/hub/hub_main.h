#pragma once

namespace hub {

// Builds and runs the Hub; returns the process exit status.
[[nodiscard]] int hub_main(int argc, char** argv);

} // namespace hub
