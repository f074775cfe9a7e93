/*
 * Exports, saves, places and closes a chart. Each tool sends one POST to a Hub route that names
 * the chart by window_label, then turns the reply into "key: value" lines. The parsers build the
 * Args structs, and named presets supply a PNG's scale and background unless explicit arguments
 * override them. post_for_chart runs ensure_hub before each POST. post_for_file adds an optional
 * file_path and insists the reply names the written file under a route-specific key.
 * export_chart_svg can read that file back and append it inline, bounded by svg_inline_cap.
 */
#include "mcp/tools/export_tools.h"

#include "common/atomic_file.h"
#include "common/unicode_trim.h"
#include "hub_client/hub_client.h"
#include "hub_client/hub_discovery.h"
#include "tool_table/chart_ref.h"
#include "mcp/tools/json_readers.h"
#include "mcp/tools/result_text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace mcp::tools {

namespace {

using json = nlohmann::json;

// Named PNG defaults, looked up by exact name.
struct ExportPreset {
    std::string_view name;
    uint64_t scale_factor;
    std::string_view background_color;
};

// An unknown preset name matches nothing and leaves scale and background unset.
constexpr ExportPreset export_presets[] = {
    {"fpa", 3, "#FFFFFF"},
    {"board", 2, "#FFFFFF"},
    {"investor", 3, "#FFFFFF"},
    {"slide-dark", 2, "#0F172A"},
    {"slide-light", 2, "#FFFFFF"},
};

// ensure_hub, then one POST with window_label and the given members.
common::Result<json> post_for_chart(HubClient& hub, std::string_view path, const std::string& chart_ref, json body)
{
    // Each call checks the Hub again; if that fails, ensure_hub's error is returned without
    // posting.
    auto port = ensure_hub(hub);
    if (!port)
        return port.error();
    // Set after the caller's members, so chart_ref overwrites any window_label already in body.
    body["window_label"] = chart_ref;
    return hub_post(hub, *port, path, body);
}

// A non-empty string member, else nothing.
std::optional<std::string> path_member(const json& reply, std::string_view key)
{
    // An empty string counts as absent, so post_for_file reports its "missing" text instead of
    // returning an empty path.
    auto path = optional_text(reply, key);
    if (!path || path->empty())
        return std::nullopt;
    return path;
}

// A file the Hub wrote for the chart: its reply and the path it names.
struct WrittenFile {
    json reply;
    std::string path;
};

// One POST for a file the Hub writes (at `file_path` when the caller gave
// one); a reply that names no file under `path_key` fails with `missing`.
common::Result<WrittenFile> post_for_file(HubClient& hub, std::string_view route, const std::string& chart_ref,
    const std::optional<std::string>& file_path, json body, std::string_view path_key, std::string_view missing)
{
    // Without a caller path, the body carries no file_path member at all.
    if (file_path)
        body["file_path"] = *file_path;
    auto reply = post_for_chart(hub, route, chart_ref, std::move(body));
    if (!reply)
        return reply.error();
    // A successful POST whose reply lacks the path still fails, with the route's own message.
    auto path = path_member(*reply, path_key);
    if (!path)
        return common::Error(std::string(missing));
    return WrittenFile {std::move(*reply), std::move(*path)};
}

// The file's text, or the reason it cannot be read as UTF-8 text.
common::Result<std::string> read_utf8_file(const std::string& path)
{
    // An empty path reports ENOENT's message without trying to open anything.
    if (path.empty())
        return common::Error(std::string(std::strerror(ENOENT)));
    // errno is cleared so a stale value is not reported; EIO stands in when the stream failed
    // without setting errno.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return common::Error(std::string(std::strerror(errno ? errno : EIO)));
    std::ostringstream content;
    // Reads the whole file in one go. Only badbit on the file is treated as a read error, so an
    // empty file gives empty text.
    content << file.rdbuf();
    if (file.bad())
        return common::Error(std::string(std::strerror(errno ? errno : EIO)));
    std::string text = content.str();
    // Rejecting invalid UTF-8 keeps the inline result valid text.
    if (!common::is_valid_utf8(text))
        return common::Error("stream did not contain valid UTF-8");
    return text;
}

// What the chart left out or changed to draw at its size, one "note:" line
// each; none when nothing was.
void append_note_lines(std::vector<std::string>& lines, const json& reply)
{
    // A "notes" member that is not an array, and any non-string element, are skipped silently.
    if (const auto* notes = member(reply, "notes"); notes && notes->is_array()) {
        for (const auto& note : *notes) {
            if (note.is_string())
                lines.push_back(key_line("note", note.get<std::string>()));
        }
    }
}

} // namespace

// The preset is applied first, then explicit scale_factor and background_color override it. For
// example, preset "slide-dark" with scale_factor 4 gives scale 4 and background "#0F172A".
// dimensions is copied whatever its type.
common::Result<ExportPngArgs> parse_export_png_args(const json& arguments)
{
    auto chart_ref = require_chart_ref(arguments);
    if (!chart_ref)
        return chart_ref.error();
    ExportPngArgs args;
    args.chart_ref = *chart_ref;
    args.file_path = optional_text(arguments, "file_path");
    if (auto preset = json_str_field(arguments, "preset")) {
        for (const auto& known : export_presets) {
            // There is no break, but the preset names are distinct, so at most one matches.
            if (known.name == *preset) {
                args.scale_factor = known.scale_factor;
                args.background_color = std::string(known.background_color);
            }
        }
    }
    if (const auto* scale = member(arguments, "scale_factor")) {
        if (auto value = whole_number(*scale))
            args.scale_factor = *value;
    }
    if (auto color = optional_text(arguments, "background_color"))
        args.background_color = std::move(color);
    if (const auto* dimensions = member(arguments, "dimensions"))
        args.dimensions = *dimensions;
    return args;
}

common::Result<ExportSvgArgs> parse_export_svg_args(const json& arguments)
{
    auto chart_ref = require_chart_ref(arguments);
    if (!chart_ref)
        return chart_ref.error();
    // Inline output is on only for a JSON boolean true; the string "true" leaves it off.
    const auto* inline_member = member(arguments, "inline");
    return ExportSvgArgs {*chart_ref, optional_text(arguments, "file_path"),
        inline_member && inline_member->is_boolean() && inline_member->get<bool>()};
}

common::Result<SaveArgs> parse_save_args(const json& arguments)
{
    auto chart_ref = require_chart_ref(arguments);
    if (!chart_ref)
        return chart_ref.error();
    return SaveArgs {*chart_ref, optional_text(arguments, "file_path")};
}

common::Result<ChartRefArgs> parse_chart_ref_args(const json& arguments)
{
    auto chart_ref = require_chart_ref(arguments);
    if (!chart_ref)
        return chart_ref.error();
    return ChartRefArgs {*chart_ref};
}

// Only the members the caller set go into the body, so the Hub's defaults cover the rest.
ToolOutcome export_chart_png_via_hub(HubClient& hub, const ExportPngArgs& args)
{
    json body = json::object();
    if (args.scale_factor)
        body["scale_factor"] = *args.scale_factor;
    if (args.background_color)
        body["background_color"] = *args.background_color;
    if (args.dimensions)
        body["dimensions"] = *args.dimensions;
    auto written = post_for_file(hub, "/mcp/export_png", args.chart_ref, args.file_path, std::move(body), "png_path",
        text::export_png_without_path);
    if (!written)
        return ToolOutcome::failure(written.error().message);
    const json& reply = written->reply;

    std::vector<std::string> lines {key_line("chart_ref", args.chart_ref), "status: exported",
        key_line("png_path", written->path)};
    // Adds both lines of a pair or neither. For example, width 800 with no height gives no size
    // lines.
    auto pair_lines = [&](std::string_view width_key, std::string_view height_key) {
        const auto* width = member(reply, width_key);
        const auto* height = member(reply, height_key);
        auto width_value = width ? non_negative_integer(*width) : std::nullopt;
        auto height_value = height ? non_negative_integer(*height) : std::nullopt;
        if (!width_value || !height_value)
            return;
        lines.push_back(std::string(width_key) + ": " + std::to_string(*width_value));
        lines.push_back(std::string(height_key) + ": " + std::to_string(*height_value));
    };
    // The drawn size first, then the canvas size, each only when both halves are non-negative
    // integers.
    pair_lines("width", "height");
    pair_lines("canvas_width", "canvas_height");
    append_note_lines(lines, reply);
    return ToolOutcome::ok(join(lines, "\n"));
}

ToolOutcome export_chart_svg(HubClient& hub, const ExportSvgArgs& args)
{
    auto written = post_for_file(hub, "/mcp/export_svg", args.chart_ref, args.file_path, json::object(), "svg_path",
        text::export_svg_without_path);
    if (!written)
        return ToolOutcome::failure(written.error().message);
    const std::string& svg_path = written->path;

    std::vector<std::string> head_lines {key_line("chart_ref", args.chart_ref), "status: exported",
        key_line("svg_path", svg_path)};
    // Before the inline SVG's separator, so the text after it stays the whole SVG.
    append_note_lines(head_lines, written->reply);
    std::string head = join(head_lines, "\n");
    if (!args.inline_text)
        return ToolOutcome::ok(head);
    // The export itself succeeded, so a read failure still returns ok, marked svg_inline false
    // with the reason.
    auto svg = read_utf8_file(svg_path);
    if (!svg) {
        return ToolOutcome::ok(head + "\nsvg_inline: false\nnote: could not read svg for inline ("
            + line_value(svg.error().message) + "); read svg_path instead.");
    }
    // size() counts bytes of the UTF-8 text.
    if (svg->size() > svg_inline_cap) {
        return ToolOutcome::ok(head + "\nsvg_inline: false\nnote: SVG is " + std::to_string(svg->size())
            + " chars (> " + std::to_string(svg_inline_cap) + " cap); read svg_path instead.");
    }
    // The SVG is the last part of the text, after the separator line, so its
    // own line breaks cannot be taken for result lines.
    return ToolOutcome::ok(head + "\nsvg_inline: true\n---\n" + *svg);
}

// The save route names its file under png_path; status comes from the reply and defaults to
// "saved".
ToolOutcome save_chart(HubClient& hub, const SaveArgs& args)
{
    auto written = post_for_file(hub, "/mcp/save", args.chart_ref, args.file_path, json::object(), "png_path",
        text::save_without_path);
    if (!written)
        return ToolOutcome::failure(written.error().message);
    auto status = optional_text(written->reply, "status").value_or("saved");
    return ToolOutcome::ok(key_line("chart_ref", args.chart_ref) + "\n" + key_line("status", status) + "\n"
        + key_line("png_path", written->path));
}

// No file path is involved; success of the POST is all that is reported.
ToolOutcome save_chart_as(HubClient& hub, const ChartRefArgs& args)
{
    auto reply = post_for_chart(hub, "/mcp/save_as", args.chart_ref, json::object());
    if (!reply)
        return ToolOutcome::failure(reply.error().message);
    return ToolOutcome::ok(key_line("chart_ref", args.chart_ref) + "\nstatus: save-as-triggered");
}

// object_id falls back to "unknown"; presentation and slide lines appear only when the reply has
// them.
ToolOutcome place_chart(HubClient& hub, const ChartRefArgs& args)
{
    auto reply = post_for_chart(hub, "/mcp/place_chart", args.chart_ref, json::object());
    if (!reply)
        return ToolOutcome::failure(reply.error().message);
    std::string result = key_line("chart_ref", args.chart_ref) + "\nstatus: placed\n"
        + key_line("object_id", optional_text(*reply, "object_id").value_or("unknown"));
    if (auto presentation = optional_text(*reply, "presentation_id"))
        result += "\n" + key_line("presentation_id", *presentation);
    if (auto slide = optional_text(*reply, "slide_id"))
        result += "\n" + key_line("slide_id", *slide);
    return ToolOutcome::ok(result);
}

// Any successful reply is reported as "status: cancelled".
ToolOutcome close_chart(HubClient& hub, const ChartRefArgs& args)
{
    auto reply = post_for_chart(hub, "/mcp/close", args.chart_ref, json::object());
    if (!reply)
        return ToolOutcome::failure(reply.error().message);
    return ToolOutcome::ok(key_line("chart_ref", args.chart_ref) + "\nstatus: cancelled");
}

} // namespace mcp::tools
