#pragma once
// The size of a PNG export, worked out as the chart page works it out, so an
// export too large to draw is refused before the page allocates anything: the
// canvas (the request's dimensions when both are given, else the chart's own
// canvas) times the scale (2 when none or 0 is asked).

#include "common/result.h"
#include "hub/runtime/raster_budget.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace hub::charts {

// 2^27: every scale from 1 to 8 of a 1920 x 1080 canvas. The same number
// bounds what the pages draw at once, so one export at the limit always runs.
inline constexpr double export_pixel_limit = static_cast<double>(raster_pixel_budget);

struct ExportSizeRequest {
    std::optional<std::uint32_t> scale_factor;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
};

// The refusal (400, naming the asked size and the limit) of an export above
// export_pixel_limit; nothing when it fits, or when neither the request nor
// `document` (the chart as the page last reported it, may be null) gives a
// canvas size: the page then checks it itself.
[[nodiscard]] std::optional<common::Error> export_size_refusal(const ExportSizeRequest& request,
    const nlohmann::json& document);

} // namespace hub::charts
