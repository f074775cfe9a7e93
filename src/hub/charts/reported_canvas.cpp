/*
 * Finds a window's held chart and, under the data lock, takes only the source of its canvas
 * member. The canvas is then read from that copy after the lock is released.
 */
#include "hub/charts/reported_canvas.h"

#include "hub/shell/texts.h"

#include <optional>
#include <utility>

namespace hub {

nlohmann::json read_canvas(const HeldChart& source) { return source.member("canvas"); }

common::Result<nlohmann::json> reported_canvas(AppState& state, const std::string& label,
    const std::function<nlohmann::json(const HeldChart&)>& read)
{
    std::optional<HeldChart> source;
    {
        auto data = state.mcp_chart_data.lock();
        if (!data)
            return common::Error(500, std::string(text::lock_mcp_chart_data));
        if (auto entry = data->find(label); entry != data->end())
            source = entry->second.source_of_member("canvas");
    }
    // Stays null, not an empty object, unless a non-null canvas is read. A window without an entry
    // or without a canvas source therefore answers null.
    nlohmann::json document;
    if (!source)
        return document;
    if (auto canvas = read(*source); !canvas.is_null())
        document["canvas"] = std::move(canvas);
    return document;
}

} // namespace hub
