#include "hub/charts/chart_windows.h"

#include "common/debug_log.h"
#include "common/number_text.h"
#include "common/random.h"
#include "hub/charts/held_op_changes.h"
#include "hub/charts/unanswered_applies.h"
#include "hub/shell/boot_payload.h"
#include "hub/shell/texts.h"
#include "hub/shell/tray.h"
#include "hub/runtime/ui_call.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace hub {

bool is_chart_label(std::string_view label) { return label.starts_with(text::chart_label_prefix); }
bool is_popover_label(std::string_view label) { return label.starts_with(text::popover_label_prefix); }

std::string new_chart_label() { return std::string(text::chart_label_prefix) + common::uuid_v4(); }

std::string shortest_decimal(double value) { return common::shortest_number_text(value); }

namespace {

template <class Map>
void forget_entry(Guarded<Map>& map, const std::string& label)
{
    if (auto guard = map.lock())
        guard->erase(label);
}

// Removes the entry and hands its value out, so whatever it holds goes (a
// waiter wakes) only after the lock is released.
template <class Map>
std::optional<typename Map::mapped_type> take_entry(Guarded<Map>& map, const std::string& label)
{
    std::optional<typename Map::mapped_type> taken;
    if (auto guard = map.lock()) {
        if (auto entry = guard->find(label); entry != guard->end()) {
            taken = std::move(entry->second);
            guard->erase(entry);
        }
    }
    return taken;
}

bool opened_empty(const nlohmann::json& boot_payload)
{
    auto is_null_member = [&](const char* key) {
        if (!boot_payload.is_object())
            return true;
        auto found = boot_payload.find(key);
        return found == boot_payload.end() || found->is_null();
    };
    return is_null_member("initialCd") && is_null_member("initialFilePath");
}

// Removes what a chart window's creation recorded; used when the creation
// fails, so a window that never existed leaves nothing behind.
void forget_new_window(HubContext& hub, const std::string& label)
{
    if (auto payloads = hub.state.boot_payloads.lock())
        payloads->erase(label);
    if (auto open = hub.state.open_windows.lock())
        open->erase(label);
    if (auto states = hub.state.window_states.lock())
        states->erase(label);
    if (auto ready = hub.state.mcp_ready_map.lock())
        ready->erase(label);
    if (auto pristine = hub.state.pristine_windows.lock())
        pristine->erase(label);
    if (auto pages = hub.state.chart_pages.lock())
        pages->erase(label);
}

// The file the page takes from its boot payload: a text that is not blank.
std::optional<std::string> boot_file_path(const nlohmann::json& boot_payload)
{
    if (!boot_payload.is_object())
        return std::nullopt;
    auto path = boot_payload.find("initialFilePath");
    if (path == boot_payload.end() || !path->is_string())
        return std::nullopt;
    const auto& text = path->get_ref<const std::string&>();
    if (text.find_first_not_of(" \t\n\r\f\v") == std::string::npos)
        return std::nullopt;
    return text;
}

std::string boot_created_at(const nlohmann::json& boot_payload)
{
    if (!boot_payload.is_object())
        return {};
    auto created = boot_payload.find("documentCreatedAt");
    return created != boot_payload.end() && created->is_string() ? created->get<std::string>() : std::string();
}

// The whole creation, on the UI thread: records, window, show, focus, size.
common::Result<std::string> create_chart_window_on_ui(HubContext& hub, nlohmann::json boot_payload)
{
    refresh_tray_status(hub);
    std::string label = new_chart_label();
    platform::LogicalSize size = inner_size_for_boot_payload(boot_payload);
    bool empty = opened_empty(boot_payload);

    auto fail = [&](std::string_view text) -> common::Result<std::string> {
        forget_new_window(hub, label);
        return common::Error(std::string(text));
    };
    if (auto pages = hub.state.chart_pages.lock()) {
        ChartPageRecord page;
        page.file_path = boot_file_path(boot_payload);
        page.document_created_at = boot_created_at(boot_payload);
        (*pages)[label] = std::move(page);
    }
    {
        auto payloads = hub.state.boot_payloads.lock();
        if (!payloads)
            return fail(text::lock_boot_payload_map);
        (*payloads)[label] = std::move(boot_payload);
    }
    {
        auto open = hub.state.open_windows.lock();
        if (!open)
            return fail(text::lock_open_windows);
        open->insert(label);
    }
    {
        auto states = hub.state.window_states.lock();
        if (!states)
            return fail(text::lock_window_states);
        (*states)[label] = false;
    }
    {
        auto ready = hub.state.mcp_ready_map.lock();
        if (!ready)
            return fail(text::lock_mcp_ready_map);
        (*ready)[label] = false;
    }
    if (empty) {
        if (auto pristine = hub.state.pristine_windows.lock())
            pristine->insert(label);
    }

    platform::WindowOptions options;
    options.label = label;
    options.page = "index.html";
    options.title = std::string(text::untitled_window_title);
    options.inner_size = size;
    options.min_inner_size = minimum_chart_inner_size;
    if (auto created = hub.desktop.windows.create_window(options); !created)
        return fail(std::string(text::create_popup_window_failed) + created.error().message);

    if (hub.title_changed)
        hub.title_changed(label, options.title);
    (void)hub.desktop.windows.show_window(label);
    (void)hub.desktop.windows.focus_window(label);
    (void)resize_window_clamped(hub.desktop.windows, label, size.width, size.height);
    hub.notify_windows_changed();
    return label;
}

bool reusable_for_mcp(const std::string& label, const std::unordered_set<std::string>& pristine,
    const std::unordered_set<std::string>& mcp_created, const std::unordered_map<std::string, bool>& states,
    const std::unordered_map<std::string, McpSaveOutcome>& results)
{
    if (!is_chart_label(label) || is_popover_label(label) || mcp_created.contains(label))
        return false;
    // A window the user has put a chart or a file into is never taken over.
    if (!pristine.contains(label))
        return false;
    if (auto state = states.find(label); state != states.end() && state->second)
        return false;
    if (auto result = results.find(label); result != results.end() && result->second.png_path
        && !result->second.png_path->empty())
        return false;
    return true;
}

// On the UI thread, which serialises it with every other window change; the
// creation lock is held only here, never across a wait for another thread.
common::Result<std::string> choose_mcp_chart_window_on_ui(HubContext& hub)
{
    auto create = hub.state.mcp_create.lock();
    if (!create)
        return common::Error(std::string(text::lock_mcp_create));
    auto labels = hub.desktop.windows.window_labels();
    std::unordered_set<std::string> pristine;
    if (auto guard = hub.state.pristine_windows.lock())
        pristine = *guard;
    {
        auto mcp_created = hub.state.mcp_created_windows.lock();
        auto states = mcp_created ? hub.state.window_states.lock() : decltype(hub.state.window_states.lock()) {};
        auto results = states ? hub.state.mcp_results.lock() : decltype(hub.state.mcp_results.lock()) {};
        if (mcp_created && states && results) {
            std::vector<std::string> candidates;
            for (auto& label : labels) {
                if (reusable_for_mcp(label, pristine, *mcp_created, *states, *results))
                    candidates.push_back(label);
            }
            if (!candidates.empty()) {
                std::sort(candidates.begin(), candidates.end());
                mcp_created->insert(candidates.front());
                return candidates.front();
            }
        }
    }
    auto label = create_chart_window_on_ui(hub, new_chart_boot_payload());
    if (!label)
        return label.error();
    mark_mcp_window(hub, *label);
    return label;
}

// `kept`: request ids whose waits go on.
template <class Map>
void release_window_replies(Guarded<Map>& pending, const std::string& label,
    const std::vector<KeptChanges>& kept = {})
{
    auto is_kept = [&](const std::string& request_id) {
        return std::any_of(kept.begin(), kept.end(),
            [&](const KeptChanges& operation) { return operation.request_id == request_id; });
    };
    std::vector<typename Map::mapped_type> released;
    if (auto guard = pending.lock()) {
        for (auto entry = guard->begin(); entry != guard->end();) {
            if (entry->second.window_label == label && !is_kept(entry->first)) {
                released.push_back(std::move(entry->second));
                entry = guard->erase(entry);
            } else {
                ++entry;
            }
        }
    }
    // The senders go here, outside the lock, and wake their waiters.
}

} // namespace

common::Result<std::string> open_chart_window_on_ui(HubContext& hub, nlohmann::json boot_payload)
{
    return create_chart_window_on_ui(hub, std::move(boot_payload));
}

common::Result<std::string> open_mcp_chart_window_on_ui(HubContext& hub)
{
    return choose_mcp_chart_window_on_ui(hub);
}

void open_chart_window(HubContext& hub, nlohmann::json boot_payload,
    std::function<void(common::Result<std::string>)> done)
{
    (void)post_ui_call<std::string>(
        hub.desktop.ui, [&hub, boot_payload = std::move(boot_payload)] { return create_chart_window_on_ui(hub, boot_payload); },
        std::move(done));
}

common::Result<std::string> open_chart_window(HubContext& hub, nlohmann::json boot_payload)
{
    return call_on_ui<std::string>(hub.desktop.ui, hub.limits.ui_call,
        [&hub, boot_payload = std::move(boot_payload)] { return create_chart_window_on_ui(hub, boot_payload); });
}

void open_mcp_chart_window(HubContext& hub, std::function<void(common::Result<std::string>)> done)
{
    (void)post_ui_call<std::string>(hub.desktop.ui, [&hub] { return choose_mcp_chart_window_on_ui(hub); }, std::move(done));
}

common::Result<std::string> open_mcp_chart_window(HubContext& hub)
{
    return call_on_ui<std::string>(hub.desktop.ui, hub.limits.ui_call, [&hub] { return choose_mcp_chart_window_on_ui(hub); });
}

void mark_mcp_window(HubContext& hub, const std::string& label)
{
    if (auto created = hub.state.mcp_created_windows.lock())
        created->insert(label);
}

void forget_chart_window(HubContext& hub, const std::string& label)
{
    // One map at a time; a poisoned map skips only its own step.
    forget_entry(hub.state.open_windows, label);
    forget_entry(hub.state.mcp_chart_data, label);
    forget_entry(hub.state.mcp_ready_map, label);
    // Dropping the senders wakes their waiters with "closed".
    take_entry(hub.state.pending_mcp_ready, label).reset();
    forget_entry(hub.state.boot_payloads, label);
    forget_entry(hub.state.window_states, label);
    forget_entry(hub.state.mcp_created_windows, label);
    forget_entry(hub.state.pristine_windows, label);
    take_entry(hub.state.chart_pages, label).reset();
    take_entry(hub.state.pending_close_saves, label).reset();
    auto waiter = take_entry(hub.state.pending_mcp_requests, label);
    // The outcome outlives the window, so a client polling GET /mcp/get
    // learns that it was cancelled; only the latest few are kept. It is
    // recorded before the waiters wake, so a client that reads it right
    // after its create answered sees the same outcome.
    bool recorded = false;
    if (auto results = hub.state.mcp_results.lock()) {
        auto entry = results->find(label);
        if (entry == results->end() || !entry->second.png_path)
            (*results)[label] = McpSaveOutcome {std::nullopt, std::nullopt, true};
        recorded = true;
    }
    if (waiter)
        waiter->send(McpSaveOutcome {std::nullopt, std::nullopt, true});
    // Round trips waiting on this window's page end now ("closed") instead
    // of at their limit.
    release_window_replies(hub.state.pending_mcp_ops, label);
    release_window_replies(hub.state.pending_mcp_exports, label);
    // Its web process has gone with whatever it was drawing; a raster of it
    // still waiting leaves the queue now rather than at its limit.
    hub.state.raster_budget.end_window(label);
    if (!recorded)
        return;
    std::vector<std::string> expired;
    if (auto closed = hub.state.closed_window_outcomes.lock()) {
        closed->push_back(label);
        while (closed->size() > hub.limits.closed_window_outcomes) {
            expired.push_back(std::move(closed->front()));
            closed->pop_front();
        }
    }
    if (expired.empty())
        return;
    if (auto results = hub.state.mcp_results.lock()) {
        for (const auto& old : expired)
            results->erase(old);
    }
}

namespace {

// Loads of a lost page in a row, each ended before the page was ready,
// after which the Hub stops loading it by itself.
constexpr unsigned most_reloads_in_a_row = 3;

// Hands the page loaded next (by the Hub or at the user's word) the chart as
// a page last reported it (never one applied since, which no page has taken
// and the page may refuse: the applies not answered are offered to that page
// once it is ready), else as it was handed the page at boot; a page that
// died before it fetched its boot payload finds that payload still waiting.
void prepare_boot_after_loss(HubContext& hub, const std::string& label, ChartPageRecord page)
{
    std::optional<nlohmann::json> document;
    if (auto pages = hub.state.chart_pages.lock()) {
        auto record = pages->find(label);
        if (record != pages->end() && record->second.page_document) {
            if (!record->second.page_document->is_null())
                document = *record->second.page_document;
        } else if (auto data = hub.state.mcp_chart_data.lock()) {
            if (auto entry = data->find(label); entry != data->end() && !entry->second.is_null())
                document = entry->second.document();
        }
    }
    if (!document)
        document = std::move(page.boot_document);
    bool dirty = false;
    if (auto states = hub.state.window_states.lock()) {
        if (auto entry = states->find(label); entry != states->end())
            dirty = entry->second;
    }
    if (auto payloads = hub.state.boot_payloads.lock()) {
        if (document || !payloads->contains(label)) {
            (*payloads)[label] = restarted_chart_boot_payload(document ? std::move(*document) : nlohmann::json(nullptr),
                page.file_path, page.document_created_at, dirty);
        }
    }
}

void load_page_again(HubContext& hub, const std::string& label)
{
    common::write_stderr_line(std::string(text::page_reloaded_log) + label);
    if (auto reloaded = hub.desktop.windows.reload_page(label); !reloaded)
        common::write_stderr_line(std::string(text::page_reload_failed_log) + label + ": " + reloaded.error().message);
}

// The pause before the `load`-th load in a row (from 1): the first pause,
// doubled for each load after it.
std::chrono::milliseconds pause_before_load(const HubLimits& limits, unsigned load)
{
    return limits.page_reload_pause * (1u << std::min(load - 1, 16u));
}

void after_pause(HubContext& hub, std::chrono::milliseconds delay, std::function<void()> task)
{
    if (hub.after_pause) {
        hub.after_pause(delay, std::move(task));
        return;
    }
    hub.tasks.spawn_after(delay, [&hub, task = std::move(task)]() mutable { hub.desktop.ui.post_ui(std::move(task)); });
}

// Loads the page of `label` again after the pause its count of loads in a
// row gives, unless by then the window has closed or its page is no longer
// the one lost at `restarts` (lost again, or given up).
void load_page_again_after_pause(HubContext& hub, const std::string& label, unsigned load, std::uint64_t restarts)
{
    const auto pause = pause_before_load(hub.limits, load);
    common::write_stderr_line(std::string(text::page_reload_pause_log_prefix) + label
        + std::string(text::page_reload_pause_log_middle) + std::to_string(pause.count()) + " ms");
    after_pause(hub, pause, [&hub, label, restarts] {
        if (auto open = hub.state.open_windows.lock(); !open || !open->contains(label))
            return;
        if (auto pages = hub.state.chart_pages.lock()) {
            auto page = pages->find(label);
            if (page == pages->end() || page->second.given_up || page->second.restarts != restarts)
                return;
        } else {
            return;
        }
        load_page_again(hub, label);
    });
}

// Tells the user, in the window, that its page could not be brought back,
// and loads it once more if they ask: the chart is still in the Hub.
void offer_to_load_again(HubContext& hub, const std::string& label)
{
    platform::MessageDialogOptions dialog;
    dialog.title = std::string(text::page_not_restored_title);
    dialog.text = std::string(text::page_not_restored_text);
    dialog.level = platform::MessageLevel::warning;
    dialog.buttons = platform::MessageButtons::yes_no_cancel;
    dialog.parent_label = label;
    hub.desktop.dialogs.show_message_dialog(std::move(dialog), [&hub, label](platform::DialogAnswer answer) {
        if (answer != platform::DialogAnswer::yes)
            return;
        if (auto open = hub.state.open_windows.lock(); !open || !open->contains(label))
            return;
        ChartPageRecord record;
        if (auto pages = hub.state.chart_pages.lock()) {
            auto page = pages->find(label);
            if (page == pages->end() || !page->second.given_up)
                return;
            // A fresh count: a page the user asked for gets its tries too.
            page->second.given_up = false;
            page->second.reloads_in_a_row = 1;
            record = page->second;
        }
        prepare_boot_after_loss(hub, label, std::move(record));
        load_page_again(hub, label);
    });
}

} // namespace

void restart_lost_chart_page(HubContext& hub, const std::string& label)
{
    if (auto open = hub.state.open_windows.lock(); !open || !open->contains(label))
        return;
    // Not ready until the page loaded again says so: a request from now on
    // waits for that page instead of going to one that is not there. Set
    // before the restart is counted, which the round trips rely on.
    if (auto ready = hub.state.mcp_ready_map.lock())
        (*ready)[label] = false;
    bool load_again = true;
    bool gave_up_now = false;
    unsigned load = 0;
    std::uint64_t restarts = 0;
    ChartPageRecord page;
    LostPageChanges changes;
    std::vector<KeptChanges> waiting;
    std::vector<std::string> failed;
    if (auto pages = hub.state.chart_pages.lock()) {
        auto& record = (*pages)[label];
        changes = take_changes_of_lost_page(record);
        // Operations whose changes the page reported but whose answers
        // never came are answered as failed ("chart op channel closed"):
        // the page comes back with the document as it was before them, so
        // that answer is true and a caller that tries again does not apply
        // its change twice. Those whose changes stay are answered as done.
        if (!changes.undone.empty()) {
            const auto& before = changes.undone.front().before;
            // The Hub's copy keeps a document applied since, which the page
            // loaded again is offered.
            if (record.page_document) {
                record.page_document = before;
            } else if (auto data = hub.state.mcp_chart_data.lock()) {
                (*data)[label] = before;
            }
        }
        record.draw_failed = false;
        ++record.restarts;
        load_again = !record.given_up && record.reloads_in_a_row < most_reloads_in_a_row;
        if (load_again) {
            load = ++record.reloads_in_a_row;
        } else {
            gave_up_now = !record.given_up;
            record.given_up = true;
        }
        // Undone operations below a whole document applied, which no page
        // has answered, are done if the page loaded again takes it: they
        // wait for it, unless no page will come by itself.
        hold_for_page_loaded_again(record, changes.undone);
        if (load_again) {
            waiting = record.waiting_for_applies;
        } else {
            for (auto& operation : std::exchange(record.waiting_for_applies, {}))
                failed.push_back(std::move(operation.request_id));
        }
        restarts = record.restarts;
        page.file_path = record.file_path;
        page.document_created_at = record.document_created_at;
        if (record.boot_document)
            page.boot_document = record.boot_document;
    }
    answer_waiting_operations(hub, changes.kept, failed);
    // Whatever else waited on the lost page ends now, as when its window
    // closes: round trips get the answers of a lost page ("closed"), a save
    // before closing counts as not saved, and the pixels the page held or
    // waited for go to the other windows.
    release_window_replies(hub.state.pending_mcp_ops, label, waiting);
    release_window_replies(hub.state.pending_mcp_exports, label);
    take_entry(hub.state.pending_close_saves, label).reset();
    hub.state.raster_budget.end_window(label);
    // Kept even when the page is not loaded again: the user may ask for it.
    prepare_boot_after_loss(hub, label, std::move(page));
    if (!load_again) {
        // Requests waiting for the page to be ready end now, with the
        // answers of a lost page, rather than at their limits.
        take_entry(hub.state.pending_mcp_ready, label).reset();
        hub.notify_windows_changed();
        if (!gave_up_now)
            return;
        common::write_stderr_line(std::string(text::page_lost_again_log_prefix) + label
            + std::string(text::page_lost_again_log_suffix));
        offer_to_load_again(hub, label);
        return;
    }
    hub.notify_windows_changed();
    load_page_again_after_pause(hub, label, load, restarts);
}

common::Result<void> force_close_window(HubContext& hub, const std::string& label)
{
    if (!hub.desktop.windows.window_exists(label))
        return common::Error(404, std::string(text::window_not_found) + label);
    {
        auto force = hub.state.force_close_windows.lock();
        if (!force)
            return common::Error(500, std::string(text::lock_force_close_windows));
        force->insert(label);
    }
    if (auto destroyed = hub.desktop.windows.destroy_window(label); !destroyed)
        return common::Error(500, std::string(text::destroy_window_failed) + destroyed.error().message);
    return {};
}

common::Result<void> resize_window_by_label(HubContext& hub, const std::string& label, double width, double height)
{
    if (!hub.desktop.windows.window_exists(label))
        return common::Error(std::string(text::window_not_found) + label);
    return resize_window_clamped(hub.desktop.windows, label, width, height);
}

std::optional<DisplayRect> display_size_for_window(platform::Windows& windows, const std::string& label)
{
    std::optional<platform::MonitorInfo> monitor;
    if (auto current = windows.current_monitor(label); current && *current)
        monitor = **current;
    else if (auto primary = windows.primary_monitor(); primary && *primary)
        monitor = **primary;
    if (!monitor)
        return std::nullopt;
    double scale = monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
    const auto& area = monitor->work_area;
    return DisplayRect {area.x / scale, area.y / scale, area.width / scale, area.height / scale};
}

common::Result<void> resize_window_clamped(platform::Windows& windows, const std::string& label, double width,
    double height)
{
    auto display = display_size_for_window(windows, label);
    platform::LogicalSize size {width, height};
    platform::LogicalPosition position;
    if (display) {
        platform::LogicalPosition current {display->x, display->y};
        auto scale = windows.scale_factor(label);
        auto outer = windows.outer_position(label);
        if (scale && outer && *scale > 0)
            current = {outer->x / *scale, outer->y / *scale};

        auto clamp_side = [](double requested, double available) {
            double side = std::isnan(requested) ? available : std::min(requested, available);
            return std::max(side, 1.0);
        };
        size = {clamp_side(width, display->width), clamp_side(height, display->height)};
        position.x = std::max(std::min(current.x, display->x + display->width - size.width), display->x);
        position.y = std::max(std::min(current.y, display->y + display->height - size.height), display->y);
        if (size.width != width || size.height != height) {
            common::write_stderr_line(std::string(text::clamp_log_prefix) + label + std::string(text::clamp_log_middle)
                + shortest_decimal(width) + "x" + shortest_decimal(height) + " -> " + shortest_decimal(size.width) + "x"
                + shortest_decimal(size.height));
        }
    }
    if (auto resized = windows.set_inner_size(label, size); !resized)
        return common::Error(std::string(text::resize_window_failed) + resized.error().message);
    if (display && display_size_for_window(windows, label))
        (void)windows.set_position(label, position);
    return {};
}

std::vector<std::string> non_popover_labels(platform::Windows& windows)
{
    std::vector<std::string> labels;
    for (auto& label : windows.window_labels()) {
        if (!is_popover_label(label))
            labels.push_back(std::move(label));
    }
    return labels;
}

std::vector<std::string> popover_labels(platform::Windows& windows)
{
    std::vector<std::string> labels;
    for (auto& label : windows.window_labels()) {
        if (is_popover_label(label))
            labels.push_back(std::move(label));
    }
    return labels;
}

std::vector<std::string> dirty_chart_windows(HubContext& hub)
{
    std::vector<std::string> dirty;
    auto labels = hub.desktop.windows.window_labels();
    {
        // A window whose state is unknown (no entry, or the map unavailable)
        // counts as dirty: asking once too often loses nothing.
        auto states = hub.state.window_states.lock();
        for (auto& label : labels) {
            if (is_popover_label(label))
                continue;
            bool unsaved = true;
            if (states) {
                auto state = states->find(label);
                unsaved = state == states->end() || state->second;
            }
            if (unsaved)
                dirty.push_back(label);
        }
    }
    std::sort(dirty.begin(), dirty.end());
    return dirty;
}

void sort_windows_chart_first(std::vector<nlohmann::json>& windows)
{
    auto is_chart_entry = [](const nlohmann::json& entry) {
        if (!entry.is_object())
            return false;
        auto label = entry.find("window_label");
        return label != entry.end() && label->is_string() && is_chart_label(label->get_ref<const std::string&>());
    };
    std::stable_partition(windows.begin(), windows.end(), is_chart_entry);
}

} // namespace hub
