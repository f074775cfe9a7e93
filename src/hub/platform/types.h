#pragma once
// Plain values the platform facilities share: logical and physical geometry,
// monitors, images and the allow/prevent answer of close and exit requests.

#include <cstdint>
#include <string>
#include <vector>

namespace hub::platform {

// Logical pixels are device-independent; physical = logical * scale factor.
struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};
struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};
struct PhysicalRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

struct MonitorInfo {
    std::string name;
    PhysicalRect bounds;     // the whole monitor
    PhysicalRect work_area;  // without panels and docks
    double scale_factor = 1.0;
    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

// RGBA pixels, four bytes per pixel, rows from the top.
struct RgbaImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

enum class CloseDecision { allow, prevent };

} // namespace hub::platform
