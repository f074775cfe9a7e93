#include "common/atomic_file.h"

#include "common/random.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

Result<void> write_all(int fd, std::string_view content)
{
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Error(std::strerror(errno));
        }
        content.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

} // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content, mode_t mode)
{
    auto temporary = path;
    temporary += ".tmp-" + random_hex(6);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return Error("failed to write " + path.string() + ": " + std::strerror(errno));
    auto written = write_all(fd, content);
    if (written && ::fsync(fd) != 0)
        written = Error(std::strerror(errno));
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return Error("failed to write " + path.string() + ": " + written.error().message);
    }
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
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return Error("failed to create " + path.string() + ": " + std::strerror(errno));
    ::fchmod(fd, mode);
    auto written = write_all(fd, content);
    if (written && ::fsync(fd) != 0)
        written = Error(std::strerror(errno));
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return Error("failed to create " + path.string() + ": " + written.error().message);
    }
    int linked = ::link(temporary.c_str(), path.c_str());
    int link_errno = errno;
    ::unlink(temporary.c_str());
    if (linked == 0)
        return CreateOutcome::created;
    if (link_errno == EEXIST)
        return CreateOutcome::already_existed;
    return Error("failed to create " + path.string() + ": " + std::strerror(link_errno));
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path)
{
    // Opened close-on-exec (a stream would not be): the Hub reads its files
    // while WebKit starts child processes, which must not inherit them.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return content;
}

} // namespace common
