#pragma once
// The adapter's one client of the Hub for the life of the process, and the
// two request operations every Hub-using tool goes through.

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp {

struct HubClient {
    // Every request but those of the chart routes: a Hub that does not answer
    // a plain request within a minute is not going to.
    std::chrono::milliseconds request_limit {std::chrono::seconds(60)};
    // The chart routes wait for a page or a slide bridge: up to 20 s for a
    // window to be ready, 45 s for the page's answer and 90 s for a slide
    // bridge call. Giving up before all of that means reporting a failure
    // while the Hub goes on and applies the change anyway.
    std::chrono::milliseconds chart_request_limit {std::chrono::seconds(150)};
    // A stale port (nothing listening, or something that never answers) must
    // cost little on every call.
    std::chrono::milliseconds probe_limit {std::chrono::milliseconds(800)};
    std::chrono::milliseconds launch_wait_limit {std::chrono::seconds(30)};
    std::chrono::milliseconds exit_grace {std::chrono::seconds(3)};
    std::chrono::milliseconds poll_interval {std::chrono::milliseconds(100)};
    // Where a Hub start looks for the executable; unset means the usual
    // places (see hub_launch.h). Tests point it at a stand-in.
    std::function<std::vector<std::filesystem::path>()> executable_candidates;
    // Serialises the slow path of ensure_hub so one adapter never starts the
    // Hub twice at once; it guards no data.
    std::mutex launch_mutex;
};

[[nodiscard]] HubClient build_hub_http_client();

// The code of a request's Error when no answer came within its limit, so a
// caller can stop instead of sending the next request to a stuck Hub.
inline constexpr int hub_request_timed_out = 1;

// ~/.quillframe/mcp-port, or nothing when the home folder is unknown.
[[nodiscard]] std::optional<std::filesystem::path> mcp_port_path();
// The published port: the trimmed file holds an optional "+" and a decimal
// number from 1 to 65535. Read anew on every call.
[[nodiscard]] std::optional<uint16_t> read_mcp_port();
// Parses the port file's text by the same rule.
[[nodiscard]] std::optional<uint16_t> parse_mcp_port(std::string_view text);
// The trimmed ~/.quillframe/mcp-token when not empty; read anew on every call.
[[nodiscard]] std::optional<std::string> read_mcp_token();

// The routes that wait for a chart page or a slide bridge before they answer
// (the path's query is not looked at).
[[nodiscard]] bool is_chart_route(std::string_view path);
// chart_request_limit for a chart route, request_limit for any other.
[[nodiscard]] std::chrono::milliseconds request_limit_for(const HubClient& hub, std::string_view path);

// GET or POST to 127.0.0.1:port with the token header; the JSON of a 2xx
// answer, or the error text with its hint and diagnostics. The whole request
// is bounded by request_limit_for the path unless a limit is given.
[[nodiscard]] common::Result<nlohmann::json> hub_get(HubClient& hub, uint16_t port, std::string_view path,
    std::optional<std::chrono::milliseconds> limit = std::nullopt);
[[nodiscard]] common::Result<nlohmann::json> hub_post(HubClient& hub, uint16_t port, std::string_view path,
    const nlohmann::json& body);
// POST to `path` whose error texts name `named_path` instead: a request that
// carries several of another route's requests fails in that route's words.
[[nodiscard]] common::Result<nlohmann::json> hub_post_named(HubClient& hub, uint16_t port, std::string_view path,
    const nlohmann::json& body, std::string_view named_path);

// Turns an answer into its JSON value (2xx) or the error text.
[[nodiscard]] common::Result<nlohmann::json> map_hub_response(unsigned status, std::string_view body,
    std::string_view path);

} // namespace mcp
