#pragma once
// An update's install is one transaction over the program's two files, the
// executable and the Hub library: a process killed at any point leaves a
// folder from which the next start makes a matching pair again, the old one
// or the new one, never one of each (the new executable with the old
// library would start a Hub it was not built with).
//
// The journal, a small file beside the executable, names the install's
// files and how far it got:
//
//   staging       new files are being written beside the old ones under
//                 staged names, and the old ones kept under "previous" names
//                 (hard links). Nothing the program runs has changed.
//   swapping      every staged file is whole and synced; the staged files are
//                 being renamed over the old ones, the executable first.
//   rolling-back  a swap failed in the installing process; the kept old
//                 files are being put back.
//
// A start that finds a journal, before it loads the library, completes it:
// "staging" is dropped (the staged and kept copies are removed); "swapping"
// is finished when the executable was already swapped (the library is
// swapped too) and dropped when it was not, so the executable a start runs
// is the one it keeps; "rolling-back" puts the kept old files back. Each
// step can be repeated after a kill, and copies are removed only once the
// journal's state says what they were for is over. The journal is written to
// a temporary file, synced, renamed into place and the folder synced.
//
// Starts share a lock on a file beside the program,
// ".quillframe-install.lock", and an install (or a start that completes an
// interrupted one) holds it alone, so a start never completes, nor loads
// from, an install that a running Hub is still making, and starts never
// wait for one another. The one holding it alone writes its process id and
// what it does into the file, so a start that waited in vain names it. The lock is a file only its
// owner can open (0600): a lock on the folder itself, which any user who may
// list the folder can take, would let any account stall every start. A
// start that cannot use the file (it may not write the folder, or the file
// is not its own) made no install there and goes on without it. The file is
// never removed: a waiter holding the removed file would lock nothing.
// Plain C++ and system calls: the executable runs it before any library.

#include "common/result.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The executable's name in a package; installed under the running
// executable's own name, which a packager may have changed. The library's
// name is the one the loader looks for and never changes.
inline constexpr std::string_view install_executable_name = "quillframe";
inline constexpr std::string_view install_library_name = "libquillframe-hub.so";
inline constexpr std::string_view install_journal_name = ".quillframe-install";
inline constexpr std::string_view install_lock_name = ".quillframe-install.lock";

enum class InstallState { staging, swapping, rolling_back };

struct InstallJournal {
    InstallState state = InstallState::staging;
    // 12 lower-case hex digits naming this install's copies.
    std::string suffix;
    struct File {
        std::string name; // one of the two program files
        bool had_old = true; // an old file was there and is kept as "previous"
    };
    // In swap order: the executable first.
    std::vector<File> files;
};

// "." + name + ".update-" + suffix and "." + name + ".previous-" + suffix.
[[nodiscard]] std::string staged_name(std::string_view name, std::string_view suffix);
[[nodiscard]] std::string previous_name(std::string_view name, std::string_view suffix);

[[nodiscard]] std::string install_journal_text(const InstallJournal& journal);
// Nothing unless the text is exactly what install_journal_text writes, for
// the two program files only (the executable under `executable_name`, a bare
// file name), so a journal can never name another file.
[[nodiscard]] std::optional<InstallJournal> parse_install_journal(std::string_view text,
    std::string_view executable_name = install_executable_name);

// How long InstallFolder::lock waits for the lock file, and for the lock on
// the folder itself that installs of earlier versions took (tried only while
// such an install may still be running: see lock).
struct InstallLockWaits {
    std::chrono::milliseconds lock_file {10'000};
    std::chrono::milliseconds folder {2'000};
};
// Error codes of InstallFolder::lock.
inline constexpr int install_lock_busy = 1; // another process held it alone for the whole wait; the message names it
inline constexpr int install_lock_unusable = 2; // this user cannot create or use the lock file

// What a process takes the install lock for. A start only reads the folder
// and shares the lock with other starts; an install, and the completion of
// one a kill interrupted, change it and hold the lock alone.
enum class InstallLockUse { start, install, completion };

// The install folder opened, and its lock file locked (shared or alone, as
// `use` says) for as long as this lives. The executable's name is the one
// the journal may name. A lock not had within the wait is install_lock_busy,
// its message naming the holder: "an update is being installed in <folder>
// by process <pid>", "an interrupted update is being completed in <folder>
// by process <pid>", or, for a holder that wrote nothing of this kind (an
// earlier version's start), "<lock file> is held by process <pid>" ("by
// another process" when no pid can be found).
class InstallFolder {
public:
    [[nodiscard]] static Result<InstallFolder> lock(const std::filesystem::path& folder,
        std::string executable_name = std::string(install_executable_name), const InstallLockWaits& waits = {},
        InstallLockUse use = InstallLockUse::completion);
    InstallFolder(InstallFolder&& other) noexcept;
    InstallFolder& operator=(InstallFolder&&) = delete;
    ~InstallFolder();

    [[nodiscard]] int descriptor() const { return m_descriptor; }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    [[nodiscard]] const std::string& executable_name() const { return m_executable_name; }

    // The journal, synced with the folder.
    [[nodiscard]] Result<void> write_journal(const InstallJournal& journal) const;
    // Nothing when there is none; an error when it cannot be read or is not
    // one (a journal that does not parse: "<path> was left by an update this
    // version cannot read; reinstall Quillframe").
    [[nodiscard]] Result<std::optional<InstallJournal>> read_journal() const;
    [[nodiscard]] bool exists(const std::string& name) const;
    [[nodiscard]] Result<void> sync() const;

private:
    InstallFolder(int descriptor, int lock_descriptor, std::filesystem::path path, std::string executable_name,
        bool alone)
        : m_descriptor(descriptor), m_lock_descriptor(lock_descriptor), m_path(std::move(path)),
          m_executable_name(std::move(executable_name)), m_alone(alone)
    {
    }
    int m_descriptor = -1; // the folder; locked too while an earlier version's install may run
    int m_lock_descriptor = -1;
    std::filesystem::path m_path;
    std::string m_executable_name;
    bool m_alone = false; // holds the lock alone, its record written in the lock file
};

enum class InstallOutcome { nothing_to_do, finished, rolled_back };

// Completes the install the journal describes, as told above, and removes
// the journal; a journal's temporary copy a kill left is removed too. An unreadable journal, or a step the system refuses, is an
// error and leaves the journal for the next start.
[[nodiscard]] Result<InstallOutcome> complete_install(const InstallFolder& folder);

// Puts the kept old files back and removes the install's copies; the
// journal must already say "rolling-back" (or "staging").
[[nodiscard]] Result<void> roll_back_install(const InstallFolder& folder, const InstallJournal& journal);

} // namespace common
