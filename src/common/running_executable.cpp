#include "common/running_executable.h"

#include <system_error>

namespace common {

std::string_view without_deleted_suffix(std::string_view link_text)
{
    constexpr std::string_view deleted_suffix = " (deleted)";
    if (link_text.ends_with(deleted_suffix))
        link_text.remove_suffix(deleted_suffix.size());
    return link_text;
}

std::optional<std::filesystem::path> running_executable_path()
{
    std::error_code error;
    auto link = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || link.empty())
        return std::nullopt;
    auto path = without_deleted_suffix(link.native());
    if (path.empty())
        return std::nullopt;
    return std::filesystem::path(path);
}

} // namespace common
