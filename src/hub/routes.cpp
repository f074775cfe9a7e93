// The route table in registration order, and the handlers that need nothing
// beyond the server itself: the port and the developer routes. The chart
// routes live in hub/charts/routes_*.cpp, the bridge peers' HTTP routes in
// hub/bridge/endpoints/. A route registered without a
// handler answers 501 (its records and checks already run).

#include "common/env.h"
#include "hub/bridge/endpoints/bridge_routes.h"
#include "hub/bridge/endpoints/bridge_socket_routes.h"
#include "hub/charts/chart_routes.h"
#include "hub/runtime/asio_completion.h"
#include "hub/http/hub_host.h"
#include "hub/http/records.h"
#include "hub/http/router.h"
#include "hub/http/texts.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace hub::http {

namespace asio = boost::asio;

namespace {

using Result = common::Result<void>;

// Hands a script to the host and completes once the host reports the
// hand-over. When the host drops the callback without calling it, the wait
// ends with an error instead of hanging the request.
template <class CompletionToken>
auto async_evaluate_script(HubHost& host, std::string label, std::string script, CompletionToken&& token)
{
    return asio::async_initiate<CompletionToken, void(Result)>(
        [&host](auto handler, std::string label, std::string script) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto pending = common::share(asio_completion<Result>(std::move(handler),
                Result(common::Error(500, "the window went away before the script was handed over"))));
            // A request whose client has gone (an HTTP/2 stream reset) stops
            // waiting for the hand-over; the host's late answer finds nobody.
            if (slot.is_connected()) {
                slot.assign([weak = std::weak_ptr<common::Completion<Result>>(pending)](asio::cancellation_type) {
                    if (auto waiting = weak.lock())
                        (void)(*waiting)(Result(common::Error(500, "the request was cancelled")));
                });
            }
            host.evaluate_script(std::move(label), std::move(script),
                [pending](Result result) { (void)(*pending)(std::move(result)); });
        },
        token, std::move(label), std::move(script));
}

std::string eval_wrapper(std::string_view script)
{
    // A script's synchronous error goes back through the page's own native
    // channel: the pages' content policy lets them reach no HTTP server, this
    // Hub's included, and stays as strict as it is.
    std::string wrapper = "(function(){ try { ";
    wrapper += script;
    wrapper += " } catch(e) { console.error('[mcp/eval]', e); try { "
               "window.__quillframeIpc.invoke('report_eval_result',{value:{error:String(e&&e.stack||e)}})"
               ".catch(function(){}); } catch(_) {} } })();";
    return wrapper;
}

asio::awaitable<HttpResponse> port_route(RouteContext& context)
{
    nlohmann::json reply = { { "port", context.server.port.load() } };
    co_return HttpResponse::json(reply);
}

asio::awaitable<HttpResponse> screenshot_route(RouteContext&)
{
    if (!common::dev_tools_env_on())
        co_return HttpResponse::text(403, std::string(text::screenshot_dev_only));
    co_return HttpResponse::text(501, std::string(text::screenshot_unsupported));
}

asio::awaitable<HttpResponse> eval_route(RouteContext& context)
{
    if (!common::dev_tools_env_on())
        co_return HttpResponse::text(403, std::string(text::eval_dev_only));
    auto label = context.record.text("window_label").value_or("");
    auto wrapper = eval_wrapper(context.record.text("script").value_or(""));
    auto handed = co_await async_evaluate_script(context.server.host, std::move(label), std::move(wrapper), asio::use_awaitable);
    if (!handed) {
        if (handed.error().code == window_not_found_code)
            co_return HttpResponse::text(404, std::string(text::window_not_found));
        co_return HttpResponse::text(500, std::string(text::eval_failed) + handed.error().message);
    }
    nlohmann::json reply = { { "ok", true } };
    co_return HttpResponse::json(reply);
}

asio::awaitable<HttpResponse> post_eval_result_route(RouteContext& context)
{
    if (!common::dev_tools_env_on())
        co_return HttpResponse::text(403, std::string(text::eval_result_dev_only));
    context.server.eval_result.replace(std::move(context.body_value));
    nlohmann::json reply = { { "ok", true } };
    co_return HttpResponse::json(reply);
}

asio::awaitable<HttpResponse> get_eval_result_route(RouteContext& context)
{
    if (!common::dev_tools_env_on())
        co_return HttpResponse::text(403, std::string(text::eval_result_dev_only));
    nlohmann::json reply = nlohmann::json::object();
    reply["ok"] = true;
    reply["result"] = context.server.eval_result.copy();
    co_return HttpResponse::json(reply);
}

RouteSpec body_route(std::string path, const RecordSpec& record, bool gated = false)
{
    RouteSpec route;
    route.method = "POST";
    route.path = std::move(path);
    route.input = RouteInput::json_record;
    route.record = &record;
    route.sign_in_gate = gated;
    return route;
}

RouteSpec get_route(std::string path, const QuerySpec* query = nullptr, bool bridge_token = false)
{
    RouteSpec route;
    route.method = "GET";
    route.path = std::move(path);
    route.input = query ? RouteInput::query_record : RouteInput::none;
    route.query = query;
    route.bridge_token_check = bridge_token;
    return route;
}

RouteSpec websocket_route(std::string path, WebSocketEndpoint endpoint)
{
    RouteSpec route = get_route(std::move(path));
    route.websocket = endpoint;
    return route;
}

RouteSpec upload_route(std::string path)
{
    RouteSpec route;
    route.method = "POST";
    route.path = std::move(path);
    route.input = RouteInput::raw_bytes;
    route.bridge_token_check = true;
    return route;
}

// A route whose work reaches a page (a chart window's or a bridge client's):
// drawing, editing, waiting on its answers. A client that stops sending
// ends such a request; the Hub's own reads answer it.
RouteSpec on_page(RouteSpec route)
{
    route.waits_on_page = true;
    return route;
}

template <class T>
T with_handler(T route, RouteHandler handler)
{
    route.handler = std::move(handler);
    return route;
}

} // namespace

void register_routes(Router& router)
{
    using namespace records;
    constexpr bool gated = true;
    router.add(with_handler(on_page(body_route("/mcp/create", create_body(), gated)), chart_route(create_route)));
    router.add(with_handler(on_page(body_route("/mcp/edit", edit_body(), gated)), chart_route(edit_route)));
    router.add(with_handler(on_page(body_route("/mcp/create_async", create_body(), gated)), chart_route(create_async_route)));
    router.add(with_handler(on_page(body_route("/mcp/edit_async", edit_body())), chart_route(edit_async_route)));
    router.add(with_handler(on_page(body_route("/mcp/open_async", open_body(), gated)), chart_route(open_async_route)));
    // An apply waits on no page: it is recorded and answered at once, and
    // its client going changes nothing of it, so a client that half-closes
    // after sending gets its answer too.
    router.add(with_handler(body_route("/mcp/apply", apply_body()), chart_route(apply_route)));
    router.add(with_handler(on_page(body_route("/mcp/op", op_body(), gated)), chart_route(op_route)));
    router.add(with_handler(on_page(body_route("/mcp/ops", ops_body(), gated)), chart_route(ops_route)));
    router.add(with_handler(on_page(body_route("/mcp/export_png", export_body())), chart_route(export_png_route)));
    router.add(with_handler(on_page(body_route("/mcp/export_svg", export_svg_body())), chart_route(export_svg_route)));
    router.add(with_handler(on_page(get_route("/mcp/wait_ready", &wait_ready_query())), chart_route(wait_ready_route)));
    router.add(with_handler(on_page(body_route("/mcp/place_chart", place_chart_body(), gated)), chart_route(place_chart_route)));
    router.add(with_handler(on_page(body_route("/mcp/save", window_action_body())), chart_route(save_route)));
    router.add(with_handler(on_page(body_route("/mcp/save_as", window_action_body())), chart_route(save_as_route)));
    router.add(with_handler(on_page(body_route("/mcp/close", window_action_body())), chart_route(close_route)));
    router.add(with_handler(get_route("/mcp/windows"), chart_route(windows_route)));
    router.add(with_handler(body_route("/mcp/screenshot", screenshot_body()), screenshot_route));
    router.add(with_handler(on_page(body_route("/mcp/eval", eval_body())), eval_route));
    RouteSpec post_eval_result;
    post_eval_result.method = "POST";
    post_eval_result.path = "/mcp/eval_result";
    post_eval_result.input = RouteInput::json_value;
    post_eval_result.handler = post_eval_result_route;
    router.add(std::move(post_eval_result));
    router.add(with_handler(get_route("/mcp/eval_result"), get_eval_result_route));
    router.add(with_handler(get_route("/mcp/get", &get_query()), chart_route(get_chart_route)));
    router.add(with_handler(get_route("/mcp/port"), port_route));
    router.add(with_handler(get_route("/mcp/browser/config"), browser_config_route));
    router.add(with_handler(websocket_route("/mcp/browser/ws", WebSocketEndpoint::extension), websocket_only_route));
    router.add(with_handler(get_route("/mcp/browser/windows", nullptr, true), chart_route(browser_windows_route)));
    router.add(with_handler(on_page(get_route("/mcp/browser/export_png", &browser_export_query(), true)), chart_route(browser_export_png_route)));
    router.add(with_handler(on_page(get_route("/mcp/browser/chart", &browser_chart_query(), true)), chart_route(browser_chart_route)));
    router.add(with_handler(upload_route("/mcp/browser/export_upload"), chart_route(export_upload_route)));
    router.add(with_handler(get_route("/mcp/browser/sessions"), chart_route(browser_sessions_route)));
    router.add(with_handler(get_route("/mcp/sessions"), chart_route(browser_sessions_route)));
    router.add(with_handler(get_route("/mcp/presentations"), chart_route(presentations_route)));
    router.add(with_handler(get_route("/mcp/pptx/config"), chart_route(pptx_config_route)));
    router.add(with_handler(websocket_route("/mcp/pptx/ws", WebSocketEndpoint::pptx), websocket_only_route));
    router.add(with_handler(get_route("/mcp/pptx/sessions"), chart_route(pptx_sessions_route)));
    router.add(with_handler(upload_route("/mcp/pptx/export_upload"), chart_route(export_upload_route)));
}

} // namespace hub::http
