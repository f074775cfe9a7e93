#include "common/paths.h"

#include "common/env.h"
#include "common/unicode_trim.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

Result<std::filesystem::path> home_dir()
{
    for (const char* name : {"HOME", "USERPROFILE"}) {
        if (auto value = trimmed_unless_blank(read_env(name)))
            return std::filesystem::path(*value);
    }
    return Error(home_not_set_text);
}

Result<std::filesystem::path> state_dir()
{
    auto home = home_dir();
    if (!home)
        return home.error();
    return *home / ".quillframe";
}

Result<std::filesystem::path> state_file(const char* name)
{
    auto folder = state_dir();
    if (!folder)
        return folder.error();
    return *folder / name;
}

Result<std::filesystem::path> ensure_state_dir()
{
    auto folder = state_dir();
    if (!folder)
        return folder.error();
    std::error_code error;
    std::filesystem::create_directories(folder->parent_path(), error);
    if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST)
        return Error("failed to create " + folder->string() + ": " + std::strerror(errno));
    // The folder holds secrets. A link could point them anywhere, and a
    // folder of another user's could be read or swapped by that user: both
    // are refused, never repaired (a chmod would follow the link).
    int descriptor = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        int saved = errno;
        struct stat link {};
        if (::lstat(folder->c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return Error("failed to create " + folder->string() + ": " + state_dir_is_link_text);
        if (saved == ENOTDIR)
            return Error("failed to create " + folder->string() + ": not a directory");
        return Error("failed to read " + folder->string() + ": " + std::strerror(saved));
    }
    struct stat info {};
    int stat_result = ::fstat(descriptor, &info);
    int saved = errno;
    if (stat_result != 0) {
        ::close(descriptor);
        return Error("failed to read " + folder->string() + ": " + std::strerror(saved));
    }
    if (info.st_uid != ::geteuid()) {
        ::close(descriptor);
        return Error("failed to create " + folder->string() + ": " + state_dir_foreign_text + " (uid "
            + std::to_string(info.st_uid) + ")");
    }
    if ((info.st_mode & 077) != 0)
        ::fchmod(descriptor, 0700);
    ::close(descriptor);
    return *folder;
}

} // namespace common
