#include "common/install_journal.h"

#include "common/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

std::optional<InstallJournal> parse_install_journal(std::string_view text)
{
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
        if ((name != install_executable_name && name != install_library_name) || (kind != "kept" && kind != "new"))
            return std::nullopt;
        for (const auto& earlier : journal.files) {
            if (earlier.name == name)
                return std::nullopt;
        }
        journal.files.push_back({std::string(name), kind == "kept"});
    }
    return journal;
}

Result<InstallFolder> InstallFolder::lock(const std::filesystem::path& folder)
{
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return system_error("could not open", folder.string());
    int locked;
    do {
        locked = ::flock(descriptor, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        auto error = system_error("could not lock", folder.string());
        ::close(descriptor);
        return error;
    }
    return InstallFolder(descriptor, folder);
}

InstallFolder::InstallFolder(InstallFolder&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_path(std::move(other.m_path))
{
}

InstallFolder::~InstallFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor); // releases the lock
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
    int file = ::openat(m_descriptor, next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (file < 0)
        return system_error("could not write", next);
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
    int file = ::openat(m_descriptor, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0) {
        if (errno == ENOENT)
            return std::optional<InstallJournal>();
        return system_error("could not read", name);
    }
    auto text = read_descriptor(file, 4096);
    ::close(file);
    if (!text)
        return Error("could not read " + name + ": " + text.error().message);
    auto journal = parse_install_journal(*text);
    if (!journal)
        return Error(name + " is not an install journal");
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
    if (auto removed = remove_name(at, std::string(install_journal_name)); !removed)
        return removed;
    return folder.sync();
}

} // namespace

Result<InstallOutcome> complete_install(const InstallFolder& folder)
{
    auto journal = folder.read_journal();
    if (!journal)
        return journal.error();
    if (!*journal)
        return InstallOutcome::nothing_to_do;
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
