#pragma once
// Result messages of remote calls, the same on both sockets but for the
// session map they mark and one rule of the export result: they mark the
// session ready (or not) and complete the call waiting under the requestId.

#include "hub/bridge/bridge_sessions.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace hub::bridge {

// open_chart_result, insert_chart_result, place_chart_result.
void handle_placement_result(BridgeSessions& sessions, PeerKind peer, const nlohmann::json& payload);
// op_result, export_png_result, create_chart_result, close_chart_result.
void handle_operation_result(BridgeSessions& sessions, PeerKind peer, std::string_view type, const nlohmann::json& payload);

} // namespace hub::bridge
