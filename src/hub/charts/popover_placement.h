#pragma once
// Where a popover goes: next to its anchor on the monitor whose work area
// holds the anchor, opening to the lower right and flipping per axis when it
// would cross the far margin, then clamped inside the margins. Pure, so the
// geometry is tested as a table; place_popover (popovers.h) feeds it from
// the desktop.

#include "common/result.h"
#include "hub/platform/types.h"

#include <functional>
#include <optional>
#include <vector>

namespace hub::charts {

struct PopoverPlacement {
    platform::PhysicalPosition position;
    platform::PhysicalSize size;
    friend bool operator==(const PopoverPlacement&, const PopoverPlacement&) = default;
};

// The anchor in physical screen pixels: the opener's client-area origin plus
// the logical anchor times the opener's scale factor.
struct AnchorPoint {
    double x = 0;
    double y = 0;
};

// Asked only when no work area holds the anchor: the opener's current
// monitor, else the primary one; an error is returned unchanged.
using FallbackMonitor = std::function<common::Result<std::optional<platform::MonitorInfo>>()>;

// `width` and `height` are logical pixels, scaled by the chosen monitor's
// own factor.
[[nodiscard]] common::Result<PopoverPlacement> compute_popover_placement(AnchorPoint anchor,
    const std::vector<platform::MonitorInfo>& monitors, const FallbackMonitor& fallback, double width, double height);

} // namespace hub::charts
