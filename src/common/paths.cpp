#include "common/paths.h"

#include "common/env.h"
#include "common/unicode_trim.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

Result<std::filesystem::path> home_dir()
{
    for (const char* name : {"HOME", "USERPROFILE"}) {
        auto value = read_env(name);
        if (!value)
            continue;
        auto trimmed = trim_unicode_whitespace(*value);
        if (trimmed.empty())
            continue;
        return std::filesystem::path(std::string(trimmed));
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
    struct stat info {};
    if (::stat(folder->c_str(), &info) != 0)
        return Error("failed to read " + folder->string() + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return Error("failed to create " + folder->string() + ": not a directory");
    if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
        ::chmod(folder->c_str(), 0700);
    return *folder;
}

} // namespace common
