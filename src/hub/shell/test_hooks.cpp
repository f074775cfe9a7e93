#include "hub/shell/test_hooks.h"

#include "common/atomic_file.h"
#include "common/env.h"
#include "common/paths.h"
#include "hub/shell/texts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace hub::test_hooks {

namespace {

// The signal handler only writes to a pipe (any thread may take the signal);
// a thread of ours reads it and hands the work to the UI thread.
int close_signal_pipe[2] = {-1, -1};

void on_close_signal(int)
{
    char byte = 1;
    [[maybe_unused]] auto written = ::write(close_signal_pipe[1], &byte, 1);
}

int undo_signal_pipe[2] = {-1, -1};

void on_undo_signal(int)
{
    char byte = 1;
    [[maybe_unused]] auto written = ::write(undo_signal_pipe[1], &byte, 1);
}

} // namespace

bool enabled()
{
    auto value = common::read_env("QUILLFRAME_TEST_HOOKS");
    return value && *value == "1";
}

namespace {

// On `signal`, runs `in_window` on the UI thread for every chart window.
// The handler writes to `signal_pipe`; a thread of ours blocks reading it
// and goes with the process (the desktop lives until the process ends).
void in_chart_windows_on_signal(int signal, int (&signal_pipe)[2], void (*handler)(int), platform::Desktop desktop,
    void (*in_window)(platform::Desktop&, const std::string& label))
{
    if (::pipe2(signal_pipe, O_CLOEXEC) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    std::thread([desktop, in_window, read_end = signal_pipe[0]] {
        char byte = 0;
        while (::read(read_end, &byte, 1) == 1) {
            desktop.ui.post_ui([desktop, in_window]() mutable {
                for (const auto& label : desktop.windows.window_labels()) {
                    if (label.starts_with(text::chart_label_prefix))
                        in_window(desktop, label);
                }
            });
        }
    }).detach();
}

} // namespace

void close_chart_windows_on_signal(platform::Desktop desktop)
{
    in_chart_windows_on_signal(SIGUSR2, close_signal_pipe, on_close_signal, desktop,
        [](platform::Desktop& desktop, const std::string& label) { (void)desktop.windows.request_close_window(label); });
}

void undo_in_chart_windows_on_signal(platform::Desktop desktop)
{
    in_chart_windows_on_signal(SIGURG, undo_signal_pipe, on_undo_signal, desktop,
        [](platform::Desktop& desktop, const std::string& label) {
            desktop.windows.call_page_function(label, "__quillframeMenuAction", nlohmann::json::array({ "menu:undo" }), {},
                nullptr);
        });
}

namespace {

// Makes a FIFO at path and hands each line a test writes to it to on_line,
// on a thread of its own. Opening blocks until a test opens the other end;
// the thread lives as long as the process.
void serve_fifo_lines(const std::filesystem::path& path, std::function<void(std::string_view)> on_line)
{
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0600) != 0)
        return;
    std::thread([path, on_line = std::move(on_line)] {
        for (;;) {
            int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (descriptor < 0)
                return;
            std::string text;
            char buffer[256];
            ssize_t count = 0;
            while ((count = ::read(descriptor, buffer, sizeof buffer)) > 0)
                text.append(buffer, static_cast<size_t>(count));
            ::close(descriptor);
            std::size_t start = 0;
            while (start < text.size()) {
                auto end = text.find('\n', start);
                if (end == std::string::npos)
                    end = text.size();
                on_line(std::string_view(text.data() + start, end - start));
                start = end + 1;
            }
        }
    }).detach();
}

} // namespace

void menu_clicks_from_fifo(platform::Desktop desktop, std::function<void(const std::string&)> on_menu_event)
{
    auto dir = common::ensure_state_dir();
    if (!dir)
        return;
    serve_fifo_lines(*dir / "test-menu", [desktop, on_menu_event = std::move(on_menu_event)](std::string_view id) {
        if (!id.empty())
            desktop.ui.post_ui([on_menu_event, id = std::string(id)] { on_menu_event(id); });
    });
}

namespace {

// "<name> <milliseconds>": the milliseconds, when the line is that command.
std::optional<std::chrono::milliseconds> command_milliseconds(std::string_view line, std::string_view name)
{
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ' ')
        return std::nullopt;
    auto digits = line.substr(name.size() + 1);
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 0)
        return std::nullopt;
    return std::chrono::milliseconds(value);
}

} // namespace

void ui_holds_from_fifo(platform::Desktop desktop, WindowRecord& record)
{
    auto dir = common::ensure_state_dir();
    if (!dir)
        return;
    // The record lives as long as the process (the application keeps it
    // until it ends), as the thread that reads the FIFO does.
    serve_fifo_lines(*dir / "test-ui", [desktop, &record](std::string_view line) {
        if (line == "hold") {
            desktop.ui.post_ui([&record] { record.hold_ui_thread(); });
        } else if (line == "release") {
            record.release_ui_thread();
        } else if (auto delay = command_milliseconds(line, "slow-jobs")) {
            record.set_ui_job_delay(*delay);
        }
    });
}

WindowRecord::WindowRecord(AppState& state) : m_state(state) {}

void WindowRecord::hold_ui_thread()
{
    {
        // Before the record says so: a release read after it must end this hold.
        std::scoped_lock lock(m_hold_mutex);
        m_hold_released = false;
    }
    m_ui_held.store(true);
    write();
    {
        // A test that never lets go does not hold the Hub for ever.
        std::unique_lock lock(m_hold_mutex);
        (void)m_hold_changed.wait_for(lock, std::chrono::seconds(120), [this] { return m_hold_released; });
    }
    m_ui_held.store(false);
    write();
}

void WindowRecord::release_ui_thread()
{
    {
        std::scoped_lock lock(m_hold_mutex);
        m_hold_released = true;
    }
    m_hold_changed.notify_all();
}

void WindowRecord::set_ui_job_delay(std::chrono::milliseconds delay)
{
    m_ui_job_delay_ms.store(delay.count());
    write();
}

std::function<void(const std::function<void()>& pass_limit)> WindowRecord::ui_job_limit() const
{
    const auto delay = std::chrono::milliseconds(m_ui_job_delay_ms.load());
    if (delay <= std::chrono::milliseconds(0))
        return nullptr;
    return [delay](const std::function<void()>& pass_limit) {
        pass_limit();
        // The Hub's own hold, not a test's wait: the job ends well after
        // its route gave up on it.
        std::this_thread::sleep_for(delay);
    };
}

int64_t WindowRecord::elapsed_ms() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started)
        .count();
}

void WindowRecord::title_changed(const std::string& label, const std::string& title)
{
    std::scoped_lock lock(m_facts_mutex);
    auto& fact = m_facts[label];
    fact.title = title;
    // A window gets its first title when it is created.
    if (!fact.opened_ms)
        fact.opened_ms = elapsed_ms();
}

void WindowRecord::boot_fetched(const std::string& label)
{
    {
        std::scoped_lock lock(m_facts_mutex);
        ++m_facts[label].boot_fetches;
    }
    write();
}

void WindowRecord::close_save_reported(const std::string& label, bool saved)
{
    {
        std::scoped_lock lock(m_facts_mutex);
        m_facts[label].close_saves.push_back(saved);
    }
    write();
}

void WindowRecord::setup_done()
{
    m_setup_done_ms.store(elapsed_ms());
    write();
}

void WindowRecord::window_destroyed(const std::string& label)
{
    {
        std::scoped_lock lock(m_facts_mutex);
        m_facts.erase(label);
    }
    write();
}

void WindowRecord::write()
{
    // Collected from the maps, never from the desktop: this runs on any thread.
    std::map<std::string, WindowFacts> facts;
    {
        std::scoped_lock lock(m_facts_mutex);
        facts = m_facts;
    }
    std::unordered_map<std::string, bool> ready;
    if (auto guard = m_state.mcp_ready_map.lock())
        ready = *guard;
    std::unordered_set<std::string> open;
    if (auto guard = m_state.open_windows.lock())
        open = *guard;
    std::unordered_map<std::string, std::size_t> waiting;
    std::unordered_map<std::string, std::size_t> sent;
    if (auto pages = m_state.chart_pages.lock()) {
        for (const auto& [label, page] : *pages) {
            waiting[label] = page.waiting_requests.size();
            sent[label] = static_cast<std::size_t>(std::count_if(page.waiting_requests.begin(),
                page.waiting_requests.end(), [](const auto& entry) { return entry.second.stage == WaitingRequest::Stage::sent; }));
        }
    }

    nlohmann::json windows = nlohmann::json::array();
    for (const auto& [label, fact] : facts) {
        if (!open.contains(label))
            continue;
        auto flag = ready.find(label);
        windows.push_back({{"label", label}, {"title", fact.title}, {"bootFetches", fact.boot_fetches}, {"closeSaves", fact.close_saves},
            {"ready", flag != ready.end() && flag->second}, {"waitingRequests", waiting[label]}, {"sentRequests", sent[label]},
            {"openedMs", fact.opened_ms ? nlohmann::json(*fact.opened_ms) : nlohmann::json(nullptr)}});
    }
    auto setup_ms = m_setup_done_ms.load();
    nlohmann::json record = {{"pid", static_cast<int64_t>(::getpid())}, {"mcpPort", m_state.bridge.mcp_port.load()},
        {"setupMs", setup_ms >= 0 ? nlohmann::json(setup_ms) : nlohmann::json(nullptr)}, {"windows", windows},
        {"uiHeld", m_ui_held.load()}, {"uiJobDelayMs", m_ui_job_delay_ms.load()},
        {"rasterPixelsInUse", m_state.raster_budget.pixels_in_use()}, {"rasterTurnsWaiting", m_state.raster_budget.waiting()}};
    std::scoped_lock lock(m_write_mutex);
    if (auto dir = common::ensure_state_dir())
        (void)common::write_file_atomically(*dir / "test-windows.json", record.dump(2) + "\n", 0600);
}

} // namespace hub::test_hooks
