#pragma once
// Files that matter are never written in place: a crash or a full disk must
// leave either the old content or the new one, never half of each.

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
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

// Asked once the content is on disk under its temporary name, just before
// it takes its path: a write for a caller who has stopped waiting leaves
// nothing behind. Its temporary file goes, and a file already at the path
// stays as it was. Unset: always wanted.
using StillWanted = std::function<bool()>;
// The error of a write its StillWanted refused.
inline constexpr int no_longer_wanted_code = 1;
inline constexpr const char* no_longer_wanted_text = "no longer wanted";

enum class NameTaken {
    replace,         // the new content takes the path over
    number_new_name, // never replace: try "name-2.ext", "name-3.ext"... instead
};
// Writes content to a temporary file in the folder of path, syncs it and
// moves it into place; returns the path it took. The folder must exist. An
// error carries the system's text alone, for callers with their own wording.
[[nodiscard]] Result<std::filesystem::path> place_file_atomically(const std::filesystem::path& path,
    std::string_view content, NameTaken when_taken, mode_t mode = 0666, ModeRule rule = ModeRule::umask_applies,
    const StillWanted& still_wanted = {});

// Where a write to path lands: path itself, or for a symbolic link the file
// it names, followed link by link, also when the last link dangles (the file
// is then created where the link points). An error carries the system's text.
[[nodiscard]] Result<std::filesystem::path> resolve_write_target(const std::filesystem::path& path);

enum class ForeignOwner {
    keep,   // a file of another user keeps its owner (possible when running as root)
    refuse, // a file of another user is not written: "it is owned by another user"
};
inline constexpr const char* owned_by_another_user_text = "it is owned by another user";

// Replaces the content of the file at path the way the user expects of a
// save: a symbolic link stays a link and the file it names gets the content,
// and an existing file keeps its mode (and its owner and group where the
// process may set them). The content still goes to a temporary file beside
// the target and is renamed over it, so a crash leaves the old content or
// the new one; the price is that a file with several hard links gets its own
// inode at this name. A new file gets new_file_mode (under the umask unless
// rule says exact). Returns the path written: the link's target. An error
// carries the system's text alone.
[[nodiscard]] Result<std::filesystem::path> replace_file_contents(const std::filesystem::path& path,
    std::string_view content, mode_t new_file_mode = 0666, ModeRule rule = ModeRule::umask_applies,
    ForeignOwner foreign = ForeignOwner::keep, const StillWanted& still_wanted = {});

// The whole file; an error carries the system's text alone, for callers with
// their own wording.
[[nodiscard]] Result<std::string> read_file_contents(const std::filesystem::path& path);

// Writes all of `content` to an open descriptor, going on after partial and
// interrupted writes; an error carries the system's text alone.
[[nodiscard]] Result<void> write_all(int fd, std::string_view content);

// Everything left to read from an open descriptor, which the caller keeps
// and closes. More than `limit` bytes fails with "file too large"; a read
// error carries the system's text alone.
[[nodiscard]] Result<std::string> read_descriptor(int fd, std::size_t limit = SIZE_MAX);

// The whole file, or nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> read_whole_file(const std::filesystem::path& path);

} // namespace common
