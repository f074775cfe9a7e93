#include "hub/charts/file_commands.h"

#include "common/path_text.h"
#include "common/unicode_trim.h"
#include "hub/shell/boot_payload.h"
#include "hub/charts/chart_windows.h"
#include "hub/charts/chart_files.h"
#include "hub/charts/chart_png.h"
#include "hub/charts/chart_texts.h"
#include "hub/charts/raster_turns.h"

namespace hub::charts {

namespace {

// Checked before anything else looks at the path (see common/path_text.h).
common::Result<void> check_given_path(CommandCall& call, std::string_view name)
{
    auto path = call.args.optional_text(name);
    if (!path)
        return {};
    return common::check_path_text(*path, name);
}

struct ExportTarget {
    std::filesystem::path path;
    common::NameTaken when_taken;
};

// The page's "filePath", replaced when it names a file; without one, a new
// numbered name in the exports folder.
common::Result<ExportTarget> export_target(CommandCall& call, std::string_view extension)
{
    if (auto checked = check_given_path(call, "filePath"); !checked)
        return checked.error();
    if (auto path = common::trimmed_unless_blank(call.args.optional_text("filePath")))
        return ExportTarget {*path, common::NameTaken::replace};
    auto default_path = export_file_path(extension);
    if (!default_path)
        return default_path.error();
    return ExportTarget {*default_path, common::NameTaken::number_new_name};
}

platform::FileDialogOptions chart_file_dialog()
{
    platform::FileDialogOptions options;
    options.filter = platform::FileFilter {std::string(text::file_filter_name), {"png"}};
    return options;
}

// Save and save as: choose the target, store, complete an MCP wait. A remote
// save's request is asked again just before the file takes its path.
void save_to_chosen_path(CommandCall& call, CommandAnswer answer, bool always_ask,
    const std::optional<std::string>& proposed)
{
    auto& hub = call.hub;
    choose_png_save_path(hub.desktop.dialogs, always_ask, proposed,
        [&hub, label = call.command.window_label, png = call.args.text("pngBase64"),
            still_wanted = request_still_open(call),
            answer = std::move(answer)](std::optional<std::filesystem::path> target) mutable {
            if (!target)
                return answer(nlohmann::json(nullptr));
            // The path is chosen on the UI thread (the dialog answers there);
            // writing with fsync belongs on a task.
            hub.tasks.spawn([&hub, label = std::move(label), png = std::move(png), target = std::move(*target),
                                still_wanted = std::move(still_wanted), answer = std::move(answer)] {
                auto written = write_chart_png(png, target, common::NameTaken::replace, still_wanted);
                if (!written)
                    return answer(written.error());
                if (auto completed = complete_mcp_save_request(hub.state, label, *written); !completed)
                    return answer(completed.error());
                answer(nlohmann::json(*written));
            });
        });
}

// A boot payload for a chart read from a file or from dropped bytes, opened
// in a new window; false when the PNG carries no chart data. The window is
// made on the UI thread, which answers; no worker waits for it.
void open_in_new_window(HubContext& hub, const common::Result<std::optional<nlohmann::json>>& chart_data,
    std::optional<std::string> file_path, CommandAnswer answer)
{
    if (!chart_data)
        return answer(chart_data.error());
    if (!*chart_data)
        return answer(nlohmann::json(false));
    open_chart_window(hub, chart_boot_payload(**chart_data, std::move(file_path)),
        [answer = std::move(answer)](common::Result<std::string> label) {
            if (!label)
                return answer(label.error());
            answer(nlohmann::json(true));
        });
}

} // namespace

void choose_png_save_path(platform::Dialogs& dialogs, bool always_ask, const std::optional<std::string>& proposed,
    std::function<void(std::optional<std::filesystem::path>)> done)
{
    if (!always_ask) {
        if (auto path = common::trimmed_unless_blank(proposed))
            return done(std::filesystem::path(*path));
    }
    auto options = chart_file_dialog();
    options.suggested_name = std::string(text::untitled_file_name);
    dialogs.show_save_file_dialog(std::move(options), std::move(done));
}

common::Result<void> complete_mcp_save_request(AppState& state, const std::string& label, const std::string& saved_path)
{
    McpSaveOutcome outcome {std::nullopt, saved_path, false};
    // A failed holder of the results only costs the record; the waiter is still served.
    if (auto results = state.mcp_results.lock())
        (*results)[label] = outcome;
    std::optional<ReplySender<McpSaveOutcome>> waiter;
    {
        auto pending = state.pending_mcp_requests.lock();
        if (!pending)
            return common::Error(std::string(text::lock_pending_mcp_requests));
        if (auto entry = pending->find(label); entry != pending->end()) {
            waiter = std::move(entry->second);
            pending->erase(entry);
        }
    }
    // A waiter that gave up already is not listening; the value goes nowhere.
    if (waiter)
        waiter->send(std::move(outcome));
    return {};
}

namespace commands {

void save_chart(CommandCall& call, CommandAnswer answer)
{
    if (auto checked = check_given_path(call, "filePath"); !checked)
        return answer(checked.error());
    if (auto open = check_request_open(call); !open)
        return answer(open.error());
    save_to_chosen_path(call, std::move(answer), false, call.args.optional_text("filePath"));
}

void save_chart_as(CommandCall& call, CommandAnswer answer)
{
    save_to_chosen_path(call, std::move(answer), true, std::nullopt);
}

namespace {

// The page's image of the chart, in the command's `data_arg`, written by
// `write` at the export's target. The request is checked open before the
// work of decoding and writing, and again just before the file takes its
// path: it may end meanwhile.
template <class Write>
common::Result<nlohmann::json> write_export(CommandCall& call, std::string_view extension, std::string_view data_arg,
    Write write)
{
    auto target = export_target(call, extension);
    if (!target)
        return target.error();
    if (auto open = check_request_open(call); !open)
        return open.error();
    auto written = write(call.args.text(data_arg), target->path, target->when_taken, request_still_open(call));
    if (!written)
        return written.error();
    return nlohmann::json(*written);
}

} // namespace

common::Result<nlohmann::json> export_chart_png(CommandCall& call)
{
    return write_export(call, "png", "pngBase64", write_chart_png);
}

common::Result<nlohmann::json> export_chart_svg(CommandCall& call)
{
    return write_export(call, "svg", "svgData", write_svg_export);
}

namespace {

// Asks the user for a chart file and reads it: `then` gets its path and its
// chart on a task; a cancelled dialog or a file without a chart is answered
// null. The dialog answers on the UI thread; reading and inflating a chart
// file (up to hundreds of megabytes), and what follows, belong on a task.
void read_chosen_chart_file(CommandCall& call, CommandAnswer answer,
    std::function<void(std::filesystem::path, nlohmann::json, CommandAnswer)> then)
{
    auto& hub = call.hub;
    hub.desktop.dialogs.show_open_file_dialog(chart_file_dialog(),
        [&hub, answer = std::move(answer), then = std::move(then)](std::optional<std::filesystem::path> chosen) mutable {
            if (!chosen)
                return answer(nlohmann::json(nullptr));
            hub.tasks.spawn([chosen = std::move(*chosen), answer = std::move(answer), then = std::move(then)] {
                auto chart_data = read_chart_data_from_png_file(chosen);
                if (!chart_data)
                    return answer(chart_data.error());
                if (!*chart_data)
                    return answer(nlohmann::json(nullptr));
                then(chosen, std::move(**chart_data), std::move(answer));
            });
        });
}

} // namespace

void open_chart_file(CommandCall& call, CommandAnswer answer)
{
    read_chosen_chart_file(call, std::move(answer),
        [](std::filesystem::path chosen, nlohmann::json chart_data, CommandAnswer answer) {
            nlohmann::json opened = nlohmann::json::object();
            opened["chartData"] = std::move(chart_data);
            opened["filePath"] = chosen.string();
            answer(std::move(opened));
        });
}

void open_chart_in_new_window(CommandCall& call, CommandAnswer answer)
{
    read_chosen_chart_file(call, std::move(answer),
        [&hub = call.hub](std::filesystem::path chosen, nlohmann::json chart_data, CommandAnswer answer) {
            open_chart_window(hub, chart_boot_payload(std::move(chart_data), chosen.string()),
                [answer = std::move(answer)](common::Result<std::string> label) {
                    if (!label)
                        return answer(label.error());
                    answer(nlohmann::json(*label));
                });
        });
}

void open_chart_dropped_path(CommandCall& call, CommandAnswer answer)
{
    auto path = call.args.text("path");
    if (auto checked = common::check_path_text(path, "path"); !checked) {
        answer(checked.error());
        return;
    }
    open_in_new_window(call.hub, read_chart_data_from_png_file(path), path, std::move(answer));
}

void open_chart_from_bytes(CommandCall& call, CommandAnswer answer)
{
    auto bytes = call.args.bytes("bytes");
    open_in_new_window(call.hub, decode_chart_data_from_png(bytes), std::nullopt, std::move(answer));
}

} // namespace commands

} // namespace hub::charts
