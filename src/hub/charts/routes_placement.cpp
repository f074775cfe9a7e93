// POST /mcp/place_chart: places the chart of a browser-extension or
// presentation add-in session on its slide. Hub windows have no slide.

#include "hub/charts/chart_routes.h"
#include "hub/charts/route_bodies.h"
#include "hub/http/route_support.h"
#include "tool_table/chart_ref.h"

namespace hub::http {

namespace asio = boost::asio;

namespace {

nlohmann::json text_or_null(const std::optional<std::string>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Builds the success body, where surface is the literal "ce" or "pptx" chosen by the caller.
// chart_ref echoes the caller's full label rather than the parsed id. The three ids become JSON
// null when the peer omitted them, and placement is copied as sent or null.
RouteOutcome place_reply(std::string_view surface, const std::string& chart_ref, const bridge::BridgeRpcResult& answer)
{
    nlohmann::json reply = nlohmann::json::object();
    reply["ok"] = true;
    reply["surface"] = surface;
    reply["chart_ref"] = chart_ref;
    reply["object_id"] = text_or_null(answer.object_id);
    reply["presentation_id"] = text_or_null(answer.presentation_id);
    reply["slide_id"] = text_or_null(answer.slide_id);
    reply["placement"] = answer.placement ? *answer.placement : nlohmann::json(nullptr);
    return reply;
}

} // namespace

// g++ 12 inlines Asio's coroutine frame allocator down to aligned_alloc and
// then takes the frame's own operator delete for a mismatch: a false
// positive on coroutine frames, GCC bug 109224. The pragmas can go once the
// build's compiler no longer warns here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<common::Result<bridge::BridgeRpcResult>> place_chart_in_pptx(HubContext& hub,
    const std::string& session_id)
{
    auto& bridge_state = hub.state.bridge;
    // Connectivity is checked before the session lookup, so an offline add-in reports that instead
    // of a missing session. These errors carry no status code because route_place_chart rewraps
    // every failure here as 502.
    if (!bridge_state.pptx_connected.load())
        co_return common::Error(std::string(text::pptx_not_connected));
    // The lookup only proves the session exists; the found session itself is not used.
    if (auto session = bridge::find_pptx_session(bridge_state.sessions, session_id); !session)
        co_return session.error();
    auto peer = bridge::connected_peer(bridge_state.sessions, bridge::PeerKind::presentation);
    if (!peer)
        co_return peer.error();
    // Each call gets a fresh request id. Only sessionId is sent, whereas the extension branch also
    // sends tabId and presentationId.
    nlohmann::json payload = { { "requestId", new_request_id() }, { "sessionId", session_id } };
    nlohmann::json message = { { "type", "place_chart" }, { "payload", std::move(payload) } };
    // Only transport failures come back as an error. A reply whose ok is false is returned as a
    // value, and the caller checks it.
    co_return co_await call_bridge_peer(*peer, std::move(message), bridge_place_timeout);
}

asio::awaitable<RouteOutcome> route_place_chart(HubContext& hub, const PlaceChartBody& body)
{
    // The label is split into a head, which selects the surface below, and an id that names the
    // session.
    auto ref = mcp::tools::parse_chart_ref(body.window_label);
    auto& bridge_state = hub.state.bridge;
    switch (ref.head) {
    case mcp::ChartHead::hub:
        // Hub windows have no slide, so their refs are rejected as a client error.
        co_return common::Error(400, std::string(text::place_chart_refs_only));
    case mcp::ChartHead::ce: {
        if (!bridge_state.extension_connected.load())
            co_return common::Error(502, std::string(text::extension_not_connected));
        // The session must be ready under the current bridge flags. Its tab_id and presentation_id
        // are forwarded to the extension, and either becomes JSON null when absent.
        auto target = bridge::require_bridge_ready(bridge_state.sessions, bridge_state.flags(), ref.id);
        if (!target)
            co_return common::Error(502, target.error().message);
        auto peer = bridge::connected_peer(bridge_state.sessions, bridge::PeerKind::extension);
        if (!peer)
            co_return common::Error(502, peer.error().message);
        nlohmann::json payload = { { "requestId", new_request_id() }, { "sessionId", ref.id },
            { "tabId", target->tab_id ? nlohmann::json(*target->tab_id) : nlohmann::json(nullptr) },
            { "presentationId", text_or_null(target->presentation_id) } };
        nlohmann::json message = { { "type", "place_chart" }, { "payload", std::move(payload) } };
        auto answer = co_await call_bridge_peer(*peer, std::move(message), bridge_place_timeout);
        // Status mapping is shared by both branches: transport or readiness failures give 502. A
        // peer that answered but reported failure gives 500 with the peer's own message, or the
        // default text if it gave none.
        if (!answer)
            co_return common::Error(502, answer.error().message);
        if (!answer->ok)
            co_return common::Error(500, answer->error.value_or(std::string(text::ce_place_failed)));
        co_return place_reply("ce", body.window_label, *answer);
    }
    case mcp::ChartHead::pptx: {
        auto answer = co_await place_chart_in_pptx(hub, ref.id);
        if (!answer)
            co_return common::Error(502, answer.error().message);
        if (!answer->ok)
            co_return common::Error(500, answer->error.value_or(std::string(text::pptx_place_failed)));
        co_return place_reply("pptx", body.window_label, *answer);
    }
    }
    // Reached only for a head value that none of the cases covers; it gives the same 400 as a hub
    // ref.
    co_return common::Error(400, std::string(text::place_chart_refs_only));
}
#pragma GCC diagnostic pop

asio::awaitable<HttpResponse> place_chart_route(RouteContext& context, HubContext& hub)
{
    auto body = place_chart_body_from(context.record);
    auto outcome = co_await route_place_chart(hub, body);
    // outcome_response turns either the JSON reply or the coded error into the HTTP response.
    co_return outcome_response(outcome);
}

} // namespace hub::http
