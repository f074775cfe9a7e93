// Popover placement as a table: the anchor's monitor, the default opening to
// the lower right, flipping per axis at the far margin, clamping inside the
// margins, the monitor's own scale, and the fallback monitor.

#include "hub/charts/popover_placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hub::charts::AnchorPoint;
using hub::charts::compute_popover_placement;
using hub::charts::PopoverPlacement;
using hub::platform::MonitorInfo;
using hub::platform::PhysicalRect;

// The work area is set equal to the bounds, so a case that wants a smaller work area must
// overwrite it, as the work-area case does.
MonitorInfo monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, double scale = 1.0)
{
    MonitorInfo info;
    info.bounds = PhysicalRect {x, y, width, height};
    info.work_area = info.bounds;
    info.scale_factor = scale;
    return info;
}

// A 1280x800 monitor at scale 1. Its 8-pixel margin makes the usable box x 8..1272 and y 8..792.
const MonitorInfo screen = monitor(0, 0, 1280, 800);

struct Case {
    std::string name;
    std::vector<MonitorInfo> monitors;
    std::optional<MonitorInfo> fallback;
    AnchorPoint anchor;
    double width;
    double height;
    PopoverPlacement want;
};

// Sizes and margins scale with the monitor: 184x120 at scale 1.5 becomes 276x180 with a 12-pixel
// margin. The flip rule is checked by one-pixel cases: 1088+184 = 1272 fits, while 1089 goes 1
// past and flips to 1089-184 = 905. A flip that still leaves the box is clamped. For example,
// 100-790 = -690 becomes 8, and on the fallback 5000-184 = 4816 clamps to 1272-184 = 1088.
const Case cases[] = {
    {"opens to the lower right of the anchor", {screen}, {}, {100, 100}, 184, 120, {{100, 100}, {184, 120}}},
    {"ending exactly at the right margin does not flip", {screen}, {}, {1088, 100}, 184, 120, {{1088, 100}, {184, 120}}},
    {"one pixel further opens to the left", {screen}, {}, {1089, 100}, 184, 120, {{905, 100}, {184, 120}}},
    {"crossing the bottom margin opens above", {screen}, {}, {100, 700}, 184, 120, {{100, 580}, {184, 120}}},
    {"both axes flip in the corner", {screen}, {}, {1200, 780}, 184, 120, {{1016, 660}, {184, 120}}},
    {"wider than the work area sits at the left margin", {screen}, {}, {600, 100}, 2000, 120, {{8, 100}, {2000, 120}}},
    {"taller than the work area sits at the top margin", {screen}, {}, {100, 400}, 184, 1000, {{100, 8}, {184, 1000}}},
    {"a flip past the near edge is clamped to the margin", {screen}, {}, {100, 100}, 184, 790, {{100, 8}, {184, 790}}},
    {"an anchor near the top-left corner stays inside the margin", {screen}, {}, {2, 3}, 184, 120, {{8, 8}, {184, 120}}},
    {"scale 1.5: margin 12, size 276 x 180", {monitor(0, 0, 1280, 800, 1.5)}, {}, {1000, 100}, 184, 120,
        {{724, 100}, {276, 180}}},
    {"the work area, not the whole monitor, bounds it",
        {[] {
            auto m = screen;
            m.work_area = PhysicalRect {0, 32, 1280, 736};
            return m;
        }()},
        {}, {100, 40}, 184, 120, {{100, 40}, {184, 120}}},
    {"the smaller of two work areas holding the anchor wins",
        {monitor(0, 0, 2000, 1200), monitor(0, 0, 1000, 700, 2.0)}, {}, {900, 100}, 184, 120,
        {{532, 100}, {368, 240}}},
    {"equal areas: the first listed wins", {monitor(0, 0, 1000, 1000), monitor(0, 0, 1000, 1000, 2.0)}, {}, {10, 10},
        100, 100, {{10, 10}, {100, 100}}},
    {"a second monitor to the right keeps its own margins", {screen, monitor(1280, 0, 1280, 800)}, {}, {1283, 2}, 184,
        120, {{1288, 8}, {184, 120}}},
    {"an anchor on no monitor uses the fallback, clamped", {screen}, screen, {5000, 100}, 184, 120,
        {{1088, 100}, {184, 120}}},
    {"halves round away from zero on a monitor left of the origin", {monitor(-1280, 0, 1280, 800)}, {}, {-100.5, 50.5},
        184, 120, {{-285, 51}, {184, 120}}},
    {"a zero size still gives one pixel", {screen}, {}, {100, 100}, 0, 0, {{100, 100}, {1, 1}}},
};

TEST(PopoverPlacement, PlacesByTheTable)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool asked = false;
        // The flag records whether placement fell back, for the check below the loop.
        auto fallback = [&]() -> common::Result<std::optional<MonitorInfo>> {
            asked = true;
            return c.fallback;
        };
        auto placed = compute_popover_placement(c.anchor, c.monitors, fallback, c.width, c.height);
        ASSERT_TRUE(placed) << placed.error().message;
        EXPECT_EQ(placed->position.x, c.want.position.x);
        EXPECT_EQ(placed->position.y, c.want.position.y);
        EXPECT_EQ(placed->size.width, c.want.size.width);
        EXPECT_EQ(placed->size.height, c.want.size.height);
        // The fallback is asked only when no work area holds the anchor.
        EXPECT_EQ(asked, c.fallback.has_value());
    }
}

// With no monitors the fallback is asked and answers none, which fails with a fixed message. When
// the fallback itself fails, its error is passed through unchanged.
TEST(PopoverPlacement, FailsWithoutAnyMonitorOrWhenTheFallbackFails)
{
    auto none = []() -> common::Result<std::optional<MonitorInfo>> { return std::optional<MonitorInfo>(); };
    auto placed = compute_popover_placement({10, 10}, {}, none, 184, 120);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().message, "no monitor available for popover placement");

    auto broken = []() -> common::Result<std::optional<MonitorInfo>> { return common::Error("no display"); };
    placed = compute_popover_placement({5000, 10}, {screen}, broken, 184, 120);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().message, "no display");
}

} // namespace
