#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace common {

// The path of the running executable as /proc/self/exe names it, without the
// " (deleted)" the kernel appends once the file has been replaced on disk (the
// updater swaps the installed files under a running Hub, and the new file sits
// at the old path). Nothing when the link cannot be read.
[[nodiscard]] std::optional<std::filesystem::path> running_executable_path();

// The link text without a trailing " (deleted)".
[[nodiscard]] std::string_view without_deleted_suffix(std::string_view link_text);

} // namespace common
