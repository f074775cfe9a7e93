#pragma once
// The application handle the shell's functions take: the desktop, the two
// managed states and the background tasks, all owned by the running Hub.

#include "hub/app_state.h"
#include "hub/platform/desktop.h"
#include "hub/task_runtime.h"

#include <functional>
#include <string>

namespace hub::auth {
class SessionState;
}

namespace hub {

struct HubContext {
    platform::Desktop& desktop;
    AppState& state;
    LifecycleState& lifecycle;
    TaskRuntime& tasks;
    // The signed-in session; null while that subsystem is not part of the build.
    auth::SessionState* session = nullptr;
    // Told whenever a window opens, closes, fetches its boot payload or
    // reports readiness (the end-to-end tests' window record listens here).
    std::function<void()> windows_changed;
    // Records get_window_boot calls and window titles for the same record.
    std::function<void(const std::string& label)> boot_fetched;
    std::function<void(const std::string& label, const std::string& title)> title_changed;

    void notify_windows_changed() const
    {
        if (windows_changed)
            windows_changed();
    }
};

} // namespace hub
