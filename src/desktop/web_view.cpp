#include "desktop/web_view.h"

#include "common/ascii.h"
#include "common/child_environment.h"
#include "common/debug_log.h"
#include "desktop/gtk_desktop.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace desktop {

using hub::platform::app_host;
using hub::platform::app_origin;
using hub::platform::app_scheme;

namespace {

void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason)
{
    std::string body = std::to_string(status) + " " + reason;
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    auto stream = adopt_object(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = adopt_object(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    webkit_uri_scheme_response_set_content_type(response.get(), "text/plain; charset=utf-8");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Pages come only from quillframe://app/...; every answer is built from the
// provider's bytes, status and headers.
void serve_app_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* desktop = static_cast<GtkDesktop*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (origin_of(uri ? uri : "") != app_origin) {
        finish_with_status(request, 404, "Not Found");
        return;
    }
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_path && *raw_path ? raw_path : "/";
    auto asset = desktop->provide_asset(path);
    if (!asset) {
        finish_with_status(request, 404, "Not Found");
        return;
    }
    GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
    auto stream = adopt_object(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = adopt_object(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(asset->status), nullptr);
    if (!asset->mime_type.empty())
        webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response_headers_for(path, asset->mime_type, std::move(asset->headers)))
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

std::string origin_of(std::string_view uri)
{
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return {};
    auto host_end = uri.find_first_of("/?#", scheme_end + 3);
    return std::string(uri.substr(0, host_end));
}

bool is_allowed_navigation(std::string_view uri)
{
    if (uri == "about:blank" || uri == "about:srcdoc")
        return true;
    return origin_of(uri) == app_origin;
}

std::vector<std::pair<std::string, std::string>> response_headers_for(
    std::string_view path, const std::string& mime_type, std::vector<std::pair<std::string, std::string>> headers)
{
    bool is_html = mime_type.rfind("text/html", 0) == 0 || (path.size() >= 5 && path.substr(path.size() - 5) == ".html");
    bool has_policy = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
        return common::ascii_equals_ignoring_case(header.first, "Content-Security-Policy");
    });
    // A page served without a policy would run any script it finds; fall back
    // to our own pages only.
    if (is_html && !has_policy)
        headers.emplace_back("Content-Security-Policy", std::string(fallback_content_security_policy));
    return headers;
}

gboolean decide_navigation_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer)
{
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (uri && is_allowed_navigation(uri))
            return FALSE;  // the default: go ahead
        common::write_stderr_line(std::string("[desktop] blocked navigation to ") + (uri ? uri : "(none)"));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // Pages open outside addresses through a command, never by themselves.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

void prepare_web_process_environment()
{
    // Every collection marks the whole heap. A chart window holds one chart's
    // scene at a time, and a large one is replaced as a whole: with
    // generations, the scene it replaced sits in the old generation, which
    // is collected only once the heap has grown well past it, so replacing a
    // chart of 200,000 values by a small one and back held both at once
    // (1.1 GiB against 0.7 GiB, with drawing no slower). Programs the Hub
    // starts for the user (the browser) do not inherit it.
    common::set_own_tuning_variable("JSC_useGenerationalGC", "false");
}

GObjectPtr<WebKitWebContext> create_web_context(GtkDesktop& desktop)
{
    const auto& folder = desktop.options().web_data_directory;
    GObjectPtr<WebKitWebsiteDataManager> data_manager;
    if (folder.empty()) {
        data_manager = adopt_object(webkit_website_data_manager_new_ephemeral());
    } else {
        const std::string data = (folder / "data").string();
        const std::string cache = (folder / "cache").string();
        data_manager = adopt_object(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
            WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory",
            cache.c_str(), nullptr)));
    }
    auto context = adopt_object(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    // A secure, CORS-enabled origin: pages get crypto, workers and fetch of
    // their own assets.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    const std::string scheme(app_scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), serve_app_request, &desktop, nullptr);
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    (void)app_host;
    return context;
}

} // namespace desktop
