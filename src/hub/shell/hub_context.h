#pragma once
// The application handle the shell's functions take: the desktop, the two
// managed states and the background tasks, all owned by the running Hub.

#include "hub/shell/app_state.h"
#include "hub/platform/desktop.h"
#include "hub/runtime/task_runtime.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace hub::auth {
class SessionState;
class HubLogin;
} // namespace hub::auth
namespace hub::updater {
class Updater;
}

namespace hub {

// The time limits of the Hub's waits. The defaults are the product's; tests
// shorten them so that a page that never answers is seen in milliseconds.
struct HubLimits {
    // A background task's or a route's job on the UI thread.
    std::chrono::milliseconds ui_call {10'000};
    // A page's answer to an operation, an export or a save.
    std::chrono::milliseconds page_answer {45'000};
    // When the page leaves a request alone, counted from when it was sent;
    // none: a margin before page_answer (round_trips.cpp). Tests set it past
    // page_answer, as a page whose clock runs behind the Hub's would have it.
    std::optional<std::chrono::milliseconds> page_deadline;
    // Readiness before an operation or an export runs.
    std::chrono::milliseconds round_trip_ready {20'000};
    // Readiness when the caller gives no limit.
    std::chrono::milliseconds default_ready {15'000};
    std::chrono::milliseconds ready_poll {50};
    // How long the page function is looked for once the event was sent
    // (120 tries, 100 ms apart).
    std::chrono::milliseconds page_function_wait {12'000};
    // A page's save before its window closes, and each window's save when
    // the application quits.
    std::chrono::milliseconds close_save {300'000};
    std::chrono::milliseconds quit_save {120'000};
    // The pause before a lost page is loaded again, doubled for each further
    // load in a row (1 s, 2 s, 4 s): a page killed as it loads (a machine
    // short of memory) is not restarted into the same moment.
    std::chrono::milliseconds page_reload_pause {1'000};
    // Outcomes of destroyed windows kept for GET /mcp/get (oldest go first).
    std::size_t closed_window_outcomes = 100;
    // Documents and flags POST /mcp/apply keeps for labels no window has
    // (oldest go first): at most this many labels, and this many bytes of
    // documents written as JSON.
    std::size_t windowless_apply_labels = 64;
    std::size_t windowless_apply_bytes = 16 * 1024 * 1024;
    // Bytes of documents and patches (written as JSON) a window keeps until
    // its page answers them: an apply that would pass it is refused, so a
    // page that never answers does not hold every document sent to it, and
    // no apply answered as applied is ever dropped.
    std::size_t unanswered_apply_bytes = 32 * 1024 * 1024;
    // Bytes of applies the whole Hub holds, across windows, for pages that
    // are lost, being loaded again or not taking them: an apply to such a
    // page that would pass it is refused. A page that takes its applies
    // answers them and is never refused for what other windows hold.
    std::size_t held_apply_bytes = 128 * 1024 * 1024;
    // An apply handed to a page whose function has not said it has it this
    // long after: that page is not taking its applies. Before that, a page
    // that has not said so for any apply since the oldest such was handed
    // to it is not taking them either once they hold more than the slack.
    std::chrono::milliseconds apply_take_grace {2'000};
    std::size_t apply_take_slack = 1024 * 1024;
};

struct HubContext {
    platform::Desktop desktop;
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
    // Records each page's answer to a save-before-close request.
    std::function<void(const std::string& label, bool saved)> close_save_reported;
    HubLimits limits;
    // Runs `task` on the UI thread once `delay` has passed (the pauses before
    // a lost page is loaded again); null: on the Hub's task runtime. Tests
    // replace it to see the pauses and to run what waits when they choose.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> after_pause;
    // Stores a page's report for GET /mcp/eval_result; null without a server.
    std::function<void(nlohmann::json)> eval_result_reported;
    // Serves the pages' updater operations; null in builds and tests without it.
    updater::Updater* updater = nullptr;
    // The browser sign-in; null while the session subsystem is not part of
    // the build.
    auth::HubLogin* login = nullptr;
    // Runs at the start of each route's job on the UI thread, once the job
    // is started; null but in tests, which count the jobs there.
    std::function<void()> ui_job_started = nullptr;
    // Null but in the tests of jobs that end past their route's limit. Asked
    // as each route posts its job to the UI thread; a function it returns
    // takes the place of that job's timed limit: it runs at the job's start,
    // on the UI thread, with the function that passes the limit (which
    // returns once the route has been told), and may hold the job there. So
    // a test passes the limit after the job started, however late the UI
    // thread reached it, instead of racing a timer. Null returned: the job
    // has limits.ui_call, as in production.
    using UiJobLimit = std::function<void(const std::function<void()>& pass_limit)>;
    std::function<UiJobLimit()> ui_job_limit = nullptr;

    void notify_windows_changed() const
    {
        if (windows_changed)
            windows_changed();
    }
};

} // namespace hub
