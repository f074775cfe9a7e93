#pragma once
// What the HTTP server needs from the desktop shell. The shell implements it
// over its windows and application state; the server's tests use a fake. The
// server never sees GTK: every call here either returns at once or completes
// through a callback, so no Asio thread waits on the UI thread.

#include "common/result.h"

#include <functional>
#include <string>
#include <vector>

namespace hub::auth {
class SignInGate;
}
namespace hub {
struct HubContext;
}

namespace hub::http {

// Error code a host uses when no window carries the label; the server turns it
// into 404 "window not found".
inline constexpr int window_not_found_code = 404;

struct HostWindow {
    std::string label;
    std::string title;
};

class HubHost {
public:
    virtual ~HubHost() = default;

    // The sign-in gate in front of the chart routes. Its check blocks (it may
    // ask the web service), so the server calls it off its I/O threads.
    [[nodiscard]] virtual auth::SignInGate& sign_in_gate() = 0;

    // Hands script to the page of the window with this label (any window,
    // chart or popover) without waiting for it to run. done is called exactly
    // once, from any thread: success once the page has the script, an Error
    // with window_not_found_code when no window has the label, or another
    // Error carrying the framework's text when the hand-over failed.
    virtual void evaluate_script(std::string label, std::string script,
        std::function<void(common::Result<void>)> done) = 0;

    // Every open window with its label and title, popovers included (callers
    // filter). done is called exactly once, from any thread.
    virtual void list_windows(std::function<void(std::vector<HostWindow>)> done) = 0;

    // The shell's shared state, desktop and limits, for the routes that drive
    // chart windows (hub/charts/round_trips.h). Null for hosts without chart
    // windows (the server's own tests).
    [[nodiscard]] virtual HubContext* hub_context() { return nullptr; }
};

} // namespace hub::http
