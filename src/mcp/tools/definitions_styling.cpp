// Catalogue entries of the tools that style and lay out one open chart, and
// of the chart-type reference.

#include "mcp/tools/catalogue_entries.h"
#include "mcp/tools/schemas/schemas.h"

namespace mcp::tools::catalogue {

namespace {

using nlohmann::json;

// A constexpr string_view, so no string object is built at startup. It is handed to
// legend_position_property_schema, which attaches this text to the legendPosition property.
constexpr std::string_view legend_position_description =
    "Dock the legend. top*/bottom* also set legend.orientation=horizontal; left*/right* set vertical. Shortcuts "
    "top/bottom/left/right map to the center/top dock on that side.";

// Builds the set_chart_furniture arguments. The two arrays, dataLabelParts and dataLabelTexts, are
// assembled first and then moved into the property map.
json set_chart_furniture_schema()
{
    json parts = typed("array");
    // Each part must be absolute, percentage or text. Any other string fails the enum.
    parts["items"] = string_enum({"absolute", "percentage", "text"});
    parts["minItems"] = 1u;
    // uniqueItems rejects a repeated part, for example ["text","text"]. Together with minItems 1
    // and only three allowed values, a valid dataLabelParts array holds one, two or three distinct
    // parts, in the caller's order.
    parts["uniqueItems"] = true;

    // A label-text entry requires only text. Series and category can each be given by name, by
    // index or both, and neither is required or exclusive here. An entry that names no segment
    // therefore passes this schema.
    json label_text = object_schema(
        {
            {"series", described(typed("string"), "Series name (e.g. Footwear).")},
            {"seriesIndex", bounded_integer(0)},
            {"category", described(typed("string"), "Category/column name (e.g. North America).")},
            {"categoryIndex", bounded_integer(0)},
            {"text", described(typed("string"), "Label text for that segment.")},
        },
        {"text"});
    // texts sets no minItems, so an empty dataLabelTexts array is valid input.
    json texts = typed("array");
    texts["items"] = std::move(label_text);

    // Only chart_ref is required. Every toggle is optional, so a call can change a single flag,
    // such as legend=false, and leave the rest alone.
    return object_schema(
        {
            {"chart_ref", typed("string")},
            {"dataLabels",
                described(typed("boolean"),
                    "Show/hide in-segment data labels. Independent of totals \u2014 both can be on at once (looks "
                    "doubled).")},
            {"dataLabelParts",
                described(std::move(parts),
                    "Ordered in-segment label parts. text = per-segment Label text line; absolute/percentage = "
                    "metrics. Example [\"text\",\"absolute\",\"percentage\"].")},
            {"dataLabelTexts",
                described(std::move(texts),
                    "Per-segment Label text (toolbar field). Each entry targets one segment by series+category "
                    "(name or index). text=\"\" clears that segment's label text. Non-empty texts auto-enable the "
                    "text part in dataLabelParts.")},
            {"totals",
                described(typed("boolean"),
                    "Show/hide category totals. Independent of dataLabels \u2014 both can be on at once (looks "
                    "doubled).")},
            {"legend", typed("boolean")},
            {"legendPosition", legend_position_property_schema(legend_position_description)},
            {"legendReverseOrder", typed("boolean")},
        },
        {"chart_ref"});
}

json configure_axes_schema()
{
    // Per-axis properties are admitted both at the top level and inside each
    // `axes` entry; each place gets a value of its own.
    json axis_entry = typed("object");
    axis_entry["properties"] = axis_update_properties();
    axis_entry["additionalProperties"] = false;
    json axes = typed("array");
    // minItems 1 means that when axes is supplied it must carry at least one per-axis update;
    // omitting axes entirely remains valid.
    axes["minItems"] = 1u;
    axes["items"] = std::move(axis_entry);

    json properties = axis_update_properties();
    // json's operator[] inserts a new key or overwrites an existing one. Each key set from here on
    // therefore replaces any same-named key that came from axis_update_properties.
    properties["chart_ref"] = typed("string");
    properties["axes"] = described(std::move(axes),
        "One or more per-axis updates. Prefer this over legacy xAxis*/yAxis* when targeting domain label "
        "position/overflow or the secondary axis.");
    properties["xAxisTitle"] = described(typed("string"), "Legacy: domain axis title.");
    properties["yAxisTitle"] = described(typed("string"), "Legacy: primaryRange axis title.");
    // The three legacy range numbers all use nullable_number, so min, max and tick interval accept
    // the same value forms.
    properties["yAxisMin"] = nullable_number();
    properties["yAxisMax"] = nullable_number();
    properties["yAxisTickInterval"] = nullable_number();
    properties["yAxisGridlines"] = typed("boolean");
    // The assembled map is moved into object_schema with chart_ref as the only required key, so
    // every axis setting, top-level or nested, is optional.
    return object_schema(std::move(properties), {"chart_ref"});
}

json apply_house_style_schema()
{
    // palette entries are plain strings with no color-format check and no minItems, so an empty
    // palette array fits this schema.
    json palette = typed("array");
    palette["items"] = typed("string");
    // Every text surface shares font_style_property_schema. It is called once per surface, so each
    // property receives its own json value rather than a shared one.
    return object_schema(
        {
            {"chart_ref", typed("string")},
            {"fontFamily", typed("string")},
            {"title", font_style_property_schema()},
            {"subtitle", font_style_property_schema()},
            {"footnote", font_style_property_schema()},
            {"axisLabels", font_style_property_schema()},
            {"legend", font_style_property_schema()},
            {"dataLabels", font_style_property_schema()},
            {"totals", font_style_property_schema()},
            {"palette", std::move(palette)},
        },
        {"chart_ref"});
}

json manage_axis_breaks_schema()
{
    // Only chart_ref and action are required. Rules such as domainStart and domainEnd on add,
    // domainEnd > domainStart, and the 3–12 gapPixels range appear in descriptions only. An add
    // call without domainStart, or with gapPixels 50, still fits this schema.
    return object_schema(
        {
            {"chart_ref", typed("string")},
            {"action", string_enum({"add", "update", "remove", "clear"})},
            {"id", described(typed("string"), "Break id (required for update/remove; optional on add).")},
            {"domainStart",
                described(typed("number"),
                    "Start of the skipped domain range (required on add). After apply, the response.landed "
                    "interval is what the renderer kept (may be clamped so the skip does not hide a bar top / "
                    "waterfall vertex).")},
            {"domainEnd",
                described(typed("number"),
                    "End of the skipped domain range (required on add). Must be > domainStart. May be clamped on "
                    "apply; see landed / legalSkips in the response.")},
            {"gapPixels",
                described(typed("number"),
                    "Visual size of the break gap in px. Default 4. Allowed range 3\u201312 (Hub toolbar sizes: "
                    "3,4,6,8,10,12). Out-of-range values are clamped.")},
            {"style", string_enum({"wave", "slashPair"})},
            {"coverageMode",
                described(string_enum({"local", "fullWidth"}),
                    "local = break marks over the plot; fullWidth = across the chart (default local for bars, "
                    "fullWidth for line).")},
        },
        {"chart_ref", "action"});
}

// Four entries use builders defined above; the others take schemas from the included headers, or
// no_arguments_schema for describe_chart_types. The effect tag separates rewrites_state tools from
// changes_state tools such as the manage_* actions.
constexpr CatalogueEntry entries[] = {
    {"set_chart_furniture", rewrites_state,
        "Toggle/move chart furniture: dataLabels, totals, legend, legendPosition, legendReverseOrder, "
        "dataLabelParts, dataLabelTexts. IMPORTANT: dataLabels (in-segment) and totals (above the stack) are "
        "independent \u2014 enabling both makes values look doubled. dataLabelTexts sets per-segment label text, one "
        "entry per series+category. Batch with other mutations via apply_chart_ops.",
        set_chart_furniture_schema},
    {"configure_axes", rewrites_state,
        "Configure axes. Prefer axes:[{target,...}] \u2014 target = domain|primaryRange|secondaryRange, or a "
        "physical side. Domain: labelPosition, overflowStrategy, dateFormat. Range: min/max/tickInterval, "
        "gridlines, numberFormat. Any axis: title, labelFont*, tickMarks, visible, moveTo. Legacy xAxis*/yAxis* "
        "shortcuts still resolve by role. Batch with other mutations via apply_chart_ops.",
        configure_axes_schema},
    {"apply_house_style", rewrites_state,
        "Apply a bulk house style: global fontFamily plus per-surface { fontFamily, fontSize, fontColor } for "
        "title/subtitle/footnote/axisLabels/legend/dataLabels/totals, and a color palette.",
        apply_house_style_schema},
    {"style_series", rewrites_state,
        "Style series by name or index: color (whole series), categoryColors (per-bar/per-category color on ONE "
        "series \u2014 prefer this over faking many series), visible, rename, plus line/bar/area/scatter styling. "
        "For barMekko, categoryColors paint the height series (series index >= 1); series 0 is the width row and "
        "is not drawn. On scatter/bubble there are no series rows: name a GROUP to recolor every point in it, or "
        "name a single POINT LABEL (or use categoryColors targeting point labels) to recolor that one bubble "
        "\u2014 get_chart_state lists both.",
        style_series_input_schema},
    {"setup_chart_type", rewrites_state,
        "Chart-type setup packs: waterfall, combo, pie/donut. For pie/donut: scaleFactor/size (overall radius), "
        "innerRadiusRatio/holeSize (donut hole), explode (slice names/indices), labelPosition. Only provided "
        "sections are applied.",
        setup_chart_type_input_schema},
    {"manage_annotations", changes_state,
        "Add/update/remove/clear/list story annotations. action=list returns ids+kinds+anchors (no mutation). "
        "action=add returns the new id. differenceArrow/cagr are bar/segment brackets (clusteredBar, stackedBar, "
        "stackedBar100, waterfall, combo, barMekko) and are refused on line/area/pie \u2014 use levelArrow or "
        "horizontalLine instead. Clustered combo brackets support independent startSeriesName/startSeriesIndex "
        "and endSeriesName/endSeriesIndex endpoints, including two bars in the same category. levelArrow is a side "
        "bracket between two categories on one series (line, area, combo, and the bar family). horizontalLine is a "
        "y-value on any chart with a continuous range axis (not pie). A non-empty label replaces the auto delta. "
        "Free-text callouts belong in manage_text_boxes.",
        manage_annotations_input_schema},
    {"manage_axis_breaks", changes_state,
        "Add/update/remove/clear a broken y-axis (skipped domain range on the primary range axis). Use when a "
        "source chart visually jumps across a gap (e.g. ticks go \u2026 -4, then -46). domainStart/domainEnd "
        "define the skipped interval; gapPixels is the visual break size in px (default 4, allowed 3\u201312 "
        "\u2014 matches the Hub toolbar; values outside are clamped). Works on clusteredBar, stackedBar, barMekko, "
        "waterfall, line, combo. On bars the break is drawn as an OVERLAY across the full-height bar, not a clip. "
        "After add/update the response reports requested vs landed (as_requested / clamped / removed \u2014 same "
        "affordance math as the Hub drag handles) plus legalSkips: the top interior gaps; any subset of those "
        "ranges is legal. get_chart_state.axes lists the same.",
        manage_axis_breaks_schema},
    {"manage_text_boxes", changes_state,
        "Add/update/remove/clear/list free-text callout boxes (cd.multilines). action=add returns id + the full "
        "text_boxes list \u2014 keep that id for update/remove. action=list returns all boxes with ids and "
        "positions (no mutation). action=clear removes every free-text box. Position with "
        "leftXPercentage/topYPercentage (0\u20131). Plain text is wrapped in a font tag; HTML accepted as-is. "
        "backgroundColor defaults to light gray. Logos/images are not supported.",
        manage_text_boxes_input_schema},
    {"set_layout", rewrites_state,
        "Change live chart layout: canvas/aspectPreset (chart CONTENT pixels; the Hub window grows to fit its "
        "chrome), plotMargins/marginPreset, backgroundColor, orientation, legendArea. Prefer this over "
        "export_chart_png.dimensions for a persistent size. Canvas changes report ready=false \u2014 "
        "wait_for_chart_ready before export or size checks.",
        set_layout_input_schema},
    {"describe_chart_types", reads_only,
        "List every supported chart type with a one-line description, the required series/data layout, and "
        "disambiguation for easily-confused types (clusteredBar vs stackedBar100 vs mekko vs barMekko). Call this "
        "BEFORE create_chart/edit_chart when unsure which `type` fits the source data \u2014 especially when bars "
        "have non-uniform widths or an axis caption implies a second encoded metric.",
        no_arguments_schema},
};

} // namespace

// Returns a span over the static array. Its static storage keeps the span valid for the whole run,
// and its length tracks the initializer count.
std::span<const CatalogueEntry> styling_entries() { return entries; }

} // namespace mcp::tools::catalogue
