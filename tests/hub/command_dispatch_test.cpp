// Page commands through the real dispatch on the fake desktop: the table,
// argument reading and its refusal texts, the grant check, and task commands.

#include "hub/shell/command_dispatch.h"
#include "hub/shell_fixture.h"

#include <set>

using hub::platform::CommandHandling;
using nlohmann::json;

namespace {

// Before each test, SetUp builds the app and then opens a window whose label is kept in chart;
// most tests send their commands as that window, so it must exist before any call.
class CommandDispatch : public test_support::ShellTest {
protected:
    void SetUp() override
    {
        make_app();
        chart = open_window();
    }
    std::string chart;
};

// Collecting the names into a set catches duplicates: the table must hold 47 entries, and a
// repeated name would leave fewer than the 47 distinct names listed in want, so the set comparison
// would fail even when the size is right.
TEST(CommandTable, HoldsEachCommandOnceWithItsRunMode)
{
    auto table = hub::command_table();
    std::set<std::string_view> names;
    int tasks = 0;
    for (const auto& entry : table) {
        names.insert(entry.name);
        // The comparison yields a bool that adds 1 for each task-mode entry, so tasks ends as the
        // count of those entries.
        tasks += entry.mode == hub::RunMode::task;
    }
    EXPECT_EQ(table.size(), 47u);
    const std::set<std::string_view> want {
        "claim_mcp_op",
        "clipboard_read_text",
        "clipboard_write_text",
        "close_popover",
        "create_new_chart_window",
        "end_raster_turn",
        "export_chart_png",
        "export_chart_svg",
        "get_popover_payload",
        "get_window_boot",
        "hub_bridge_status",
        "hub_cancel_login",
        "hub_clear_session",
        "hub_login",
        "hub_open_external_url",
        "hub_reopen_login",
        "hub_send_chart_to_slides",
        "hub_session_status",
        "hub_session_token",
        "hub_show_current_window",
        "hub_unsaved_chart_count",
        "mcp_connect",
        "mcp_disconnect",
        "mcp_list_connections",
        "open_chart_dropped_path",
        "open_chart_file",
        "open_chart_from_bytes",
        "open_chart_in_new_window",
        "open_popover",
        "patch_window_state",
        "pick_native_color",
        "popover_action",
        "popover_log",
        "prepare_drag_export_files",
        "prewarm_popover",
        "report_close_save_result",
        "report_eval_result",
        "report_mcp_chart_data",
        "report_mcp_chart_ready",
        "report_mcp_export_result",
        "report_mcp_op_result",
        "request_raster_turn",
        "resize_popover",
        "save_chart",
        "save_chart_as",
        "set_hub_authenticated",
        "show_context_menu",
    };
    EXPECT_EQ(names, want);
    EXPECT_EQ(tasks, 13);
}

// Lookup uses the exact name: a changed case, a trailing space or a dropped underscore all miss,
// and each miss is marked not_found and rejected with the name quoted back exactly as sent.
TEST_F(CommandDispatch, NamesOutsideTheTableAreNotHandled)
{
    for (const char* name : {"Save_chart", "save_chart ", "savechart", "no_such_command"}) {
        SCOPED_TRACE(name);
        auto reply = call(chart, name);
        EXPECT_EQ(reply->handling, CommandHandling::not_found);
        EXPECT_EQ(reply->value(), json(std::string("Command ") + name + " not found"));
    }
}

// One row of the refusal table: a trace label, the command, the arguments sent and the full text
// the rejection must carry.
struct ArgumentCase {
    const char* name;
    const char* command;
    json arguments;
    const char* want;
};

TEST_F(CommandDispatch, RejectsBadArgumentsWithTheExactText)
{
    // Each text names the key and the command, then the reason. A whole number written with a
    // decimal point, such as 800.0, is still floating point and is refused as u32; -1 and
    // 4294967296, one past the largest u32, are refused as invalid values rather than wrong types.
    // An array has no keys, so the command's required key is reported missing.
    const ArgumentCase cases[] = {
        {"missing required text", "save_chart", json::object(),
            "invalid args `pngBase64` for command `save_chart`: command save_chart missing required key pngBase64"},
        {"null required text", "save_chart", {{"pngBase64", nullptr}},
            "invalid args `pngBase64` for command `save_chart`: invalid type: null, expected a string"},
        {"number for text", "clipboard_write_text", {{"text", 5}},
            "invalid args `text` for command `clipboard_write_text`: invalid type: integer `5`, expected a string"},
        {"text for number", "resize_popover", {{"width", "300"}, {"height", 10}},
            "invalid args `width` for command `resize_popover`: invalid type: string \"300\", expected f64"},
        {"u32 with a fraction", "report_mcp_export_result", {{"requestId", "r"}, {"width", 800.5}},
            "invalid args `width` for command `report_mcp_export_result`: invalid type: floating point `800.5`, "
            "expected u32"},
        {"u32 written with a decimal point", "report_mcp_export_result",
            {{"requestId", "r"}, {"height", json::parse("800.0")}},
            "invalid args `height` for command `report_mcp_export_result`: invalid type: floating point `800.0`, "
            "expected u32"},
        {"negative u32", "report_mcp_export_result", {{"requestId", "r"}, {"canvasWidth", -1}},
            "invalid args `canvasWidth` for command `report_mcp_export_result`: invalid value: integer `-1`, "
            "expected u32"},
        {"u32 out of range", "report_mcp_export_result", {{"requestId", "r"}, {"canvasHeight", 4294967296}},
            "invalid args `canvasHeight` for command `report_mcp_export_result`: invalid value: integer "
            "`4294967296`, expected u32"},
        {"missing required JSON", "report_mcp_chart_data", json::object(),
            "invalid args `chartData` for command `report_mcp_chart_data`: command report_mcp_chart_data missing "
            "required key chartData"},
        {"string for boolean", "report_mcp_chart_ready", {{"ready", "true"}},
            "invalid args `ready` for command `report_mcp_chart_ready`: invalid type: string \"true\", expected a "
            "boolean"},
        {"array arguments count as no keys", "patch_window_state", json::array({true}),
            "invalid args `isDirty` for command `patch_window_state`: command patch_window_state missing required "
            "key isDirty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // resize_popover is sent from a popover label because the grant check refuses it from a
        // chart window, and that refusal would then hide the argument check.
        std::string caller = std::string_view(c.command) == "resize_popover" ? "popover-menu-1" : chart;
        auto reply = call(caller, c.command, c.arguments);
        // A refusal for bad arguments must already be answered when call returns.
        ASSERT_TRUE(reply->answered());
        EXPECT_FALSE(reply->ok());
        EXPECT_EQ(reply->value(), json(c.want));
        // Exactly one answer: a rejected call must not also be resolved afterwards.
        EXPECT_EQ(reply->answer_count(), 1);
    }
}

TEST_F(CommandDispatch, NullAndMissingDifferByKind)
{
    // An optional value given as null is absent: the call runs.
    auto export_report = call(chart, "report_mcp_export_result",
        {{"requestId", "nobody-waits"}, {"pngPath", nullptr}, {"width", nullptr}, {"height", nullptr},
            {"canvasWidth", nullptr}, {"canvasHeight", nullptr}});
    EXPECT_TRUE(export_report->ok());
    // A required JSON value given as null passes as null and is recorded.
    auto data = call(chart, "report_mcp_chart_data", {{"chartData", nullptr}});
    EXPECT_TRUE(data->ok());
    // The map is read under its lock; the chart's entry must exist and hold JSON null, which is
    // not the same as having no entry.
    auto stored = hub().state.mcp_chart_data.lock();
    ASSERT_TRUE(stored->contains(chart));
    EXPECT_TRUE(stored->at(chart).is_null());
}

TEST_F(CommandDispatch, ByteBodiesPassOnlyForCommandsWithoutKeys)
{
    // A bytes payload carries no keys, so a command that needs keys is refused and the text names
    // the key it expected; a command that reads no keys, like the unsaved count, runs normally and
    // reports 0 for the fresh app.
    auto with_keys = desktop.windows.invoke_with_bytes(chart, "patch_window_state", {1, 2, 3});
    // invoke_with_bytes does not wait for the answer, so wait_for_reply drives the UI until the
    // reply is answered or the wait times out.
    ASSERT_TRUE(desktop.windows.wait_for_reply(*with_keys));
    EXPECT_EQ(with_keys->value(), json("invalid args `filePath` for command `patch_window_state`: command "
                                       "patch_window_state expected a value for key filePath but the IPC call used a "
                                       "bytes payload"));
    auto without_keys = desktop.windows.invoke_with_bytes(chart, "hub_unsaved_chart_count", {1, 2, 3});
    ASSERT_TRUE(desktop.windows.wait_for_reply(*without_keys));
    EXPECT_TRUE(without_keys->ok());
    EXPECT_EQ(without_keys->value(), json(0));
}

TEST_F(CommandDispatch, TaskCommandsAnswerFromTheirTask)
{
    // Task-mode commands read their arguments with the same checks and texts: 256 does not fit in
    // a u8.
    auto bad_bytes = call(chart, "open_chart_from_bytes", {{"bytes", json::array({1, 256})}});
    EXPECT_EQ(bad_bytes->value(),
        json("invalid args `bytes` for command `open_chart_from_bytes`: invalid value: integer `256`, expected u8"));
    auto missing = call(chart, "open_chart_dropped_path", json::object());
    EXPECT_EQ(missing->value(), json("invalid args `path` for command `open_chart_dropped_path`: command "
                                     "open_chart_dropped_path missing required key path"));

    auto created = call(chart, "create_new_chart_window");
    ASSERT_TRUE(created->ok());
    // The answer is the new window's label, and that label must also exist as a window on the fake
    // desktop.
    auto label = created->value().get<std::string>();
    EXPECT_TRUE(label.starts_with("chart-"));
    EXPECT_TRUE(desktop.windows.window(label).has_value());
}

TEST_F(CommandDispatch, EveryCommandHasABodyAndArgumentsAreReadFirst)
{
    for (const auto& entry : hub::command_table()) {
        SCOPED_TRACE(std::string(entry.name));
        // Each entry needs at least one of the three body kinds, or a matched name would have
        // nothing to run.
        EXPECT_TRUE(entry.body || entry.deferred_body || entry.ordered_body);
    }
    // Arguments are read before any body runs.
    auto unread = call(chart, "mcp_connect", json::object());
    EXPECT_EQ(unread->value(), json("invalid args `providerId` for command `mcp_connect`: command mcp_connect "
                                    "missing required key providerId"));
}

TEST_F(CommandDispatch, GrantsDecideBeforeTheCommandRuns)
{
    struct GrantCase {
        const char* name;
        std::string label;
        std::string command;
        std::string page_uri;
    };
    // Each case must be refused before its command runs. The arguments sent satisfy the commands
    // that read them, so a refusal can only come from the grant check. A given page_uri replaces
    // the window's own page, a label that differs only in case misses the window patterns, and a
    // framework operation can be withheld outright.
    const GrantCase refused[] = {
        {"remote page", chart, "hub_unsaved_chart_count", "https://example.com/index.html"},
        {"report from a popover", "popover-menu-1", "report_mcp_chart_ready", ""},
        {"chart command from a popover", "popover-menu-1", "get_window_boot", ""},
        {"popover command from a chart", chart, "resize_popover", ""},
        {"window outside the patterns", "Chart-1", "hub_unsaved_chart_count", ""},
        {"withheld framework operation", chart, "plugin:window|create", ""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto reply = call(c.label, c.command, {{"ready", true}, {"width", 1}, {"height", 1}}, c.page_uri);
        EXPECT_FALSE(reply->ok());
        EXPECT_EQ(reply->value(), json("Command " + c.command + " not allowed by ACL"));
    }
    // A granted framework operation this desktop does not provide.
    auto close = call(chart, "plugin:window|close");
    // This operation passes the grant check but has no handler here; the not-found text names only
    // the part after the '|'.
    EXPECT_EQ(close->value(), json("Command close not found"));
    // The readiness flag of the chart stayed untouched by the refused report.
    EXPECT_FALSE(hub().state.mcp_ready_map.lock()->at(chart));
}

} // namespace
