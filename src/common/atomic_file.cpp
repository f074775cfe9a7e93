#include "common/atomic_file.h"

#include "common/random.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

Result<void> write_all(int fd, std::string_view content)
{
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Error(std::strerror(errno));
        }
        if (written == 0)
            return Error("write zero");
        content.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

namespace {

struct Owner {
    uid_t user;
    gid_t group;
};

// Writes content to a new file under a private name, synced to disk. On
// failure the half-written file is gone and the error is the system's text.
Result<void> write_private_file(const std::filesystem::path& temporary, std::string_view content, mode_t mode,
    ModeRule rule, std::optional<Owner> owner = std::nullopt)
{
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return Error(std::strerror(errno));
    // Best effort: only root may give a file away, and a group change needs
    // membership; the file then stays ours, as any rewrite by us would.
    if (owner)
        (void)::fchown(fd, owner->user, owner->group);
    // After the owner change, which clears set-id bits.
    if (rule == ModeRule::exact)
        ::fchmod(fd, mode);
    auto written = write_all(fd, content);
    if (written && ::fsync(fd) != 0)
        written = Error(std::strerror(errno));
    ::close(fd);
    if (!written)
        ::unlink(temporary.c_str());
    return written;
}

// Asks whether the write written to `temporary` is still wanted; when it is
// not, the temporary file goes and the refusal is the answer.
std::optional<Error> unless_still_wanted(const StillWanted& still_wanted, const std::filesystem::path& temporary)
{
    if (!still_wanted || still_wanted())
        return std::nullopt;
    ::unlink(temporary.c_str());
    return Error(no_longer_wanted_code, no_longer_wanted_text);
}

// "chart.png" -> "chart-2.png": the number goes before the extension.
std::filesystem::path numbered(const std::filesystem::path& path, int number)
{
    auto name = path.stem().string() + "-" + std::to_string(number) + path.extension().string();
    return path.parent_path() / name;
}

// Moves from onto to unless to exists. RENAME_NOREPLACE where the file
// system has it, else a hard link (atomic and refusing too) and an unlink.
int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

Result<std::filesystem::path> place_file_atomically(const std::filesystem::path& path, std::string_view content,
    NameTaken when_taken, mode_t mode, ModeRule rule, const StillWanted& still_wanted)
{
    auto temporary = path.parent_path() / ("." + path.filename().string() + ".tmp-" + random_hex(6));
    if (auto written = write_private_file(temporary, content, mode, rule); !written)
        return written.error();
    if (auto refused = unless_still_wanted(still_wanted, temporary))
        return *refused;
    if (when_taken == NameTaken::replace) {
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            std::string cause = std::strerror(errno);
            ::unlink(temporary.c_str());
            return Error(cause);
        }
        return path;
    }
    for (int number = 1;; ++number) {
        auto candidate = number == 1 ? path : numbered(path, number);
        int failure = move_without_replacing(temporary, candidate);
        if (failure == 0)
            return candidate;
        if (failure != EEXIST || number >= 10'000) {
            ::unlink(temporary.c_str());
            return Error(std::strerror(failure));
        }
    }
}

Result<std::filesystem::path> resolve_write_target(const std::filesystem::path& path)
{
    // The kernel's own limit on links followed in one lookup.
    constexpr int max_links = 40;
    std::filesystem::path current = path;
    for (int followed = 0;; ++followed) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return current;
            return Error(std::strerror(errno));
        }
        if (!S_ISLNK(info.st_mode))
            return current;
        if (followed == max_links)
            return Error(std::strerror(ELOOP));
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0)
            return Error(std::strerror(errno));
        if (static_cast<std::size_t>(length) >= target.size())
            return Error(std::strerror(ENAMETOOLONG));
        target.resize(static_cast<std::size_t>(length));
        std::filesystem::path next(target);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
}

Result<std::filesystem::path> replace_file_contents(const std::filesystem::path& path, std::string_view content,
    mode_t new_file_mode, ModeRule rule, ForeignOwner foreign, const StillWanted& still_wanted)
{
    auto target = resolve_write_target(path);
    if (!target)
        return target.error();
    mode_t mode = new_file_mode;
    std::optional<Owner> owner;
    struct stat info {};
    if (::stat(target->c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return Error(std::strerror(EISDIR));
        if (info.st_uid != ::geteuid() && foreign == ForeignOwner::refuse)
            return Error(owned_by_another_user_text);
        mode = info.st_mode & 07777;
        rule = ModeRule::exact;
        if (info.st_uid != ::geteuid() || info.st_gid != ::getegid())
            owner = Owner {info.st_uid, info.st_gid};
    }
    auto temporary = target->parent_path() / ("." + target->filename().string() + ".tmp-" + random_hex(6));
    if (auto written = write_private_file(temporary, content, mode, rule, owner); !written)
        return written.error();
    if (auto refused = unless_still_wanted(still_wanted, temporary))
        return *refused;
    if (::rename(temporary.c_str(), target->c_str()) != 0) {
        std::string cause = std::strerror(errno);
        ::unlink(temporary.c_str());
        return Error(cause);
    }
    return *target;
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content, mode_t mode)
{
    auto temporary = path;
    temporary += ".tmp-" + random_hex(6);
    if (auto written = write_private_file(temporary, content, mode, ModeRule::umask_applies); !written)
        return Error("failed to write " + path.string() + ": " + written.error().message);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        std::string cause = std::strerror(errno);
        ::unlink(temporary.c_str());
        return Error("failed to write " + path.string() + ": " + cause);
    }
    return {};
}

Result<CreateOutcome> create_file_exclusively(const std::filesystem::path& path, std::string_view content,
    mode_t mode)
{
    // Write under a private name first and link it into place, so a reader
    // never sees the file half written and a racing creator loses cleanly.
    auto temporary = path;
    temporary += ".tmp-" + random_hex(6);
    if (auto written = write_private_file(temporary, content, mode, ModeRule::exact); !written)
        return Error("failed to create " + path.string() + ": " + written.error().message);
    int linked = ::link(temporary.c_str(), path.c_str());
    int link_errno = errno;
    ::unlink(temporary.c_str());
    if (linked == 0)
        return CreateOutcome::created;
    if (link_errno == EEXIST)
        return CreateOutcome::already_existed;
    return Error("failed to create " + path.string() + ": " + std::strerror(link_errno));
}

Result<std::string> read_file_contents(const std::filesystem::path& path)
{
    // Opened close-on-exec (a stream would not be): the Hub reads its files
    // while WebKit starts child processes, which must not inherit them.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error(std::strerror(errno));
    auto content = read_descriptor(fd);
    ::close(fd);
    return content;
}

Result<std::string> read_descriptor(int fd, std::size_t limit)
{
    std::string content;
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Error(std::strerror(errno));
        }
        if (got == 0)
            return content;
        content.append(buffer, static_cast<size_t>(got));
        if (content.size() > limit)
            return Error("file too large");
    }
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path)
{
    auto content = read_file_contents(path);
    if (!content)
        return std::nullopt;
    return std::move(*content);
}

} // namespace common
