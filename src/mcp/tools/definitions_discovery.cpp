// Catalogue entries of the tools that find charts, wait for them, export
// them and read or replace their configuration.

#include "mcp/tools/catalogue_entries.h"

namespace mcp::tools::catalogue {

namespace {

using nlohmann::json;

// list_charts passes the property map alone to object_schema, with no key list, so every argument
// is optional and an empty object is a valid call.
json list_charts_schema()
{
    // bounded_integer(1) gives limit only a lower bound of 1, so 0 or a negative count is outside
    // the schema. The default of 20 lives only in the description text.
    return object_schema({{"limit", described(bounded_integer(1), "Max charts to return (default 20).")}});
}

json wait_for_chart_ready_schema()
{
    // chart_ref takes both the chart-* and the ce:<sessionId> forms as one plain string type.
    // timeout_ms is bounded below by 1 only, so no upper cap on the wait is declared here.
    return object_schema(
        {
            {"chart_ref", described(typed("string"), "Hub chart-* window label or CE ce:<sessionId>.")},
            {"timeout_ms", described(bounded_integer(1), "Max wait in ms (default 20000).")},
        },
        {"chart_ref"});
}

json export_chart_png_schema()
{
    // The nested dimensions object lists width and height with no required keys, so an object
    // giving only a width fits this schema.
    json dimensions = object_schema({{"width", typed("integer")}, {"height", typed("integer")}});
    // scale_factor is bounded to 1 through 8, and preset is restricted to five named styles. Per
    // its description, dimensions affects only the exported image; set_layout.canvas is the
    // persistent route.
    return object_schema(
        {
            {"chart_ref", typed("string")},
            {"file_path", typed("string")},
            {"scale_factor", bounded_integer(1, 8)},
            {"preset", string_enum({"slide-light", "slide-dark", "board", "fpa", "investor"})},
            {"background_color", typed("string")},
            {"dimensions",
                described(std::move(dimensions),
                    "Ephemeral export-only render size. Does not change the live Hub chart; use set_layout.canvas "
                    "for that.")},
        },
        {"chart_ref"});
}

json export_chart_svg_schema()
{
    // inline defaults to false per its description, so a plain call returns only the file path.
    // The roughly 200k-character cap is stated in prose, not in the schema.
    return object_schema(
        {
            {"chart_ref", typed("string")},
            {"file_path", typed("string")},
            {"inline",
                described(typed("boolean"),
                    "Return the SVG source text inline (capped ~200k chars). Default false (path only).")},
        },
        {"chart_ref"});
}

json set_chart_data_schema()
{
    // Both chart_ref and chart_data are required. chart_data is an open object, so its full shape
    // is not described here; the entry's description says the import validates it and rejects
    // malformed documents as a whole.
    return object_schema(
        {
            {"chart_ref", typed("string")},
            {"chart_data",
                described(open_object(),
                    "The full chartData document (as returned by get_chart_data or authored for "
                    "the embeddable QuillFrame chart component).")},
        },
        {"chart_ref", "chart_data"});
}

json get_chart_layout_schema()
{
    // Grid columns and rows are each bounded to 2 through 24. The smallest grid is therefore 2×2
    // (4 cells), the largest 24×24 (576 cells), and the described default 8×6 is 48 cells.
    return object_schema(
        {
            {"chart_ref", typed("string")},
            {"include_segments",
                described(typed("boolean"), "Include per-bar/segment regions (seg:<col>:<series>). Default false.")},
            {"include_labels",
                described(typed("boolean"), "Include per-data-label regions (label:<key>). Default false.")},
            {"grid_cols", described(bounded_integer(2, 24), "Occupancy grid columns (default 8).")},
            {"grid_rows", described(bounded_integer(2, 24), "Occupancy grid rows (default 6).")},
        },
        {"chart_ref"});
}

json explain_label_placement_schema()
{
    // top_n is bounded to 1 through 36. probe_x and probe_y are separate optional properties with
    // no dependency between them, so supplying one without the other still fits this schema.
    return object_schema(
        {
            {"chart_ref", typed("string")},
            {"label_id",
                described(typed("string"), "e.g. dataLabel-2-1 or label:dataLabel-2-1. Omit to list all labels.")},
            {"top_n", described(bounded_integer(1, 36), "How many considered candidates to return (default 12).")},
            {"probe_x",
                described(typed("number"), "Optional canvas x to test: was this point a generated/pruned candidate?")},
            {"probe_y", typed("number")},
        },
        {"chart_ref"});
}

// Entries in this table use one of three sources for their schema: builders defined above,
// chart_ref_only_schema, or no_arguments_schema. The get_chart_data and set_chart_data
// descriptions are split across adjacent literals, which the compiler joins into one string, so
// they reach clients unbroken.
constexpr CatalogueEntry entries[] = {
    {"list_charts", reads_only,
        "List open charts on both surfaces: Hub windows (chart_ref chart-*) and Chrome-extension edit sessions "
        "(chart_ref ce:*). Each entry includes surface: desktop|ce. Prefer this before editing when multiple charts "
        "may be open.",
        list_charts_schema},
    {"get_active_chart", reads_only,
        "Return one targetable chart. Prefers a focused CE session (ce:*) when the browser bridge is connected; "
        "otherwise prefers Hub chart-* windows. Prefer list_charts when multiple charts are open.",
        no_arguments_schema},
    {"list_open_presentations", reads_only,
        "List Google Slides presentations open in Chrome via the browser bridge. Requires the Hub and the Chrome "
        "extension.",
        no_arguments_schema},
    {"wait_for_chart_ready", reads_only,
        "Wait until a chart window has finished rendering. Rarely needed now: create and mutation results report "
        "ready=true once the render settled. Call this only when a result says ready=false, which happens after a "
        "canvas or aspect-ratio change while the window resizes, and after a change to a chart whose drawing takes "
        "longer than the result could wait.",
        wait_for_chart_ready_schema},
    {"export_chart_png", creates_output,
        "Export a chart to a PNG (with embedded reopenable chart data). Waits for render readiness. Returns "
        "png_path, pixel width/height, and canvas_width/canvas_height (live chart content size). Prefer set_layout "
        "to change the live chart size; dimensions here is an ephemeral per-export override only and does not "
        "persist on the Hub window.",
        export_chart_png_schema},
    {"export_chart_svg", creates_output,
        "Export a chart to a clean SVG file. Returns svg_path. Set inline=true to also get the SVG source text back "
        "(bounded) for exact coordinate/label inspection without a separate file read \u2014 vector truth, no "
        "raster token cost.",
        export_chart_svg_schema},
    {"get_chart_state", reads_only,
        "FEEDBACK LOOP (cheapest, no pixels): semantic snapshot of what is CONFIGURED \u2014 chartType, "
        "orientation, title/subtitle/footnote, categories, series, colors, furniture flags "
        "(dataLabels/totals/legend), axis data-domains, axisBreaks + legalSkips, and id-tagged text boxes + "
        "annotations. Use to confirm an edit registered. Returns JSON.",
        chart_ref_only_schema},
    {"get_chart_data", reads_only,
        "Export the chart's FULL data document as JSON \u2014 the same chartData shape the "
        "embeddable QuillFrame chart component consumes"
        " (chartType, seriesData grid, furniture, axes, colors, annotations, text boxes, canvas). Use this to "
        "round-trip a Hub chart into embed code, or to hand-edit and re-import via set_chart_data. This is the "
        "authoritative config; do NOT retype chart data from a screenshot or your own notes. Returns JSON under "
        "`chart_data`.",
        chart_ref_only_schema},
    {"set_chart_data", rewrites_state,
        "Import a FULL chartData document (the shape get_chart_data / "
        "the embeddable QuillFrame chart component produce as well"
        ") into an existing chart, replacing its entire configuration as one undoable edit. Works on Hub windows "
        "(chart-*) and CE sessions (ce:*). Pass the whole document under `chart_data`; it is validated against the "
        "schema and rejected with a per-field report if malformed, so nothing half-applies. If the document's "
        "canvas differs, the Hub window resizes (wait_for_chart_ready before export/size checks); CE syncs content "
        "size only. Prefer edit_chart / the mutation tools for incremental changes; use this for a whole-document "
        "swap.",
        set_chart_data_schema},
    {"get_chart_layout", reads_only,
        "FEEDBACK LOOP (full geometry, no vision): canvas, plotArea, margins, axisMapping (value<->pixel), "
        "regions[] with pixel + normalized boxes and stable ids "
        "(title|subtitle|footnote|legend|axis:<side>|textbox:<id>|seg:<col>:<series>|label:<key>), overlaps[], and "
        "freeSpace (occupancy grid + largestFreeRect for callout placement). Try check_chart first if you only need "
        "to know whether anything is wrong. Segments/labels are opt-in.",
        get_chart_layout_schema},
    {"explain_label_placement", reads_only,
        "DEBUG / FEEDBACK LOOP (solver internals, no pixels): why the label-placement engine put a data/total label "
        "where it is. Omit label_id to list labels (id, role, series/column, chosen xy). With label_id: generated vs "
        "pruned candidate counts, pick rule (blockingCount then blockingArea then score), top considered candidates, "
        "whether a probe point was even in the candidate set, and score terms for the chosen placement. Ids look "
        "like dataLabel-<column>-<series> or totalLabel-<column>. Call wait_for_chart_ready first.",
        explain_label_placement_schema},
};

} // namespace

// Returns a span over the static array. Its static storage keeps the span valid for the whole run,
// and its length tracks the initializer count automatically.
std::span<const CatalogueEntry> discovery_entries() { return entries; }

} // namespace mcp::tools::catalogue
