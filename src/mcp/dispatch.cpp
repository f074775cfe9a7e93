/*
 * Turns one parsed JSON-RPC message into the MCP server's reply. handle_jsonrpc_message pulls id,
 * method and params out of the message. It answers the initialize handshake with the protocol
 * version, capabilities and usage instructions. tools/list and tools/call go to the tool catalogue
 * and run_tool_call, and resource requests go to the guide table. Every reply is wrapped by
 * jsonrpc_result or jsonrpc_error; notifications, and any request without an id other than
 * initialize, get no reply.
 */
#include "mcp/dispatch.h"

#include "mcp/guides.h"
#include "mcp/tool_call.h"
#include "mcp/tools/catalogue.h"

#include <string>

namespace mcp {

using nlohmann::json;

namespace {

// Sent as the initialize result's instructions and also returned by server_instructions, so both
// read the same text.
constexpr std::string_view instructions_text =
    "Quillframe builds presentation charts in a desktop app (Hub). Fastest correct loop:\n"
    "\n"
    "1. Decide the whole exhibit first: chart type, data, colors, labels, callouts. Do not discover it one mutation "
    "at a time.\n"
    "2. Build it in ONE call: create_chart takes the data and the styling (sections house_style, style_series, axes, "
    "furniture, number_formats, annotations, text_boxes, layout, setup); use create_and_export_chart_png when only a "
    "PNG is needed.\n"
    "3. Verify with check_chart (a small report of clipping, collisions and illegible text); escalate to "
    "get_chart_layout for geometry, and to render_chart_preview only when pixels must be seen: it costs hundreds of "
    "KB of image tokens.\n"
    "4. Revise with apply_chart_ops, which runs several mutations in one call in order. Mutations on one chart_ref "
    "must be serialised; batching them there does so without one request per mutation.\n"
    "5. Persist with save_chart, or export_chart_png for a flat file.\n"
    "\n"
    "Notes: chart_ref comes back from create_chart (a Hub window chart-*, or ce:* for the Chrome extension). Mutation "
    "results carry ready=true once the render has settled; call wait_for_chart_ready only when they say ready=false. "
    "Every result carries duration_ms. Read quillframe://guide/workflow before a complex chart and "
    "quillframe://guide/chart-types when unsure which type fits.\n"
    "\n"
    "When the Hub is not running, the adapter starts it on the first call that needs it, and that call takes a few "
    "seconds. Never shell out to launch Quillframe, search the file system for it, or call an auth or login tool of "
    "your own host: those handle the host's own OAuth and can neither start the Hub nor sign in. When a call still "
    "fails, read the diagnostics block in the error, report what it says, and see "
    "quillframe://guide/troubleshooting.";

json initialize_result()
{
    // Declares tools and resources, each with an empty object of further options.
    json capabilities = {{"tools", json::object()}, {"resources", json::object()}};
    json server_info = {{"name", protocol::server_name}, {"version", protocol::server_version}};
    return {{"protocolVersion", protocol::version}, {"capabilities", capabilities}, {"serverInfo", server_info},
        {"instructions", instructions_text}};
}

// Returns an empty string when params is not an object or the member is absent or not a string, so
// callers need no separate presence check.
std::string string_member(const json& params, const char* name)
{
    if (params.is_object()) {
        auto found = params.find(name);
        if (found != params.end() && found->is_string())
            return found->get<std::string>();
    }
    return {};
}

} // namespace

std::string_view server_instructions() { return instructions_text; }

// id is echoed back unchanged so the client can pair the reply with its request.
json jsonrpc_result(json id, json result)
{
    json envelope = json::object();
    envelope["jsonrpc"] = "2.0";
    envelope["id"] = std::move(id);
    envelope["result"] = std::move(result);
    return envelope;
}

json jsonrpc_error(json id, int64_t code, std::string_view message)
{
    json error = {{"code", code}, {"message", message}};
    json envelope = json::object();
    envelope["jsonrpc"] = "2.0";
    envelope["id"] = std::move(id);
    envelope["error"] = std::move(error);
    return envelope;
}

std::optional<json> handle_jsonrpc_message(HubClient& hub, const json& message)
{
    // A message that is not an object leaves id empty and method "", so it reaches the no-id
    // return below and gets no reply.
    std::optional<json> id;
    std::string method;
    json params;
    if (message.is_object()) {
        // An id whose value is null still counts as present, so such a message is answered.
        if (auto found = message.find("id"); found != message.end())
            id = *found;
        method = string_member(message, "method");
        if (auto found = message.find("params"); found != message.end())
            params = *found;
    }

    // The handshake is answered even without an id; the client is waiting.
    if (method == "initialize")
        return jsonrpc_result(id.value_or(nullptr), initialize_result());
    if (method == "initialized" || method == "notifications/initialized")
        return std::nullopt;
    // Any other message without an id is a notification, known or not, and is dropped without a
    // reply.
    if (!id)
        return std::nullopt;

    if (method == "ping")
        return jsonrpc_result(*id, json::object());
    if (method == "tools/list")
        return jsonrpc_result(*id, json {{"tools", tools::list_tool_definitions()}});
    if (method == "tools/call") {
        std::string name = string_member(params, "name");
        // A missing arguments member becomes an empty object; a present one is passed on as it is,
        // whatever its type.
        json arguments = json::object();
        if (params.is_object())
            if (auto found = params.find("arguments"); found != params.end())
                arguments = *found;
        return jsonrpc_result(*id, run_tool_call(hub, name, arguments));
    }
    if (method == "resources/list")
        return jsonrpc_result(*id, json {{"resources", guide_resource_list()}});
    if (method == "resources/read") {
        std::string uri = string_member(params, "uri");
        auto text = guide_resource_text(uri);
        if (!text)
            return jsonrpc_error(*id, -32602, "Unknown resource: " + uri);
        json item = {{"uri", uri}, {"mimeType", "text/markdown"}, {"text", *text}};
        return jsonrpc_result(*id, json {{"contents", json::array({item})}});
    }
    // -32601 is the JSON-RPC method-not-found code; a missing method shows as nothing after the
    // colon.
    return jsonrpc_error(*id, -32601, "Method not found: " + method);
}

} // namespace mcp
