#pragma once
// The desktop's event loop: running it, ending it, and getting work onto the
// UI thread.
//
// Threads. Every method of every platform facility may be called from any
// thread. Calls made on the UI thread run at once; calls from other threads
// are posted to the UI thread and wait for it to start them within the
// desktop's ui_call_timeout. A call the UI thread had not taken by then is
// abandoned: it never runs afterwards, and its caller gets the time-out with
// nothing done. One the UI thread already runs is waited for until it ends,
// and its caller gets what it did: a time-out never hides a change that
// happened. Waiting is for background tasks only: Hub code on an I/O thread
// posts its work instead (post_ui, or the post-and-complete helpers of
// hub/runtime/ui_call.h) and is resumed with the result. Handlers and
// callbacks registered with a facility always run on the UI thread. The UI
// thread itself never waits for a worker.

#include "common/result.h"
#include "hub/platform/types.h"

#include <functional>
#include <string_view>

namespace hub::platform {

class UiDispatch {
public:
    virtual ~UiDispatch() = default;

    // Opens the display, runs `setup` on the UI thread once the loop runs,
    // then runs the loop until an exit goes through. Returns the exit code, or
    // the error of the display or of `setup` (the loop then stops at once).
    [[nodiscard]] virtual common::Result<int> run(std::function<common::Result<void>()> setup) = 0;
    // Asks to end the loop with `exit_code`; the exit-requested handler may
    // prevent it. SIGINT, SIGTERM and SIGHUP end the loop with 0 without asking, so
    // the steps after run() (port file clean-up) still happen.
    virtual void request_exit(int exit_code) = 0;
    // prevent: the loop keeps running.
    virtual void set_exit_requested_handler(std::function<CloseDecision(int exit_code)> handler) = 0;
    // Runs `task` on the UI thread soon; callable from any thread, also before
    // run(). Tasks posted after the loop ended are dropped.
    virtual void post_ui(std::function<void()> task) = 0;
    [[nodiscard]] virtual bool on_ui_thread() const = 0;
};

namespace text {
inline constexpr std::string_view ui_not_running = "the desktop event loop is not running";
inline constexpr std::string_view ui_call_timed_out = "timed out waiting for the desktop event loop";
} // namespace text

} // namespace hub::platform
