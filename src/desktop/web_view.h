#pragma once
// The shared web context (custom scheme, storage) and what every web view of
// the Hub gets: the page bridge, the navigation policy and its settings.

#include "desktop/gobject_ptr.h"

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop {

class GtkDesktop;

// Tunes the JavaScript engine of the web processes the Hub will start, which
// inherit its environment. Call before the first thread starts: the
// environment is changed in place. A value the user set is kept.
void prepare_web_process_environment();

// The context every window's web view shares; registers the app scheme.
[[nodiscard]] GObjectPtr<WebKitWebContext> create_web_context(GtkDesktop& desktop);

// True for addresses a page may navigate to: our own pages and about:blank.
[[nodiscard]] bool is_allowed_navigation(std::string_view uri);

// scheme://host of a URI, "" when it has none.
[[nodiscard]] std::string origin_of(std::string_view uri);

// Blocks navigation to outside addresses and every new-window request.
gboolean decide_navigation_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer unused);

// The response headers for one asset: the provider's, plus a strict default
// content security policy for an HTML page that came without one.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> response_headers_for(
    std::string_view path, const std::string& mime_type, std::vector<std::pair<std::string, std::string>> headers);

inline constexpr std::string_view fallback_content_security_policy =
    "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'self'; frame-ancestors 'none'; "
    "form-action 'none'";

} // namespace desktop
