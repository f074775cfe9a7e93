/*
 * Produces the plain-text chart-type reference: a fixed table of string literals is joined on
 * first use into one cached string, and every later call returns that same string by reference.
 * The text lists the names accepted as `type`, their data layouts and rules for telling similar
 * types apart. The raw-string delimiter lets lines carry quotes and parentheses, such as the
 * scatter example's quoted names, without escapes.
 */
#include "mcp/tools/describe_chart_types.h"

#include <iterator>
#include <string_view>

namespace mcp::tools {

namespace {

// One line per literal so the fixed text can be compared with what clients
// have been told; the lines are joined with LF and no LF follows the last.
constexpr std::string_view lines[] = {
    R"text(Supported chart types (pass as `type` to create_chart / edit_chart):)text",
    R"text()text",
    R"text(- clusteredBar: Side-by-side bars comparing series within each category. Data: header row + >=1 series row. (No 'bar' alias — pass clusteredBar.))text",
    R"text(- stackedBar: Bars stacked to show composition and category totals.)text",
    R"text(- stackedBar100: Stacked bars normalized to 100% — compares mix, not size.)text",
    R"text(- line: Trends over an ordered domain, one line per series.)text",
    R"text(- stackedArea / stackedArea100: Filled lines; stackedArea100 normalizes to 100% to show changing mix.)text",
    R"text(- pie (alias: donut): Share of a single total across categories. Data: [Category, Value] rows.)text",
    R"text(- scatter (alias: bubble): Points positioned by two metrics, optionally sized. MAPS DIFFERENTLY from every other type: `categories` names one POINT each, and the series are metric columns in order — series[0] on x, series[1] on y, optional series[2] sizing the bubbles. Example: categories ["Germany","Spain","UK"] with series [{name:"Growth %",values:[14,9,6]},{name:"Margin %",values:[3.1,1.4,5.2]},{name:"GMV",values:[8.2,2.1,6.4]}] gives three labeled bubbles. All points land in one group, so the legend starts hidden; get_chart_state.structure.scatter lists the resolved points.)text",
    R"text(- waterfall: Running total showing how contributions bridge two values. Pass ONE series for a classic bridge. Passing MORE than one series is supported and gives a stacked waterfall: each column stacks its series, colored by the series palette (style_series). Bars are colored by SERIES, never by the sign of their value — to make one bar a different color use style_series.categoryColors. Total columns draw as one solid bar unless you set showSegments on them.)text",
    R"text(- mekko (Marimekko): Variable-width stacked bars where BOTH axes are percentages.)text",
    R"text(- barMekko (Bar Mekko): Bars whose WIDTH encodes one metric and HEIGHT another. series[0] = bar widths (e.g. revenue) and is NOT drawn; series[1..] = stacked height segments. Requires >=2 series.)text",
    R"text(- combo: Mixed bar and line series on shared or dual axes (configure with setup_chart_type.combo). seriesTypes marks each series as bar or line. barLayout is shared by every bar series: stacked (default) or clustered. Use barLayout=clustered for clustered bars plus a line; stacked and clustered cannot be mixed in one combo.)text",
    R"text()text",
    R"text(Choosing between look-alikes:)text",
    R"text(- Uniform-width bars, absolute values -> clusteredBar or stackedBar.)text",
    R"text(- Uniform-width bars, only the mix matters -> stackedBar100.)text",
    R"text(- Bars with NON-UNIFORM widths, or an x-axis caption naming a second metric (e.g. 'Revenues, 2025') -> mekko (both axes %) or barMekko (one value per bar, width from a second series).)text",
    R"text(- Wanting a different color per bar is NOT a chart type: keep one series and set colors via style_series.)text",
};

} // namespace

const std::string& describe_chart_types_text()
{
    // A function-local static initialized by an immediately invoked lambda. C++11 runs that
    // initialization exactly once, even if first calls race, and later calls skip the lambda
    // entirely.
    static const std::string joined = [] {
        std::string text;
        // Trace: index 0 appends the header with no LF. Index 1 pushes an LF and then appends an
        // empty literal. Index 2 pushes another LF before its text, so each empty literal shows as
        // a blank line. The 19 literals give 18 LFs and no trailing one.
        for (size_t index = 0; index < std::size(lines); ++index) {
            if (index > 0)
                text.push_back('\n');
            // append copies each view's characters into the owned string. The views themselves
            // point at literals with static storage.
            text.append(lines[index]);
        }
        return text;
    }();
    // The reference points at a static const object, so it stays valid until program exit and
    // callers cannot modify the shared text.
    return joined;
}

} // namespace mcp::tools
