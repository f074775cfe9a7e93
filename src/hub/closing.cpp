#include "hub/closing.h"

#include "hub/charts/chart_windows.h"
#include "hub/runtime/reply_channel.h"
#include "hub/shell/texts.h"

#include <memory>

namespace hub {

namespace {

using SaveAnswer = std::function<void(ReplyOutcome<bool>)>;

// Asks the window's page to save and calls `answered` on the UI thread with
// how the wait ended: saved true or false, closed (the window went away, or
// a newer flow asked the same window) or timed out.
void request_save_before_close(HubContext& hub, const std::string& label, std::chrono::milliseconds limit,
    SaveAnswer answered)
{
    auto channel = make_reply_channel<bool>();
    {
        std::optional<ReplySender<bool>> replaced;
        {
            auto pending = hub.state.pending_close_saves.lock();
            // Unavailable: nothing will answer, and the wait ends at its limit.
            if (pending) {
                if (auto entry = pending->find(label); entry != pending->end())
                    replaced = std::move(entry->second);
                (*pending)[label] = std::move(channel.sender);
            }
        }
        // The earlier flow learns here, outside the lock, that it was replaced.
    }
    (void)hub.desktop.windows.emit_to(label, std::string(text::save_before_close_event), nullptr);
    auto start_timer = [&hub](std::chrono::steady_clock::duration after, std::function<void()> fire) {
        hub.tasks.spawn_after(std::chrono::duration_cast<std::chrono::milliseconds>(after), std::move(fire));
    };
    // The answer arrives inside report_close_save_result or on a timer
    // thread; the flow goes on from the UI thread, on its own turn.
    channel.receiver.wait_then(limit, start_timer,
        [&hub, answered = std::move(answered)](ReplyOutcome<bool> outcome) mutable {
            hub.desktop.ui.post_ui([answered = std::move(answered), outcome = std::move(outcome)] { answered(outcome); });
        });
}

bool saved(const ReplyOutcome<bool>& outcome)
{
    return outcome.end == ReplyEnd::answered && outcome.value && *outcome.value;
}

platform::MessageDialogOptions yes_no_cancel(std::string_view title, std::string text,
    std::optional<std::string> parent)
{
    platform::MessageDialogOptions dialog;
    dialog.title = std::string(title);
    dialog.text = std::move(text);
    dialog.level = platform::MessageLevel::info;
    dialog.buttons = platform::MessageButtons::yes_no_cancel;
    dialog.parent_label = std::move(parent);
    return dialog;
}

std::string quit_dialog_text(std::size_t count)
{
    if (count == 1)
        return std::string(text::quit_dialog_one);
    return std::string(text::quit_dialog_many_prefix) + std::to_string(count)
        + std::string(text::quit_dialog_many_suffix);
}

// One window after the other: the next is asked only once the previous
// reported that it saved (report_close_save_result has closed it by then).
void save_in_turn(HubContext& hub, std::shared_ptr<const std::vector<std::string>> labels, std::size_t index)
{
    for (; index < labels->size(); ++index) {
        if (hub.desktop.windows.window_exists((*labels)[index]))
            break;
    }
    if (index == labels->size()) {
        force_close_all_and_exit(hub);
        return;
    }
    const std::string& label = (*labels)[index];
    (void)hub.desktop.windows.show_window(label);
    (void)hub.desktop.windows.focus_window(label);
    request_save_before_close(hub, label, hub.limits.quit_save, [&hub, labels, index](ReplyOutcome<bool> outcome) {
        // A failed, refused or unanswered save ends the quit: nothing else
        // closes and the Hub keeps running.
        if (saved(outcome))
            save_in_turn(hub, labels, index + 1);
    });
}

void confirm_quit(HubContext& hub)
{
    auto labels = dirty_chart_windows(hub);
    if (labels.empty()) {
        force_close_all_and_exit(hub);
        return;
    }
    auto dialog = yes_no_cancel(text::quit_dialog_title, quit_dialog_text(labels.size()),
        first_non_popover_window(hub.desktop.windows));
    hub.desktop.dialogs.show_message_dialog(std::move(dialog),
        [&hub, labels = std::make_shared<const std::vector<std::string>>(std::move(labels))](
            platform::DialogAnswer answer) {
            if (answer == platform::DialogAnswer::no)
                force_close_all_and_exit(hub);
            else if (answer == platform::DialogAnswer::yes)
                save_in_turn(hub, labels, 0);
        });
}

} // namespace

platform::CloseDecision close_chart_window_requested(HubContext& hub, const std::string& label)
{
    {
        auto force = hub.state.force_close_windows.lock();
        if (!force || force->erase(label) > 0)
            return platform::CloseDecision::allow;
    }
    if (hub.state.quitting.load())
        return platform::CloseDecision::allow;
    bool unsaved = true;
    if (auto states = hub.state.window_states.lock()) {
        auto entry = states->find(label);
        unsaved = entry == states->end() || entry->second;
    }
    if (unsaved)
        confirm_close_dirty_window(hub, label);
    else
        (void)hub.desktop.windows.destroy_window(label);
    return platform::CloseDecision::prevent;
}

void confirm_close_dirty_window(HubContext& hub, const std::string& label)
{
    auto dialog = yes_no_cancel(text::close_dialog_title, std::string(text::close_dialog_text), label);
    hub.desktop.dialogs.show_message_dialog(std::move(dialog), [&hub, label](platform::DialogAnswer answer) {
        if (answer == platform::DialogAnswer::no) {
            (void)hub.desktop.windows.destroy_window(label);
        } else if (answer == platform::DialogAnswer::yes) {
            request_save_before_close(hub, label, hub.limits.close_save, [&hub, label](ReplyOutcome<bool> outcome) {
                // report_close_save_result has closed it already as a rule;
                // then this finds no window, which is fine.
                if (saved(outcome))
                    (void)force_close_window(hub, label);
            });
        }
    });
}

void spawn_quit_flow(HubContext& hub)
{
    // From the loop, never inside the menu's own callback.
    hub.desktop.ui.post_ui([&hub] { confirm_quit(hub); });
}

void force_close_all_and_exit(HubContext& hub)
{
    auto labels = non_popover_labels(hub.desktop.windows);
    if (auto force = hub.state.force_close_windows.lock())
        force->insert(labels.begin(), labels.end());
    for (const auto& label : labels) {
        if (hub.desktop.windows.window_exists(label))
            (void)hub.desktop.windows.request_close_window(label);
    }
    hub.state.quitting.store(true);
    hub.desktop.ui.request_exit(0);
}

std::optional<std::string> first_non_popover_window(platform::Windows& windows)
{
    auto labels = non_popover_labels(windows);
    if (labels.empty())
        return std::nullopt;
    return labels.front();
}

bool any_window_visible(platform::Windows& windows)
{
    for (const auto& label : windows.window_labels()) {
        if (auto visible = windows.is_visible(label); visible && *visible)
            return true;
    }
    return false;
}

} // namespace hub
