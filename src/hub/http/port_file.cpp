#include "hub/http/port_file.h"

#include "common/atomic_file.h"
#include "common/debug_log.h"
#include "common/paths.h"
#include "common/unicode_trim.h"
#include "hub/http/texts.h"

#include <string>
#include <unistd.h>

namespace hub::http {

namespace {

std::string cause_of(const std::string& message)
{
    auto separator = message.rfind(": ");
    return separator == std::string::npos ? message : message.substr(separator + 2);
}

std::string port_line(uint16_t port) { return std::to_string(port) + "\n"; }

} // namespace

std::optional<uint16_t> read_mcp_port_file(const std::filesystem::path& path)
{
    auto content = common::read_whole_file(path);
    if (!content || !common::is_valid_utf8(*content))
        return std::nullopt;
    return common::parse_port_number(common::trim_unicode_whitespace(*content));
}

common::Result<std::filesystem::path> publish_mcp_port(uint16_t port)
{
    auto home = common::home_dir();
    if (!home)
        return home.error();
    auto folder = common::ensure_state_dir();
    if (!folder)
        return common::Error(std::string(text::create_state_dir_failed) + cause_of(folder.error().message));
    auto path = *folder / "mcp-port";
    // Renamed into place so the adapter never reads a half-written number.
    auto written = common::write_file_atomically(path, port_line(port), 0644);
    if (!written)
        return common::Error(std::string(text::write_port_file_failed) + cause_of(written.error().message));
    return path;
}

bool republish_mcp_port(uint16_t port)
{
    if (port == 0)
        return false;
    auto path = common::state_file("mcp-port");
    if (!path)
        return false;
    if (read_mcp_port_file(*path) == port)
        return false;
    (void)common::ensure_state_dir();
    if (!common::write_file_atomically(*path, port_line(port), 0644))
        return false;
    common::mcp_debug_log(std::string(text::republished_port_prefix) + std::to_string(port)
        + std::string(text::republished_port_suffix));
    return true;
}

void remove_mcp_port_file(const std::filesystem::path& path, uint16_t port)
{
    auto stored = read_mcp_port_file(path);
    if (!stored || *stored == port)
        ::unlink(path.c_str());
}

} // namespace hub::http
