#pragma once
// The page <-> native bridge: the script every page gets, page commands in
// (answered exactly once), events and function calls out. Data crosses as
// JSON values, never as script text built from it.

#include "hub/platform/windows.h"

#include <webkit2/webkit2.h>

namespace desktop {

class GtkDesktop;

inline constexpr const char* message_handler_name = "quillframeIpc";

// Adds the bootstrap script and the command handler to a window's content manager.
void install_page_bridge(WebKitUserContentManager* manager);

// What a window's message handler knows: whose page is calling.
struct BridgeContext {
    GtkDesktop* desktop = nullptr;
    std::string window_label;
};

// "script-message-with-reply-received::quillframeIpc"; `data` is a BridgeContext.
gboolean on_page_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer data);

// `payload_text`: the payload written as JSON text.
void emit_page_event(WebKitWebView* web_view, const std::string& event, const std::string& payload_text);

// Runs script text in the page (main world), reporting nothing back.
void evaluate_page_script(WebKitWebView* web_view, const std::string& script);

void call_page_function(GtkDesktop& desktop, WebKitWebView* web_view, const std::string& function_name,
                        const nlohmann::json& arguments, hub::platform::PageCallOptions options,
                        hub::platform::PageCallCallback done);

} // namespace desktop
