#include "mcp/hub_errors.h"

#include "common/env.h"
#include "mcp/hub_client.h"
#include "mcp/hub_launch.h"

namespace mcp {

std::string hub_diagnostics_block()
{
    auto port_file = mcp_port_path();
    auto port = read_mcp_port();

    std::string install;
    auto candidates = installed_app_executable_candidates();
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::exists(candidate, error)) {
            install = candidate.string();
            break;
        }
    }
    if (install.empty()) {
        install = "not found — searched ";
        for (size_t i = 0; i < candidates.size(); ++i)
            install += (i ? ", " : "") + candidates[i].string();
    }

    std::string block = "\ndiagnostics:";
    block += "\n  port_file: " + (port_file ? replace_invalid_utf8(port_file->string()) : "<unresolvable>");
    block += "\n  port: " + (port ? std::to_string(*port) : "absent/empty (Hub has not published a port)");
    block += std::string("\n  mcp_token: ") + (read_mcp_token() ? "present" : "absent");
    block += "\n  install: " + replace_invalid_utf8(install);
    block += std::string("\n  autolaunch: ")
        + (common::no_autolaunch_env_on()
                ? "disabled (QUILLFRAME_MCP_NO_AUTOLAUNCH=1)"
                : "enabled — the adapter starts Hub itself on the first call that needs it");
    block += "\n  note: no manual launch or file hunting needed — report this block instead.";
    return block;
}

std::string_view hub_status_hint(unsigned status, std::string_view body)
{
    if (status == 404)
        return text::route_missing_hint;
    if (status == 401 || status == 403)
        return body.find("not_authenticated") != std::string_view::npos ? text::sign_in_hint : text::token_hint;
    return {};
}

std::string replace_invalid_utf8(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    size_t index = 0;
    while (index < text.size()) {
        auto lead = static_cast<unsigned char>(text[index]);
        size_t length = 0;
        char32_t minimum = 0;
        if (lead < 0x80) { length = 1; }
        else if (lead >= 0xC2 && lead <= 0xDF) { length = 2; minimum = 0x80; }
        else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; minimum = 0x800; }
        else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; minimum = 0x10000; }
        bool valid = length > 0 && index + length <= text.size();
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t i = 1; valid && i < length; ++i) {
            auto next = static_cast<unsigned char>(text[index + i]);
            valid = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3F);
        }
        if (valid && length > 1)
            valid = value >= minimum && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
        if (!valid) {
            clean += "\xEF\xBF\xBD";
            ++index;
            continue;
        }
        clean.append(text.substr(index, length));
        index += length;
    }
    return clean;
}

} // namespace mcp
