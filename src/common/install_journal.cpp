#include "common/install_journal.h"

#include "common/atomic_file.h"
#include "common/random.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace common {

namespace {

constexpr std::string_view journal_header = "quillframe install journal 1";
constexpr size_t suffix_length = 12;
// The journal's next version, written here and renamed over it.
constexpr std::string_view journal_next_suffix = ".next";

std::string_view state_text(InstallState state)
{
    switch (state) {
    case InstallState::staging:
        return "staging";
    case InstallState::swapping:
        return "swapping";
    case InstallState::rolling_back:
        return "rolling-back";
    }
    return "";
}

bool is_suffix(std::string_view text)
{
    return text.size() == suffix_length
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Error system_error(std::string_view what, const std::string& name)
{
    return Error(std::string(what) + " " + name + ": " + std::strerror(errno));
}

// unlinkat that counts a name already gone as done.
Result<void> remove_name(int folder, const std::string& name)
{
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
        return system_error("could not remove", name);
    return {};
}

} // namespace

std::string staged_name(std::string_view name, std::string_view suffix)
{
    return "." + std::string(name) + ".update-" + std::string(suffix);
}

std::string previous_name(std::string_view name, std::string_view suffix)
{
    return "." + std::string(name) + ".previous-" + std::string(suffix);
}

std::string install_journal_text(const InstallJournal& journal)
{
    std::string text = std::string(journal_header) + "\n";
    text += "state " + std::string(state_text(journal.state)) + "\n";
    text += "suffix " + journal.suffix + "\n";
    for (const auto& file : journal.files)
        text += "file " + file.name + (file.had_old ? " kept" : " new") + "\n";
    return text;
}

namespace {
bool is_bare_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}
} // namespace

std::optional<InstallJournal> parse_install_journal(std::string_view text, std::string_view executable_name)
{
    if (!is_bare_name(executable_name) || executable_name == install_library_name)
        return std::nullopt;
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // every line ends: a cut journal is no journal
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    if (lines.size() < 4 || lines.size() > 5 || lines[0] != journal_header)
        return std::nullopt;
    InstallJournal journal;
    bool state_known = false;
    for (auto state : {InstallState::staging, InstallState::swapping, InstallState::rolling_back}) {
        if (lines[1] == "state " + std::string(state_text(state))) {
            journal.state = state;
            state_known = true;
        }
    }
    if (!state_known || !lines[2].starts_with("suffix ") || !is_suffix(lines[2].substr(7)))
        return std::nullopt;
    journal.suffix = std::string(lines[2].substr(7));
    for (size_t i = 3; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (!line.starts_with("file "))
            return std::nullopt;
        line.remove_prefix(5);
        size_t space = line.rfind(' ');
        if (space == std::string_view::npos)
            return std::nullopt;
        std::string_view name = line.substr(0, space);
        std::string_view kind = line.substr(space + 1);
        if ((name != executable_name && name != install_library_name) || (kind != "kept" && kind != "new"))
            return std::nullopt;
        for (const auto& earlier : journal.files) {
            if (earlier.name == name)
                return std::nullopt;
        }
        journal.files.push_back({std::string(name), kind == "kept"});
    }
    return journal;
}

namespace {

enum class Locked { yes, held_elsewhere, failed };

// flock without blocking (`operation` LOCK_SH or LOCK_EX), tried again every
// few milliseconds until `wait` has passed: flock itself has no time limit.
Locked lock_within(int descriptor, int operation, std::chrono::milliseconds wait)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(descriptor, operation | LOCK_NB) == 0)
            return Locked::yes;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Locked::failed;
        if (std::chrono::steady_clock::now() >= until)
            return Locked::held_elsewhere;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string_view use_text(InstallLockUse use)
{
    return use == InstallLockUse::install ? "install" : "completion";
}

// What the process holding the lock alone writes into the lock file:
// "pid <pid>\nuse <install|completion>\n". Not synced: it only matters while
// its writer lives.
void write_holder_record(int lock_file, InstallLockUse use)
{
    const std::string record = "pid " + std::to_string(::getpid()) + "\nuse " + std::string(use_text(use)) + "\n";
    if (::ftruncate(lock_file, 0) == 0)
        (void)!::pwrite(lock_file, record.data(), record.size(), 0);
}

struct HolderRecord {
    long pid = 0;
    std::string use;
};

std::optional<HolderRecord> read_holder_record(int lock_file)
{
    char buffer[128];
    const ssize_t got = ::pread(lock_file, buffer, sizeof buffer, 0);
    if (got <= 0)
        return std::nullopt;
    std::string_view text(buffer, static_cast<size_t>(got));
    if (!text.starts_with("pid "))
        return std::nullopt;
    text.remove_prefix(4);
    HolderRecord record;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), record.pid);
    if (error != std::errc() || record.pid <= 0)
        return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    if (!text.starts_with("\nuse ") || !text.ends_with("\n"))
        return std::nullopt;
    record.use = std::string(text.substr(5, text.size() - 6));
    return record;
}

// The process that holds an exclusive flock on `file`, as /proc/locks lists
// it ("<n>: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF").
std::optional<long> exclusive_flock_holder(const struct stat& file)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
        static_cast<unsigned long long>(file.st_ino));
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, pid, where;
        fields >> number >> kind;
        if (kind == "->")
            continue; // a waiter, not a holder
        fields >> advisory >> mode >> pid >> where;
        if (kind != "FLOCK" || mode != "WRITE" || where != device)
            continue;
        long holder = 0;
        auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), holder);
        if (error == std::errc() && end == pid.data() + pid.size() && holder > 0)
            return holder;
    }
    return std::nullopt;
}

// Who held the lock file alone for the whole wait: its own record, when the
// system confirms that its writer holds the lock (a record left by an
// earlier holder names nobody), else the holder the system names.
std::string lock_holder_text(int lock_file, const struct stat& file, const std::filesystem::path& folder,
    const std::string& lock_path)
{
    const auto record = read_holder_record(lock_file);
    const auto holder = exclusive_flock_holder(file);
    const bool confirmed = record && (holder ? *holder == record->pid : ::kill(static_cast<pid_t>(record->pid), 0) == 0);
    if (confirmed && record->use == use_text(InstallLockUse::install))
        return "an update is being installed in " + folder.string() + " by process " + std::to_string(record->pid);
    if (confirmed && record->use == use_text(InstallLockUse::completion))
        return "an interrupted update is being completed in " + folder.string() + " by process "
            + std::to_string(record->pid);
    if (holder)
        return lock_path + " is held by process " + std::to_string(*holder);
    return lock_path + " is held by another process";
}

// A lock file of this user's whose mode lets others in (a backup restore, a
// `chmod -R g+r`) is replaced by a fresh 0600 file renamed over it, so no
// descriptor that another user opened while the mode allowed it refers to
// the lock any longer.
[[nodiscard]] bool replace_lock_file(int folder)
{
    const std::string fresh = std::string(install_lock_name) + "." + random_hex(suffix_length);
    const int file = ::openat(folder, fresh.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    const bool made = ::fchmod(file, 0600) == 0
        && ::renameat(folder, fresh.c_str(), folder, install_lock_name.data()) == 0;
    const int cause = errno;
    ::close(file);
    if (!made)
        (void)::unlinkat(folder, fresh.c_str(), 0);
    errno = cause;
    return made;
}

} // namespace

Result<InstallFolder> InstallFolder::lock(const std::filesystem::path& folder, std::string executable_name,
    const InstallLockWaits& waits, InstallLockUse use)
{
    const bool alone = use != InstallLockUse::start;
    const int operation = alone ? LOCK_EX : LOCK_SH;
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return system_error("could not open", folder.string());
    const std::string lock_path = (folder / install_lock_name).string();
    auto unusable = [&](std::string cause) {
        ::close(descriptor);
        return Error(install_lock_unusable, "could not use " + lock_path + ": " + cause);
    };
    // Another start may replace the lock file between our open and our
    // lock; the lock is ours only while the name still leads to the file we
    // locked, so a start that finds it replaced opens it again, a few times.
    bool created = false;
    int lock_file = -1;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 8)
            return unusable("it kept being replaced while this start tried to lock it");
        // Created if need be, never followed, and opened without waiting (a
        // FIFO put in its place would block the open for ever). A shared
        // lock needs no more than reading; one held alone writes its
        // holder's record. The mode is set exactly, whatever the umask.
        const int access = alone ? O_RDWR : O_RDONLY;
        created = false;
        lock_file = ::openat(descriptor, install_lock_name.data(),
            access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (lock_file >= 0) {
            created = true;
            (void)::fchmod(lock_file, 0600);
        } else if (errno == EEXIST) {
            lock_file = ::openat(descriptor, install_lock_name.data(), access | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        }
        if (lock_file < 0)
            return unusable(std::strerror(errno));
        // Only a file no other user can open keeps other users from holding
        // it. One that is not this user's own is left as it is: removing it
        // is its owner's call.
        struct stat found {};
        if (::fstat(lock_file, &found) != 0 || !S_ISREG(found.st_mode) || found.st_uid != ::geteuid()) {
            ::close(lock_file);
            return unusable("it is not a file only this user can open; remove it and try again");
        }
        if ((found.st_mode & 077) != 0) {
            ::close(lock_file);
            if (!replace_lock_file(descriptor))
                return unusable(std::string("its mode lets other users open it, and it could not be replaced: ")
                    + std::strerror(errno));
            continue;
        }
        switch (lock_within(lock_file, operation, waits.lock_file)) {
        case Locked::yes:
            break;
        case Locked::held_elsewhere: {
            auto holder = lock_holder_text(lock_file, found, folder, lock_path);
            ::close(lock_file);
            ::close(descriptor);
            return Error(install_lock_busy, std::move(holder));
        }
        case Locked::failed: {
            auto error = system_error("could not lock", lock_path);
            ::close(lock_file);
            ::close(descriptor);
            return Error(install_lock_unusable, error.message);
        }
        }
        struct stat named {};
        if (::fstatat(descriptor, install_lock_name.data(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == found.st_dev && named.st_ino == found.st_ino)
            break;
        ::close(lock_file);
    }
    if (alone)
        write_holder_record(lock_file, use);
    // Earlier versions installed under a lock on the folder itself. While
    // no process of this version has made the lock file yet, or a journal
    // shows an install under way, such an install may still be running: its
    // lock is waited for a short while. Any user may take that lock, so past
    // the wait the start goes on without it.
    struct stat journal {};
    // Starts share it, as they share the lock file.
    if (created || ::fstatat(descriptor, install_journal_name.data(), &journal, AT_SYMLINK_NOFOLLOW) == 0)
        (void)lock_within(descriptor, operation, waits.folder);
    return InstallFolder(descriptor, lock_file, folder, std::move(executable_name), alone);
}

InstallFolder::InstallFolder(InstallFolder&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_lock_descriptor(std::exchange(other.m_lock_descriptor, -1)), m_path(std::move(other.m_path)),
      m_executable_name(std::move(other.m_executable_name)), m_alone(other.m_alone)
{
}

InstallFolder::~InstallFolder()
{
    // Closing releases the locks; the record goes first, so it never names
    // a process that no longer holds the lock.
    if (m_lock_descriptor >= 0) {
        if (m_alone)
            (void)!::ftruncate(m_lock_descriptor, 0);
        ::close(m_lock_descriptor);
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool InstallFolder::exists(const std::string& name) const
{
    struct stat found {};
    return ::fstatat(m_descriptor, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<void> InstallFolder::sync() const
{
    if (::fsync(m_descriptor) != 0)
        return system_error("could not sync", m_path.string());
    return {};
}

Result<void> InstallFolder::write_journal(const InstallJournal& journal) const
{
    const std::string name(install_journal_name);
    const std::string next = name + std::string(journal_next_suffix);
    int file = ::openat(m_descriptor, next.c_str(),
        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (file < 0)
        return system_error("could not write", next);
    struct stat found {};
    if (::fstat(file, &found) != 0 || !S_ISREG(found.st_mode)) {
        ::close(file);
        return Error("could not write " + next + ": it is not a regular file");
    }
    auto written = write_all(file, install_journal_text(journal));
    if (written && ::fsync(file) != 0)
        written = system_error("could not sync", next);
    ::close(file);
    if (!written)
        return written;
    if (::renameat(m_descriptor, next.c_str(), m_descriptor, name.c_str()) != 0)
        return system_error("could not write", name);
    return sync();
}

Result<std::optional<InstallJournal>> InstallFolder::read_journal() const
{
    const std::string name(install_journal_name);
    // Opened without waiting and read only when it is a regular file: a
    // FIFO in its place would block the start for ever.
    int file = ::openat(m_descriptor, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0) {
        if (errno == ENOENT)
            return std::optional<InstallJournal>();
        return system_error("could not read", (m_path / name).string());
    }
    struct stat found {};
    if (::fstat(file, &found) != 0 || !S_ISREG(found.st_mode)) {
        ::close(file);
        return Error("could not read " + (m_path / name).string() + ": it is not a regular file");
    }
    auto text = read_descriptor(file, 4096);
    ::close(file);
    if (!text)
        return Error("could not read " + (m_path / name).string() + ": " + text.error().message);
    auto journal = parse_install_journal(*text, m_executable_name);
    if (!journal)
        return Error((m_path / name).string() + " was left by an update this version cannot read; reinstall Quillframe");
    return std::optional<InstallJournal>(std::move(*journal));
}

namespace {

// Once the removals a journal called for are on disk, the journal goes, and
// that is made to last too.
Result<void> close_journal(const InstallFolder& folder)
{
    if (auto synced = folder.sync(); !synced)
        return synced;
    if (auto removed = remove_name(folder.descriptor(), std::string(install_journal_name)); !removed)
        return removed;
    return folder.sync();
}

} // namespace

Result<void> roll_back_install(const InstallFolder& folder, const InstallJournal& journal)
{
    const int at = folder.descriptor();
    // Last file first, so the executable, swapped first, is put back last.
    for (auto file = journal.files.rbegin(); file != journal.files.rend(); ++file) {
        const std::string staged = staged_name(file->name, journal.suffix);
        const std::string previous = previous_name(file->name, journal.suffix);
        if (folder.exists(previous)) {
            // When the old file was never swapped out, both names are one
            // file and the rename changes nothing: the unlink below then
            // removes the second name.
            if (::renameat(at, previous.c_str(), at, file->name.c_str()) != 0)
                return system_error("could not restore", file->name);
        } else if (!file->had_old && !folder.exists(staged)) {
            // A file the install added and already swapped in.
            if (auto removed = remove_name(at, file->name); !removed)
                return removed;
        }
        if (auto removed = remove_name(at, previous); !removed)
            return removed;
        if (auto removed = remove_name(at, staged); !removed)
            return removed;
    }
    return close_journal(folder);
}

namespace {

// "swapping" whose first file was not swapped yet: nothing the program runs
// changed. The copies go, the first staged file last: while it exists the
// journal still reads as "nothing swapped", and once it is gone nothing is
// left for a repeat to swap in.
Result<void> drop_unswapped(const InstallFolder& folder, const InstallJournal& journal)
{
    const int at = folder.descriptor();
    for (auto file = journal.files.rbegin(); file != journal.files.rend(); ++file) {
        if (auto removed = remove_name(at, previous_name(file->name, journal.suffix)); !removed)
            return removed;
        if (file + 1 != journal.files.rend()) {
            if (auto removed = remove_name(at, staged_name(file->name, journal.suffix)); !removed)
                return removed;
        }
    }
    if (auto synced = folder.sync(); !synced)
        return synced;
    if (!journal.files.empty()) {
        if (auto removed = remove_name(at, staged_name(journal.files.front().name, journal.suffix)); !removed)
            return removed;
    }
    return close_journal(folder);
}

// "swapping" whose first file was swapped: the rest is swapped too, then
// the kept old files, no longer needed by anything, go.
Result<void> finish_swaps(const InstallFolder& folder, const InstallJournal& journal)
{
    const int at = folder.descriptor();
    for (const auto& file : journal.files) {
        const std::string staged = staged_name(file.name, journal.suffix);
        if (folder.exists(staged) && ::renameat(at, staged.c_str(), at, file.name.c_str()) != 0)
            return system_error("could not finish installing", file.name);
    }
    if (auto synced = folder.sync(); !synced)
        return synced;
    for (const auto& file : journal.files) {
        if (auto removed = remove_name(at, previous_name(file.name, journal.suffix)); !removed)
            return removed;
    }
    return close_journal(folder);
}

} // namespace

Result<InstallOutcome> complete_install(const InstallFolder& folder)
{
    // A journal's next version a kill left before its rename never took
    // effect; nobody writes it while the lock is held.
    const std::string next = std::string(install_journal_name) + std::string(journal_next_suffix);
    if (auto removed = remove_name(folder.descriptor(), next); !removed)
        return removed.error();
    auto journal = folder.read_journal();
    if (!journal)
        return journal.error();
    if (!*journal)
        return InstallOutcome::nothing_to_do;
    // What follows removes files the journal says are no longer needed:
    // the journal's rename must outlast a power cut before they go.
    if (auto synced = folder.sync(); !synced)
        return synced.error();
    const InstallJournal& open = **journal;
    Result<void> done;
    InstallOutcome outcome = InstallOutcome::rolled_back;
    switch (open.state) {
    case InstallState::staging:
        // Nothing was swapped; the program's own names are never touched.
        done = drop_unswapped(folder, open);
        break;
    case InstallState::rolling_back:
        done = roll_back_install(folder, open);
        break;
    case InstallState::swapping:
        if (!open.files.empty() && !folder.exists(staged_name(open.files.front().name, open.suffix))) {
            outcome = InstallOutcome::finished;
            done = finish_swaps(folder, open);
        } else {
            done = drop_unswapped(folder, open);
        }
        break;
    }
    if (!done)
        return done.error();
    return outcome;
}

} // namespace common
