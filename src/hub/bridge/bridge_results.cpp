/*
 * Turns result messages from either bridge socket into the answer of a waiting remote call. Each
 * handler parses the payload and drops it with a debug-log line when it cannot be read. Otherwise
 * it updates the ready flag of the session it names, in the extension's or the presentation's map,
 * and completes the call registered under its requestId. The export result differs: a success is
 * answered by the uploaded image, so only failures complete the call here.
 */
#include "hub/bridge/bridge_results.h"

#include "hub/bridge/bridge_link.h"
#include "hub/bridge/bridge_rpc.h"
#include "hub/bridge/wire_protocol.h"

#include "common/debug_log.h"

namespace hub::bridge {

void bridge_log(std::string_view message)
{
    // The prefix marks bridge lines in the shared debug log.
    std::string line = "[bridge] ";
    line.append(message);
    common::mcp_debug_log(line);
}

namespace {

void mark_ready(BridgeSessions& sessions, PeerKind peer, const std::string& session_id, bool ready)
{
    // Every kind other than the extension goes to the presentation map.
    if (peer == PeerKind::extension)
        mark_ce_session_ready(sessions, session_id, ready);
    else
        mark_pptx_session_ready(sessions, session_id, ready);
}

} // namespace

void handle_placement_result(BridgeSessions& sessions, PeerKind peer, const nlohmann::json& payload)
{
    auto result = read_insert_chart_result_payload(payload);
    if (!result) {
        bridge_log("dropped a placement result: " + result.error().message);
        return;
    }
    // A result without a session id still completes its call but marks nothing; a failed placement
    // marks the session not ready.
    if (result->session_id)
        mark_ready(sessions, peer, *result->session_id, result->ok);
    BridgeRpcResult reply;
    reply.ok = result->ok;
    reply.error = result->error;
    reply.object_id = result->object_id;
    reply.presentation_id = result->presentation_id;
    reply.slide_id = result->slide_id;
    reply.session_id = result->session_id;
    reply.placement = result->placement;
    complete_bridge_rpc(sessions, result->request_id, std::move(reply));
}

void handle_operation_result(BridgeSessions& sessions, PeerKind peer, std::string_view type, const nlohmann::json& payload)
{
    auto result = read_op_result_payload(payload);
    if (!result) {
        bridge_log("dropped " + std::string(type) + ": " + result.error().message);
        return;
    }
    // Only a success marks ready, and only when the payload did not say ready false; unlike a
    // placement result, a failure never clears the flag.
    if (result->session_id && result->ok && result->ready.value_or(true))
        mark_ready(sessions, peer, *result->session_id, true);
    auto size = read_width_height(result->resize);
    if (type == "export_png_result" && !result->details) {
        // A successful export is answered by the uploaded image, not by
        // this message; the add-in's failure may come without a text.
        if (result->ok && !result->error)
            return;
        if (peer == PeerKind::extension && !result->ok) {
            // The extension's failed export is an ordinary reply below.
        } else {
            BridgeRpcResult failed;
            failed.ok = false;
            // The add-in's failure gets a fallback text, so a failed export with no error becomes
            // "export failed"; the extension's error is passed on as it came, possibly absent.
            failed.error = peer == PeerKind::extension ? result->error
                                                       : std::optional<std::string>(result->error.value_or(std::string(text::export_failed)));
            complete_bridge_rpc(sessions, result->request_id, std::move(failed));
            return;
        }
    }
    BridgeRpcResult reply;
    reply.ok = result->ok;
    reply.error = result->error;
    reply.session_id = result->session_id;
    reply.details = result->details;
    // A resize that is not an object yields a pair of nones, and both reply sizes are set to none.
    if (size) {
        reply.resize_width = size->first;
        reply.resize_height = size->second;
    }
    complete_bridge_rpc(sessions, result->request_id, std::move(reply));
}

} // namespace hub::bridge
