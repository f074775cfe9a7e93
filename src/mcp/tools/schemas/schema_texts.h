/*
 * Holds each description as an inline constexpr std::string_view, so every file that includes the
 * header shares one definition with no run-time initialization. A builder copies a text into a
 * std::string only when it writes it into a schema, either through described or by setting
 * "description" directly. The constants are grouped by the tool schema that prints them. Several
 * texts name another tool's property or repeat a rule stated elsewhere (presets, targets,
 * refusals), so changing one often means changing a matching text or enum too. Because the texts
 * go out unchanged, any edit here changes the tools/list output.
 */
#pragma once
// The description texts of the tool input schemas. They are written for AI
// assistants and go out byte for byte as they stand here (UTF-8, with their
// em/en dashes and arrows), so they live in one place.

#include <string_view>

namespace mcp::tools::schema_text {

// Shared property schemas.
inline constexpr std::string_view chart_type =
    "Chart type (case-insensitive). No 'bar' alias — say clusteredBar or stackedBar. Non-uniform bar widths mean "
    "mekko/barMekko. scatter/bubble map categories/series differently from every other type (one point per category; "
    "series = x, y, size) — see the series description. One color per bar is style_series.categoryColors, not a type. "
    "Full table: describe_chart_types or resource quillframe://guide/chart-types.";
// Printed by series_rows_property_schema, whose rows require name and values. The 2–3 series count
// for scatter/bubble is stated only here: that schema sets no minItems or maxItems, so the schema
// does not check the count.
inline constexpr std::string_view series_rows =
    "One entry per data series, each a full data row against `categories`. barMekko: series[0] = bar widths (not "
    "drawn), series[1..] = height segments. scatter/bubble instead treat `categories` as one POINT each and the series "
    "as metric columns in order: series[0] on x, series[1] on y, optional series[2] sizing the bubbles (2–3 series). "
    "For per-bar color keep one series and use categoryColors.";
// Lists the same seven names as the enum in axis_selector_property_schema; a name added here
// without the enum would be refused by the very schema it describes.
inline constexpr std::string_view axis_selector =
    "Which axis to edit. Prefer role (domain / primaryRange / secondaryRange); physical sides (left/right/top/bottom) "
    "also accepted.";
// The two legend dock texts: set_layout's legendArea and set_chart_furniture's legendPosition.
inline constexpr std::string_view layout_legend_area =
    "Dock the legend and show it. top*/bottom* set orientation=horizontal; left*/right* set vertical. Shortcuts "
    "top/bottom/left/right map to the center/top dock on that side.";
// Both dock texts are printed through legend_position_property_schema with the same sixteen-value
// enum. This one says the orientation lands on legend.orientation, while the set_layout text also
// promises to show the legend.
inline constexpr std::string_view furniture_legend_position =
    "Dock the legend. top*/bottom* also set legend.orientation=horizontal; left*/right* set vertical. Shortcuts "
    "top/bottom/left/right map to the center/top dock on that side.";

// create_chart, create_and_export_chart_png, edit_chart.
inline constexpr std::string_view create_aspect_ratio =
    "Width/height ratio. Accepts \"16:9\", a positive number, or the named presets wide|square|slide|4:3|16:9. A named "
    "preset means its exact pixels. Omit for the 4:3 default; windows wider than the display are reduced to fit.";
// The five presets named here are exactly the enum of set_layout's aspectPreset, so a new preset
// there belongs in this text and in create_aspect_ratio as well.
inline constexpr std::string_view export_and_edit_aspect_ratio =
    "Width/height ratio. Accepts \"16:9\", a positive number, or the same named presets as set_layout.aspectPreset: "
    "wide|square|slide|4:3|16:9, each meaning its exact pixels. Omit for the 4:3 default; windows wider than the "
    "display are reduced to fit.";
// This text and export_surface both state the rule that only one ce session may be open, so they
// change together.
inline constexpr std::string_view create_surface =
    "Where to open the chart. Default desktop (Hub window). ce opens an edit session on the active Google Slides tab "
    "(requires the Chrome extension + an active presentation) and fails if a ce:* session is already open — "
    "close_chart first.";
// Unlike create_surface, it also says where png_path is written.
inline constexpr std::string_view export_surface =
    "Where to create the chart before export. Default desktop. ce requires Chrome extension + active Slides tab and "
    "fails if a ce:* session is already open (CE is single-chart); png_path is written on the Hub machine.";

// The nine sections of a one-call create.
inline constexpr std::string_view section_setup =
    "Type-specific setup — same shape as setup_chart_type (waterfall / combo / pie sections).";
// Section schemas carry no order, since objects print with sorted keys. The application order
// promised here therefore cannot be expressed in the schema and rests on the code that runs the
// sections.
inline constexpr std::string_view section_house_style =
    "Bulk typography + palette — same shape as apply_house_style (minus chart_ref). Applied before style_series so "
    "explicit series colors win.";
// Describes an array_section with minItems 1, the same lower bound that style_series_input_schema
// puts on its own series list.
inline constexpr std::string_view section_style_series =
    "Per-series styling — same entries as style_series.series (color, categoryColors, visible, rename, "
    "line/bar/area/scatter).";
// The accepted targets are the seven values of axis_selector_property_schema; xAxis/yAxis belong
// to the number_formats vocabulary described next.
inline constexpr std::string_view section_axes =
    "Axis config — same entries as configure_axes.axes ({ target, title, min, max, gridlines, numberFormat, ... }). "
    "target here is domain|primaryRange|secondaryRange or left|right|top|bottom; \"xAxis\"/\"yAxis\" are NOT accepted "
    "(those belong to number_formats).";
// Describes an object_section that admits any members, so the JSON shape alone does not catch a
// misspelt furniture key.
inline constexpr std::string_view section_furniture =
    "Data labels / totals / legend — same shape as set_chart_furniture (minus chart_ref). Remember dataLabels and "
    "totals are independent; enabling both looks doubled.";
// The example writes keys unquoted as shorthand, so it is not literal JSON that a caller can paste
// as is.
inline constexpr std::string_view section_number_formats =
    "One or more number formats — each entry is a format_numbers call (minus chart_ref), e.g. [{ target: \"yAxis\", "
    "prefix: \"$\", scale: \"B\", decimals: 1 }]. target is yAxis|dataLabels|totals|all — a different vocabulary from "
    "the axes section above, which uses domain|primaryRange|side.";
// Repeats the differenceArrow/cagr refusal from annotation_kind; the two chart lists must stay in
// step.
inline constexpr std::string_view section_annotations =
    "Story annotations to add — each entry is a manage_annotations call (minus chart_ref); action defaults to add. "
    "differenceArrow/cagr are bar/segment brackets and are refused on line/area/pie — use levelArrow or "
    "horizontalLine.";
// As with annotations, action defaults to add, so an entry carrying only text creates one box.
inline constexpr std::string_view section_text_boxes =
    "Free-text callouts to add — each entry is a manage_text_boxes call (minus chart_ref); action defaults to add.";
// Like section_house_style, states an order that the section schema itself cannot carry.
inline constexpr std::string_view section_layout =
    "Canvas / margins / orientation — same shape as set_layout (minus chart_ref). Applied last so margins account for "
    "the finished furniture.";

// set_layout.
inline constexpr std::string_view layout_aspect_preset =
    "Sets canvas content size from a preset; Hub window resizes (chrome-aware). Same named values are also accepted on "
    "create_chart/edit_chart aspect_ratio.";
// Printed on set_layout's canvas, a closed object whose width and height are typed integer, so the
// CSS pixel sizes must be whole numbers.
inline constexpr std::string_view layout_canvas =
    "Desired chart CONTENT size in CSS pixels. Window becomes content + title bar + toolbar rail. After this, "
    "wait_for_chart_ready before trusting export canvas_* sizes.";
// The near-0 and near-1 guidance is advice only: the four sides of plotMargins are plain numbers
// with no minimum or maximum.
inline constexpr std::string_view layout_plot_margins =
    "Plot area as fractions of the chart (left/top near 0, right/bottom near 1).";
// Printed on marginPreset, where side and amount are both required, so every nudge names one side
// and one of the three steps.
inline constexpr std::string_view layout_margin_preset = "Nudge one margin side by a step (more/less/default).";

// style_series.
inline constexpr std::string_view series_color = "Whole-series color (legend.colors).";
// The example gives two categories the same color. In category_color_entry only color is required,
// so category and categoryIndex are each optional there.
inline constexpr std::string_view series_category_colors =
    "Per-bar / per-category color overrides on this series. Prefer one series + categoryColors over inventing a series "
    "per bar. Example: [{category:\"Classifieds\",color:\"#003366\"},{category:\"Cars\",color:\"#003366\"}]. On "
    "scatter/bubble, `category` is a POINT LABEL (and categoryIndex the point's plotIndex from get_chart_state) — that "
    "is how you highlight one bubble.";

// configure_axes.
inline constexpr std::string_view axis_title = "Axis title text (also sets titleVisible=true unless overridden).";
// Acts on the whole axis, unlike the titleVisible flag that axis_title sets, which concerns the
// title alone.
inline constexpr std::string_view axis_visible = "Show/hide the whole axis.";
// Maps each of the four values to its toolbar label; for example, chart-top is the toolbar's Above
// Chart.
inline constexpr std::string_view axis_label_position =
    "Domain (category) label placement — same as the toolbar: auto=Below Axis Line, bottom=Chart Bottom, top=Above "
    "Axis Line, chart-top=Above Chart. Mainly for the bottom domain axis when the range includes negatives.";
// The allowed values depend on chart orientation; wrap is the only choice open to both vertical
// and horizontal charts.
inline constexpr std::string_view axis_overflow_strategy =
    "Domain label overflow fit. Vertical charts: rotation|alternating|wrap. Horizontal charts: none|wrap.";
// min, max and tickInterval share one rule: null hands the value back to automatic choice.
inline constexpr std::string_view axis_min = "Range-axis custom min (null=auto).";
// Pairs with axis_min; together they fix the visible span of a range axis.
inline constexpr std::string_view axis_max = "Range-axis custom max (null=auto).";
// Sets tick spacing only and leaves the span from min and max unchanged.
inline constexpr std::string_view axis_tick_interval = "Preferred tick interval (null=auto).";
// A move is a swap, so the axis already on the target side changes side too. The ↔ arrows are
// multi-byte UTF-8.
inline constexpr std::string_view axis_move_to =
    "Swap this axis with the axis currently on that side (toolbar left↔right / bottom↔top).";
// Here null does not mean "no format": it switches back to the spreadsheet's own format, which
// turns treatAsDate off.
inline constexpr std::string_view axis_date_format =
    "Domain date format (e.g. \"MMM D, YYYY\"). null = spreadsheet format (treatAsDate off).";
// Applies to range axes, and to a domain axis only when that axis is linear.
inline constexpr std::string_view axis_number_format = "Axis label number format (range axes, or linear domain).";

// manage_text_boxes.
inline constexpr std::string_view text_box_action =
    "list returns all boxes with ids (no mutation). add returns id + text_boxes. clear removes every free-text box "
    "from data and render.";
// On add the id is optional and, if given, becomes the box's custom id; update and remove cannot
// work without it.
inline constexpr std::string_view text_box_id =
    "Required for update/remove. Returned by add — call action=list if you lost it. Optional on add to set a custom "
    "id.";
// Accepts plain text or HTML; newlines are turned into <br> tags before display.
inline constexpr std::string_view text_box_text = "Plain text or HTML. Required on add. Newlines become <br>.";
// left and top are fractions of the chart from 0 to 1. With the defaults 0.62 and 0.12, a new box
// starts right of center near the top.
inline constexpr std::string_view text_box_left = "0–1 horizontal position (default 0.62).";
inline constexpr std::string_view text_box_top = "0–1 vertical position (default 0.12).";
// Unlike left and top, width is in pixels rather than a fraction.
inline constexpr std::string_view text_box_width = "Box width in px (default 160).";
// The default light grey fill gives the callout look; 'transparent' removes the fill.
inline constexpr std::string_view text_box_background =
    "CSS color; default #E8E8E8 for callout look. Use 'transparent' for no fill.";

// setup_chart_type.
inline constexpr std::string_view setup_combo =
    "Combo layout. seriesTypes marks each series as bar or line. barLayout is shared by every bar series: stacked "
    "(default) or clustered. Clustered + line is supported. Stacked and clustered cannot be mixed in one combo.";
// Matches the totals entries in setup_chart_type, where columnIndex and isTotal are required. A
// total's own cell is ignored because the computed running total replaces it.
inline constexpr std::string_view setup_waterfall_totals =
    "Which columns are totals rather than contributions. A total column's own cell value is ignored — the running "
    "total is computed. Totals draw as ONE solid bar (colors.total); on a multi-series waterfall set showSegments to "
    "draw that total as its per-series stack instead.";
// Bars are colored by series index, not by direction. On one series, every contribution bar takes
// increase whatever its sign; decrease is the color of series 1.
inline constexpr std::string_view setup_waterfall_colors =
    "total colors the total/start bars. NOTE: increase/decrease are series palette slots 0 and 1, NOT movement colors "
    "— contribution bars are colored by series index, so on a single-series waterfall every bar takes `increase` "
    "regardless of sign. To color one specific bar use style_series.categoryColors. Read back what landed via "
    "get_chart_state.structure.waterfall.colors.";
// Set per totals entry, so each total column chooses for itself; with a single series there is
// nothing to stack.
inline constexpr std::string_view setup_show_segments =
    "Draw this total as per-series segments instead of one solid bar. Multi-series only; ignored on a single-series "
    "waterfall, which has nothing to stack.";
// Starts a new running sequence at zero and drops the connector into this column.
inline constexpr std::string_view setup_start_bar =
    "Open a new sequence from zero here, with no connector from the previous column.";
// One barLayout value serves the whole combo, which is why stacked and clustered bars cannot be
// mixed, as setup_combo also says.
inline constexpr std::string_view setup_bar_layout =
    "Shared geometry for every bar series. stacked (default) piles bars in one column per category; clustered places "
    "them side by side. Use clustered for clustered-bars-plus-line. Applies to all bar series at once.";
// Bounded to 0.1–1.0 by size_fraction; size is the same setting under another key.
inline constexpr std::string_view setup_scale_factor =
    "Overall pie/donut size as a fraction of the plot area (matches the outer-radius handle). Default ~0.9. Alias: "
    "size.";
// The 0.1–1 range stated here is the minimum and maximum that size_fraction puts on both
// scaleFactor and size.
inline constexpr std::string_view setup_size = "Alias for scaleFactor — overall pie/donut size (0.1–1).";
// 0 gives a solid pie. holeSize is the alias and carries the same 0–0.95 bounds from
// hole_fraction.
inline constexpr std::string_view setup_inner_radius_ratio =
    "Hole size as a fraction of the outer radius (matches the inner-radius handle). 0 = solid pie; ~0.5 = typical "
    "donut. Alias: holeSize.";
// The 0.95 upper bound matches hole_fraction's maximum, so the ring is always at least 0.05 of the
// outer radius wide.
inline constexpr std::string_view setup_hole_size = "Alias for innerRadiusRatio — donut hole size (0–0.95).";
// Names and indices are both accepted because the items of its schema are typed string or integer.
inline constexpr std::string_view setup_explode = "Slice names or indices to explode outward from the pie.";

// manage_annotations.
inline constexpr std::string_view annotation_action =
    "list returns ids/kinds (no mutation). add returns the new id in the tool response.";
// Each kind has its own list of charts. horizontalLine is the one kind allowed on any chart with a
// continuous range axis, and pie takes none of the four.
inline constexpr std::string_view annotation_kind =
    "differenceArrow/cagr: bar/segment brackets on clusteredBar, stackedBar, stackedBar100, waterfall, combo, "
    "barMekko — refused on line/area/pie. levelArrow: side bracket between two categories on one series (line, "
    "stackedArea, stackedArea100, combo, and the bar family). horizontalLine: a y-value on any chart with a continuous "
    "range axis (not pie).";
// Same id rule as text_box_id, except that add offers no custom id.
inline constexpr std::string_view annotation_id =
    "Required for update/remove. Returned by add — call action=list if you lost it.";
// Applies to the three bracket kinds only. A name or a 0-based index is accepted, and start may
// equal end only in the clustered-combo case.
inline constexpr std::string_view annotation_category =
    "Required for cagr/levelArrow/differenceArrow. Must match a category name (or 0-based index). Start and end may "
    "match only for a clustered-combo bracket whose start/end series differ.";
// A name that matches no series is an error, never a fallback to series 0.
inline constexpr std::string_view annotation_series_name =
    "Series to anchor on. If provided and not found, the call fails — it is not silently treated as series 0.";
// Index counterpart of annotation_series_name, with the same failure when it misses.
inline constexpr std::string_view annotation_series_index =
    "0-based series index. If provided and out of range, the call fails.";
// The start and end overrides let one bracket span two series. For a same-category bracket on a
// clustered combo, they are what makes the start and end points differ.
inline constexpr std::string_view annotation_start_series_name =
    "Optional start-endpoint series override for differenceArrow/cagr. Required with a distinct end series for "
    "same-category clustered-combo brackets.";
// Index form of the start override; applies only to differenceArrow and cagr.
inline constexpr std::string_view annotation_start_series_index =
    "Optional 0-based start-endpoint series override for differenceArrow/cagr.";
// End-side counterpart of the start series override.
inline constexpr std::string_view annotation_end_series_name =
    "Optional end-endpoint series override for differenceArrow/cagr.";
// Index form of the end override.
inline constexpr std::string_view annotation_end_series_index =
    "Optional 0-based end-endpoint series override for differenceArrow/cagr.";
// A non-empty label replaces the computed delta entirely. horizontalLine ignores the label and
// shows the formatted value instead.
inline constexpr std::string_view annotation_label =
    "Used by cagr/levelArrow/differenceArrow. A non-empty label replaces the auto-computed delta (no concatenated % / "
    "absolute). For horizontalLine the on-chart label is the formatted value — set value instead.";
// Given in range-axis units, so on a percentage axis 17 draws the line at 17, not at 0.17.
inline constexpr std::string_view annotation_value =
    "Required for horizontalLine: the y/range-axis level (e.g. 17 for a 17% median reference line).";
// Read only by horizontalLine; to measure against secondaryRange it must be named, since
// primaryRange is the default.
inline constexpr std::string_view annotation_range_axis =
    "Which range axis horizontalLine is measured against (default primaryRange).";

// configure_axes top-level extras (the definition list writes them; kept here beside the other axis texts).
inline constexpr std::string_view axes_array =
    "One or more per-axis updates. Prefer this over legacy xAxis*/yAxis* when targeting domain label position/overflow "
    "or the secondary axis.";
// The legacy titles map xAxis to the domain axis and yAxis to primaryRange; axes_array advises
// against them for domain label settings and the secondary axis.
inline constexpr std::string_view legacy_x_axis_title = "Legacy: domain axis title.";
inline constexpr std::string_view legacy_y_axis_title = "Legacy: primaryRange axis title.";

} // namespace mcp::tools::schema_text
