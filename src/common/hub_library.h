#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace common {

// The section of libquillframe-hub.so that names the version it was built
// with, and what it holds: hub_version_marker followed by the version, then
// a NUL. The executable reads it from the file before loading anything.
inline constexpr const char* hub_version_section = ".quillframe_version";
inline constexpr std::string_view hub_version_marker = "quillframe-hub ";

// The version the library file names; an error when the file cannot be read,
// is not an ELF file of this machine's word size, or has no such section.
[[nodiscard]] Result<std::string> read_hub_library_version(const std::filesystem::path& library);

// Completes an install a killed update left (see install_journal.h), checks
// that libquillframe-hub.so beside the executable is of this program's
// version, loads it and runs the Hub. Returns the process exit status.
[[nodiscard]] int run_hub_library(int argc, char** argv);

} // namespace common
