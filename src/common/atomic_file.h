#pragma once
// Files that matter are never written in place: a crash or a full disk must
// leave either the old content or the new one, never half of each.

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace common {

// Writes content to a temporary file beside path (created with mode), syncs
// it and renames it over path.
[[nodiscard]] Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content,
    mode_t mode = 0644);

enum class CreateOutcome { created, already_existed };
// Creates path with O_EXCL and the given mode and writes content to it. When
// another process created it first, nothing is written and already_existed
// is returned so the caller re-reads instead of overwriting.
[[nodiscard]] Result<CreateOutcome> create_file_exclusively(const std::filesystem::path& path,
    std::string_view content, mode_t mode = 0600);

// Whether the process umask trims the mode of a new file; a rewrite that
// keeps an existing file's mode needs it exact.
enum class ModeRule { umask_applies, exact };

enum class NameTaken {
    replace,         // the new content takes the path over
    number_new_name, // never replace: try "name-2.ext", "name-3.ext"... instead
};
// Writes content to a temporary file in the folder of path, syncs it and
// moves it into place; returns the path it took. The folder must exist. An
// error carries the system's text alone, for callers with their own wording.
[[nodiscard]] Result<std::filesystem::path> place_file_atomically(const std::filesystem::path& path,
    std::string_view content, NameTaken when_taken, mode_t mode = 0666, ModeRule rule = ModeRule::umask_applies);

// The whole file; an error carries the system's text alone, for callers with
// their own wording.
[[nodiscard]] Result<std::string> read_file_contents(const std::filesystem::path& path);

// The whole file, or nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> read_whole_file(const std::filesystem::path& path);

} // namespace common
