#pragma once
// Hooks that only the end-to-end tests use, and only when the Hub is started
// with QUILLFRAME_TEST_HOOKS=1: a record of the Hub's windows in
// ~/.quillframe/test-windows.json, SIGUSR2 closing every chart window, and
// QUILLFRAME_TEST_PAGE_ANSWER_MS shortening the wait for a page's answer. A
// display without a window manager gives the tests no other way to see or
// close the Hub's windows; a user's Hub never has either.

#include "hub/shell/app_state.h"
#include "hub/platform/desktop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hub::test_hooks {

// QUILLFRAME_TEST_HOOKS is exactly "1".
[[nodiscard]] bool enabled();

// SIGUSR2 asks every chart window to close, as the window manager's close
// button would. Installs the handler and the thread that serves it; call once.
void close_chart_windows_on_signal(platform::Desktop desktop);

// SIGURG sends every chart window the menu's Undo, as the Edit menu would;
// a display without a window manager gives the tests no menu bar to click.
// Not SIGUSR1: the web engine's threads use that one for themselves.
// Installs the handler and the thread that serves it; call once.
void undo_in_chart_windows_on_signal(platform::Desktop desktop);

// Menu clicks without a menu: every line written to the FIFO
// ~/.quillframe/test-menu is a menu item id, handed to `on_menu_event` on the
// UI thread as a click on that item would be (the tray's Quit, a context
// menu's item). A display without a tray host has no menu to click. Call once.
void menu_clicks_from_fifo(platform::Desktop desktop, std::function<void(const std::string&)> on_menu_event);

class WindowRecord;

// Makes the UI thread late on purpose, for the tests of what a route answers
// when its job on the UI thread starts or ends past the route's limit. Every
// line written to the FIFO ~/.quillframe/test-ui is one command:
//   "hold"            a task holds the UI thread until "release" (two
//                     minutes at most): jobs posted meanwhile start late
//                     (the record's "uiHeld" is true while it holds);
//   "release"         ends the hold;
//   "slow-jobs <ms>"  each route's job on the UI thread has no timed limit:
//                     its limit passes once the job has started, and the
//                     job is then held that much more (0: timed limits
//                     again), through WindowRecord::ui_job_limit (the
//                     record's "uiJobDelayMs"): a job always ends past its
//                     limit, however late the UI thread reached it.
// The record says so once a command is in effect. Call once.
void ui_holds_from_fifo(platform::Desktop desktop, WindowRecord& record);

// Keeps test-windows.json up to date: the Hub's pid and port, when the set-up
// finished, and for each open window its title, how often its page fetched
// the boot payload, whether it reported ready, its answers to save-before-close
// requests and when it opened (times in milliseconds since the record was
// made), how many requests wait for each window's page to be ready, and how
// many of those its page has been handed ("sentRequests"), and the pixels
// the pages draw at once with the rasters waiting for their turn, as of the
// last turn asked or ended ("rasterPixelsInUse", "rasterTurnsWaiting").
// Callable from any thread.
class WindowRecord {
public:
    explicit WindowRecord(AppState& state);

    void title_changed(const std::string& label, const std::string& title);
    void boot_fetched(const std::string& label);
    void close_save_reported(const std::string& label, bool saved);
    void setup_done();
    void window_destroyed(const std::string& label);
    // Writes the record anew from the window facts and the app state's maps.
    void write();

    // The UI-thread holds of ui_holds_from_fifo, acknowledged in the record.
    // On the UI thread: holds it until release_ui_thread.
    void hold_ui_thread();
    void release_ui_thread();
    void set_ui_job_delay(std::chrono::milliseconds delay);
    // For HubContext::ui_job_limit: while a delay is set, a job's limit
    // passes at its start and the job is held for the delay after.
    [[nodiscard]] std::function<void(const std::function<void()>& pass_limit)> ui_job_limit() const;

private:
    struct WindowFacts {
        std::string title;
        int boot_fetches = 0;
        std::vector<bool> close_saves;
        std::optional<int64_t> opened_ms;
    };
    [[nodiscard]] int64_t elapsed_ms() const;

    AppState& m_state;
    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::atomic<int64_t> m_setup_done_ms {-1}; // -1: the set-up has not finished
    std::atomic<bool> m_ui_held {false};
    std::mutex m_hold_mutex;
    std::condition_variable m_hold_changed;
    bool m_hold_released = false;
    std::atomic<int64_t> m_ui_job_delay_ms {0};
    std::mutex m_facts_mutex;
    std::map<std::string, WindowFacts> m_facts;
    // Keeps two writers from renaming their files into place out of order.
    std::mutex m_write_mutex;
};

} // namespace hub::test_hooks
