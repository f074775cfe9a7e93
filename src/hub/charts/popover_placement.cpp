/*
 * Chooses a monitor for a popover and scales the popover's logical size by that monitor's factor.
 * It flips and clamps the rectangle inside the work area, less an 8-pixel scaled margin, then
 * rounds to integer screen coordinates. The fallback is called only when no listed work area
 * contains the anchor. The fallback's monitor is kept in a local optional so that `chosen` can
 * point at it for the rest of the function.
 */
#include "hub/charts/popover_placement.h"

#include "hub/charts/popover_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace hub::charts {

namespace {

// Half-open: a point on the right or bottom edge belongs to the neighbouring area, not this one.
bool work_area_holds(const platform::PhysicalRect& area, AnchorPoint point)
{
    double left = area.x;
    double top = area.y;
    return left <= point.x && point.x < left + area.width && top <= point.y && point.y < top + area.height;
}

// Round half away from zero, then saturate into [low, high].
template <class T>
T round_saturated(double value, double low, double high)
{
    // NaN is treated as 0 and clamped into range, so a NaN size comes out as 1.
    if (std::isnan(value))
        return static_cast<T>(std::clamp(0.0, low, high));
    return static_cast<T>(std::clamp(std::round(value), low, high));
}

} // namespace

common::Result<PopoverPlacement> compute_popover_placement(AnchorPoint anchor,
    const std::vector<platform::MonitorInfo>& monitors, const FallbackMonitor& fallback, double width, double height)
{
    const platform::MonitorInfo* chosen = nullptr;
    std::uint64_t chosen_area = 0;
    for (const auto& monitor : monitors) {
        if (!work_area_holds(monitor.work_area, anchor))
            continue;
        // Multiplied in 64 bits so that a large work area's pixel count cannot overflow.
        std::uint64_t area = static_cast<std::uint64_t>(monitor.work_area.width) * monitor.work_area.height;
        // The smaller work area wins: a panel inside a bigger one is the more
        // specific place; on a tie the first listed stays.
        if (!chosen || area < chosen_area) {
            chosen = &monitor;
            chosen_area = area;
        }
    }
    std::optional<platform::MonitorInfo> fallen_back;
    if (!chosen) {
        // An empty fallback function counts the same as finding no monitor.
        auto answer = fallback ? fallback() : common::Result<std::optional<platform::MonitorInfo>>(std::nullopt);
        if (!answer)
            return answer.error();
        if (!*answer)
            return common::Error(std::string(text::no_monitor_for_popover));
        fallen_back = std::move(**answer);
        chosen = &*fallen_back;
    }

    const auto& area = chosen->work_area;
    const double scale = chosen->scale_factor;
    const double margin = 8.0 * scale;
    const double w = scale * width;
    const double h = scale * height;
    const double left = area.x;
    const double top = area.y;
    const double right = left + static_cast<double>(area.width);
    const double bottom = top + static_cast<double>(area.height);

    double x = anchor.x;
    // Example at scale 1.5, with an area from 0 to 1920 and a width of 184: w is 276 and the
    // margin is 12. Anchor x 1800 gives 2076, which is more than 1908, so x becomes 1524.
    if (right - margin < anchor.x + w)
        x = anchor.x - w;
    double y = anchor.y;
    if (bottom - margin < anchor.y + h)
        y = anchor.y - h;

    const double x_low = left + margin;
    // When the popover is wider or taller than the area less its margins, the high bound falls
    // back to the low one. This pins the popover to the left or top margin.
    const double x_high = std::max(right - margin - w, x_low);
    x = std::min(std::max(x, x_low), x_high);
    const double y_low = top + margin;
    const double y_high = std::max(bottom - margin - h, y_low);
    y = std::min(std::max(y, y_low), y_high);

    constexpr double int_low = std::numeric_limits<std::int32_t>::min();
    constexpr double int_high = std::numeric_limits<std::int32_t>::max();
    constexpr double size_high = std::numeric_limits<std::uint32_t>::max();
    PopoverPlacement placement;
    placement.position = {round_saturated<std::int32_t>(x, int_low, int_high),
        round_saturated<std::int32_t>(y, int_low, int_high)};
    // After rounding, each size is floored at 1 so a window never gets a zero dimension.
    placement.size = {round_saturated<std::uint32_t>(w, 1.0, size_high), round_saturated<std::uint32_t>(h, 1.0, size_high)};
    return placement;
}

} // namespace hub::charts
