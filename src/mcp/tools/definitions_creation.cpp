// Catalogue entries of the preview, the commands on an open chart, chart
// creation, the batch of mutations, the defect report, editing and number
// formats.

#include "mcp/tools/catalogue.h"
#include "mcp/tools/catalogue_entries.h"
#include "mcp/tools/schemas/schemas.h"

namespace mcp::tools::catalogue {

namespace {

using nlohmann::json;

// Builds the argument object for render_chart_preview. Only chart_ref is in the key list passed
// after the properties, so max_edge, inline and background_color can all be left out. The defaults
// named in their descriptions are prose for the client, and nothing here writes them into the
// schema.
json render_chart_preview_schema()
{
    // max_edge gets the bounds 128 and 2048 from bounded_integer. A request for 4000 px therefore
    // falls outside the declared range and is not rescaled by this schema.
    return object_schema(
        {
            {"chart_ref", typed("string")},
            {"max_edge",
                described(bounded_integer(128, 2048),
                    "Longest edge in px of the returned image (default 640). Smaller = fewer tokens.")},
            {"inline",
                described(typed("boolean"),
                    "Return the image inline (default true). false returns png_path only \u2014 much cheaper if you "
                    "can read local files.")},
            {"background_color",
                described(typed("string"),
                    "CSS color underlay (default white; chartData.backgroundColor does not bake in).")},
        },
        {"chart_ref"});
}

// save_chart takes chart_ref plus an optional file_path. Per the entry's description, leaving
// file_path out picks the default export directory instead of opening a dialog.
json save_chart_schema()
{
    return object_schema({{"chart_ref", typed("string")}, {"file_path", typed("string")}}, {"chart_ref"});
}

json place_chart_schema()
{
    // The description names the ce:<sessionId> form, but chart_ref is typed as a plain string, so
    // this schema does not check the prefix.
    return object_schema(
        {{"chart_ref", described(typed("string"), "A Chrome-extension edit session (ce:<sessionId>).")}},
        {"chart_ref"});
}

// Unlike the constant entry table, this schema is rebuilt at runtime each time the builder is
// called, so it reflects whatever batchable_tool_names yields at that moment.
json apply_chart_ops_schema()
{
    // The step's tool names come from the registry, so the batch runner and
    // this enum cannot drift apart.
    json tool_names = json::array();
    // Each string_view is copied into a JSON string as it is pushed, so the array owns its text
    // and does not depend on the lifetime of the registry's storage.
    for (std::string_view name : batchable_tool_names())
        tool_names.push_back(name);
    json tool = typed("string");
    // tool_names is moved into the enum and is not read again afterwards.
    tool["enum"] = std::move(tool_names);

    // A step requires only tool. args is an open object, so at this level any object passes; the
    // per-tool shape promised in the description is not expressed in this schema.
    json step = object_schema({{"tool", std::move(tool)}, {"args", open_object()}}, {"tool"});
    json ops = typed("array");
    // With minItems at 1, an empty ops array fails validation, so a valid batch always names at
    // least one step.
    ops["minItems"] = 1u;
    ops["items"] = std::move(step);
    // Both chart_ref and ops are required. Steps carry no chart_ref of their own, which matches
    // the description saying args inherit it.
    return object_schema(
        {
            {"chart_ref", typed("string")},
            {"ops",
                described(std::move(ops),
                    "Mutations to run in order against chart_ref. Each entry: { tool, args }. args uses that "
                    "tool's own schema minus chart_ref.")},
        },
        {"chart_ref", "ops"});
}

json format_numbers_schema()
{
    // target is one of four names, decimals is limited to 0 through 10, and scale to none, K, M or
    // B. Both separators are free strings with no length limit here. The $11.6B example in the
    // description maps to target=dataLabels, prefix '$', decimals 1 and scale 'B'.
    return object_schema(
        {
            {"chart_ref", typed("string")},
            {"target",
                described(string_enum({"yAxis", "dataLabels", "totals", "all"}),
                    "dataLabels = in-segment values (mekko/stacked/etc). totals = column/row totals.")},
            {"prefix", typed("string")},
            {"postfix", typed("string")},
            {"decimals", bounded_integer(0, 10)},
            {"thousandSeparator", typed("string")},
            {"decimalSeparator", typed("string")},
            {"scale", string_enum({"none", "K", "M", "B"})},
        },
        {"chart_ref"});
}

// Each entry pairs a tool name, an effect tag, the description clients see, and a schema builder.
// The builder is named, not called, so the constexpr array holds no json values and a schema is
// built only when its builder runs. Several tools share chart_ref_only_schema. The array sits in
// an anonymous namespace, so the same name in the sibling catalogue files does not clash.
constexpr CatalogueEntry entries[] = {
    {"render_chart_preview", reads_only,
        "FEEDBACK LOOP (visual truth, MOST EXPENSIVE tool \u2014 an inline image costs hundreds of KB of tokens and "
        "can overflow a small context). Try check_chart first: it reports clipping, collisions and illegible text "
        "for a few hundred tokens. Use this only when you must actually see the chart. Set inline=false to get just "
        "a png_path (near-zero tokens) when you can open files yourself.",
        render_chart_preview_schema},
    {"save_chart", creates_output,
        "Save an editable PNG with embedded chart data. Uses file_path if given, else ~/.quillframe/exports/. Never "
        "opens a dialog.",
        save_chart_schema},
    {"save_chart_as", creates_output, "Trigger Save As for a chart (opens the Hub's native save dialog).",
        chart_ref_only_schema},
    {"place_chart", creates_output,
        "Commit an unsaved chart into its host document. Currently supported only for Chrome-extension Google "
        "Slides sessions (ce:*); it inserts the editable PNG on the session's recorded slide. This is different "
        "from save_chart, which writes a PNG to disk.",
        place_chart_schema},
    {"close_chart", changes_state, "Close a chart window by chart_ref.", chart_ref_only_schema},
    {"create_chart", creates_output,
        "Create a finished chart in ONE call. Required: type, categories, series. Optionally pass the whole exhibit "
        "in the same call \u2014 house_style, style_series, axes, furniture, number_formats, annotations, "
        "text_boxes, layout, setup \u2014 and they are applied in the correct order before this returns, replacing "
        "~10 follow-up tool calls. Decide the exhibit up front and pass it here; only fall back to individual "
        "mutation tools to revise. Pick `type` deliberately (clusteredBar, not 'bar'; barMekko when bar width "
        "encodes a metric). Returns chart_ref, per-section status, and ready \u2014 no wait_for_chart_ready needed "
        "unless ready=false.",
        create_chart_input_schema},
    {"apply_chart_ops", changes_state,
        "Apply several mutations to ONE chart in a single call, executed in the order given (serialized inside the "
        "Hub, which is the required order for one chart_ref). Use this instead of firing style_series, "
        "configure_axes, set_chart_furniture, format_numbers, set_layout as separate calls. Each entry is { tool, "
        "args }; args inherit chart_ref automatically. Returns a per-step status line, and ready once the final "
        "render settled. Steps that would be no-ops are reported as skipped without failing the batch; the first "
        "real error stops the batch and reports which step failed.",
        apply_chart_ops_schema},
    {"check_chart", reads_only,
        "FEEDBACK LOOP (start here): compact defect report \u2014 clipped elements, colliding labels/callouts, "
        "illegible text, empty plot, plus the largest free rectangle for callout placement. A few hundred tokens; "
        "ok=true means nothing was found. Prefer this over render_chart_preview, which costs hundreds of KB of "
        "image tokens. Escalate to get_chart_layout for full geometry, then to a preview only if you must actually "
        "see it.",
        chart_ref_only_schema},
    {"create_and_export_chart_png", creates_output,
        "Create a chart from semantic input and immediately export it to PNG. Returns chart_ref and png_path.",
        create_and_export_input_schema},
    {"edit_chart", changes_state,
        "Edit an existing chart by chart_ref: replace data (categories+series), change type/colors/dimensions "
        "(dimensions/aspect_ratio resize the Hub window so the live chart content matches), or set "
        "title/subtitle/footnote. Replacing data PATCHES the chart: furniture, number formats, house-style "
        "typography, callouts, annotations, axes, canvas and colors all carry over, and the response lists what was "
        "preserved vs reset. Changing `type` keeps the exhibit but resets that type's own mechanics (waterfall "
        "column flags, combo series types, pie explode). Per-item overrides pointing past the new data are dropped "
        "and named. Pass \"\" to remove a title/subtitle/footnote. Serialize mutations on one chart_ref (do not "
        "parallelize with other writes). After dimensions changes: wait_for_chart_ready before export/size checks.",
        edit_chart_input_schema},
    {"format_numbers", rewrites_state,
        "Format numeric values on yAxis, in-segment dataLabels, totals, or all. Fields: prefix, postfix, decimals, "
        "thousandSeparator, decimalSeparator, scale (none|K|M|B). For $11.6B segments: target=dataLabels, "
        "prefix='$', decimals=1, scale='B'. On the value axis, decimals choose its step: decimals=0 with scale='K' "
        "ticks 1K apart; an axis too short for three such ticks prints the decimals it needs and the answer says so "
        "(ticks:). Batch with other mutations via apply_chart_ops, or pass number_formats to create_chart.",
        format_numbers_schema},
};

} // namespace

// Returns a span over the static array. The array has static storage, so the span stays valid for
// the whole run, and its length follows the initializer count without a separate constant.
std::span<const CatalogueEntry> creation_entries() { return entries; }

} // namespace mcp::tools::catalogue
