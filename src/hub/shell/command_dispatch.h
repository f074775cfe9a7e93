#pragma once
// The single entry for page commands: the grant check, the table of the 46
// commands, argument reading by key, and the one answer per call. Commands
// that create windows or wait for something outside the program run as
// background tasks so the UI thread never blocks.

#include "common/result.h"
#include "hub/shell/command_args.h"
#include "hub/shell/hub_context.h"

#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace hub {

enum class RunMode { sync, task };

struct CommandCall {
    HubContext& hub;
    const platform::PageCommand& command;
    const CommandArgs& args;
};

using CommandBody = std::function<common::Result<nlohmann::json>(CommandCall&)>;
// The one answer of a call whose body answers later (after a dialog closes);
// callable from any thread.
using CommandAnswer = std::function<void(common::Result<nlohmann::json>)>;
// Such a body copies what it needs from the call before it returns: the call
// itself lives only as long as the body runs.
using DeferredCommandBody = std::function<void(CommandCall&, CommandAnswer)>;
// The same for an answer whose members the page gets in the order they were
// added (a plain json value writes them sorted).
using OrderedCommandAnswer = std::function<void(common::Result<nlohmann::ordered_json>)>;
using OrderedDeferredCommandBody = std::function<void(CommandCall&, OrderedCommandAnswer)>;

struct CommandEntry {
    std::string_view name;
    RunMode mode;
    std::vector<ArgSpec> args;
    CommandBody body; // empty (and no deferred or ordered body): not part of this build yet
    DeferredCommandBody deferred_body = {};
    OrderedDeferredCommandBody ordered_body = {};
};

[[nodiscard]] std::span<const CommandEntry> command_table();
[[nodiscard]] const CommandEntry* find_command(std::string_view name);
[[nodiscard]] std::string not_available_text(std::string_view command);

// Looks at a page's report before its argument text is read: one too large for
// its command is refused unread (and its waiter, when there is one, gets the
// refusal at once), and a large one nobody waits for any more is dropped
// unread. Nothing when the report goes on to be read as usual.
[[nodiscard]] std::optional<common::Result<nlohmann::json>> screen_page_report(HubContext& hub,
    const platform::PageCommand& command);

// A page's operation or export report that could not be read (not JSON, not
// UTF-8, a member missing): its waiter, when the report names one, learns
// why at once instead of at its time limit. `reason` is the reading's error.
void fail_unreadable_report(HubContext& hub, const platform::PageCommand& command, const std::string& reason);

// What the desktop layer calls for every page command.
platform::CommandHandling invoke_handler(HubContext& hub, platform::PageCommand command,
    platform::CommandResponder responder);

// The handlers the shell answers itself (page_commands.cpp).
namespace commands {
common::Result<nlohmann::json> hub_unsaved_chart_count(CommandCall& call);
common::Result<nlohmann::json> hub_show_current_window(CommandCall& call);
common::Result<nlohmann::json> get_window_boot(CommandCall& call);
common::Result<nlohmann::json> patch_window_state(CommandCall& call);
common::Result<nlohmann::json> claim_mcp_op(CommandCall& call);
common::Result<nlohmann::json> report_mcp_op_result(CommandCall& call);
common::Result<nlohmann::json> report_mcp_export_result(CommandCall& call);
common::Result<nlohmann::json> report_mcp_chart_data(CommandCall& call);
common::Result<nlohmann::json> report_mcp_chart_ready(CommandCall& call);
common::Result<nlohmann::json> report_close_save_result(CommandCall& call);
common::Result<nlohmann::json> report_eval_result(CommandCall& call);
void create_new_chart_window(CommandCall& call, CommandAnswer answer);
void hub_session_token(CommandCall& call, CommandAnswer answer);
void hub_session_status(CommandCall& call, CommandAnswer answer);
void hub_clear_session(CommandCall& call, CommandAnswer answer);
common::Result<nlohmann::json> set_hub_authenticated(CommandCall& call);
// The browser sign-in and outside links (sign_in_commands.cpp).
void hub_login(CommandCall& call, CommandAnswer answer);
common::Result<nlohmann::json> hub_cancel_login(CommandCall& call);
common::Result<nlohmann::json> hub_reopen_login(CommandCall& call);
common::Result<nlohmann::json> hub_open_external_url(CommandCall& call);
} // namespace commands

// The window title for a file path and dirty flag: "• Sales.png — Quillframe".
[[nodiscard]] std::string chart_window_title(const std::optional<std::string>& file_path, bool dirty);

} // namespace hub
