#pragma once
// The home folder and the per-user state folder ~/.quillframe.

#include "common/result.h"

#include <filesystem>
#include <optional>

namespace common {

inline constexpr const char* home_not_set_text = "neither HOME nor USERPROFILE is set";

// HOME, else USERPROFILE, each trimmed; a blank or non-UTF-8 value is skipped.
[[nodiscard]] Result<std::filesystem::path> home_dir();
// ~/.quillframe, without touching the file system.
[[nodiscard]] Result<std::filesystem::path> state_dir();
// ~/.quillframe/<name>, without touching the file system.
[[nodiscard]] Result<std::filesystem::path> state_file(const char* name);
// Creates ~/.quillframe (0700) when missing and tightens its mode when it is
// ours; the folder holds secrets.
[[nodiscard]] Result<std::filesystem::path> ensure_state_dir();

} // namespace common
