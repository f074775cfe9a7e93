/*
 * Builds the diagnostics block that ends the Hub error texts and picks the hint for a refused HTTP
 * status. The block reads the port file, token, install locations and auto-launch setting at each
 * call, so it shows the state at the moment of the error rather than a cached one.
 */
#include "hub_client/hub_errors.h"

#include "common/env.h"
#include "common/utf8.h"
#include "hub_client/hub_client.h"
#include "hub_client/hub_launch.h"

namespace mcp {

std::string hub_diagnostics_block()
{
    auto port_file = mcp_port_path();
    auto port = read_mcp_port();

    std::string install;
    auto candidates = installed_app_executable_candidates();
    // The first candidate that exists wins. An error while checking a path counts as that path not
    // existing.
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::exists(candidate, error)) {
            install = candidate.string();
            break;
        }
    }
    // When no candidate exists, every searched path is listed. For example, two candidates A and B
    // give "not found — searched A, B".
    if (install.empty()) {
        install = "not found — searched ";
        for (size_t i = 0; i < candidates.size(); ++i)
            install += (i ? ", " : "") + candidates[i].string();
    }

    std::string block = "\ndiagnostics:";
    block += "\n  port_file: " + (port_file ? common::replace_invalid_utf8(port_file->string()) : "<unresolvable>");
    block += "\n  port: " + (port ? std::to_string(*port) : "absent/empty (Hub has not published a port)");
    block += std::string("\n  mcp_token: ") + (read_mcp_token() ? "present" : "absent");
    block += "\n  install: " + common::replace_invalid_utf8(install);
    block += std::string("\n  autolaunch: ")
        + (common::no_autolaunch_env_on()
                ? "disabled (QUILLFRAME_MCP_NO_AUTOLAUNCH=1)"
                : "enabled — the adapter starts Hub itself on the first call that needs it");
    block += "\n  note: no manual launch or file hunting needed — report this block instead.";
    return block;
}

std::string_view hub_status_hint(unsigned status, std::string_view body)
{
    // The hints are constexpr string_views, so the returned view never dangles. Statuses other
    // than 404, 401 and 403 get an empty view.
    if (status == 404)
        return text::route_missing_hint;
    // A 401 or 403 whose body contains "not_authenticated" gets the sign-in hint; any other 401 or
    // 403 gets the token hint.
    if (status == 401 || status == 403)
        return body.find("not_authenticated") != std::string_view::npos ? text::sign_in_hint : text::token_hint;
    return {};
}

} // namespace mcp
