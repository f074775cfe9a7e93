/*
 * Builds the status object the chart page reads and sends a window's chart to the browser
 * extension as an open_chart remote call. Both read the shared BrowserBridgeState: its connection
 * flags, and the active Slides tab found in the sessions under those flags. The send command
 * checks three things in order: the extension flag, an active tab, and a reachable extension peer.
 * It answers with the first failure, and only then calls the peer and relays its result.
 */
#include "hub/bridge/endpoints/bridge_commands.h"

#include "common/random.h"
#include "hub/bridge/bridge_sessions.h"

#include <chrono>

namespace hub::bridge {

namespace {

inline constexpr std::string_view extension_not_connected = "Chrome extension is not connected";
inline constexpr std::string_view no_active_tab = "No active Google Slides tab reported by the extension";
// The wait given to the peer call for open_chart: 90,000 ms, that is 90 seconds.
inline constexpr std::chrono::milliseconds open_chart_timeout { 90'000 };

} // namespace

nlohmann::json build_bridge_status(BrowserBridgeState& state)
{
    bool connected = state.extension_connected.load();
    bool syncing = state.syncing.load();
    // The tab is looked up separately from the flag loaded above, so activePresentation can be
    // null while extensionConnected is true.
    auto tab = active_slides_tab(state.sessions, state.flags());
    nlohmann::json status = nlohmann::json::object();
    status["activePresentation"] = tab ? serialize_tab_snapshot(*tab) : nlohmann::json(nullptr);
    status["extensionConnected"] = connected;
    status["hubEpoch"] = state.hub_epoch;
    status["syncing"] = syncing;
    return status;
}

namespace commands {

common::Result<nlohmann::json> hub_bridge_status(CommandCall& call) { return build_bridge_status(call.hub.state.bridge); }

void hub_send_chart_to_slides(CommandCall& call, OrderedCommandAnswer answer)
{
    auto& state = call.hub.state.bridge;
    if (!state.extension_connected.load()) {
        answer(common::Error(std::string(extension_not_connected)));
        return;
    }
    auto tab = active_slides_tab(state.sessions, state.flags());
    if (!tab) {
        answer(common::Error(std::string(no_active_tab)));
        return;
    }
    auto peer = connected_peer(state.sessions, PeerKind::extension);
    if (!peer) {
        answer(peer.error());
        return;
    }
    nlohmann::json payload = nlohmann::json::object();
    payload["windowLabel"] = call.args.text("windowLabel");
    payload["presentationId"] = tab->presentation_id;
    payload["slideId"] = tab->slide_id ? nlohmann::json(*tab->slide_id) : nlohmann::json(nullptr);
    payload["tabId"] = tab->tab_id;
    // Each send gets a fresh id of its own, whatever the window label or tab.
    payload["requestId"] = common::uuid_v4();
    (*peer)->call({ { "type", "open_chart" }, { "payload", std::move(payload) } }, open_chart_timeout,
        [answer = std::move(answer)](common::Result<BridgeRpcResult> result) {
            // A failed call is passed on as the command's error, not in the ok/error/objectId
            // shape.
            if (!result) {
                answer(result.error());
                return;
            }
            // The page reads the members in this order: ok, error, objectId.
            nlohmann::ordered_json reply = nlohmann::ordered_json::object();
            reply["ok"] = result->ok;
            // error and objectId appear only when the extension sent them, so a plain success
            // answers just {ok: true}.
            if (result->error)
                reply["error"] = *result->error;
            if (result->object_id)
                reply["objectId"] = *result->object_id;
            answer(std::move(reply));
        });
}

} // namespace commands

} // namespace hub::bridge
