#pragma once
// The home folder and the per-user state folder ~/.quillframe.

#include "common/result.h"

#include <filesystem>
#include <optional>

namespace common {

inline constexpr const char* home_not_set_text = "neither HOME nor USERPROFILE is set";
// Why ensure_state_dir refuses an existing ~/.quillframe.
inline constexpr const char* state_dir_is_link_text = "it is a symbolic link, which this program does not follow";
inline constexpr const char* state_dir_foreign_text = "it is owned by another user";

// HOME, else USERPROFILE, each trimmed; a blank or non-UTF-8 value is skipped.
[[nodiscard]] Result<std::filesystem::path> home_dir();
// ~/.quillframe, without touching the file system.
[[nodiscard]] Result<std::filesystem::path> state_dir();
// ~/.quillframe/<name>, without touching the file system.
[[nodiscard]] Result<std::filesystem::path> state_file(const char* name);
// Creates ~/.quillframe (0700) when missing and tightens its mode. The folder
// holds secrets: a symbolic link, or a folder owned by another user, is
// refused ("failed to create <folder>: <why>"), never followed or changed.
[[nodiscard]] Result<std::filesystem::path> ensure_state_dir();

} // namespace common
