#pragma once
// The chart document inside a chart file: a PNG whose private `prIv` chunk
// carries the document. The page writes the whole file; this side only walks
// the chunks and decodes the payload (legacy JSON text, or the version byte
// 0x01 and a zlib stream of JSON text).

#include "common/json_limits.h"
#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>

namespace hub::charts {

// What a chart document may cost before it is built. A small chunk can
// inflate to a huge text, and a text of a few megabytes can stand for
// millions of values; chart files of real charts stay far below each limit.
// The native side never interprets the document, so these are generic: the
// page adds the chart's own limits where it loads a document.
inline constexpr common::JsonLimits chart_data_limits {
    .max_bytes = 64u << 20,
    .max_values = 1'000'000,
    // The document travels to pages through recursive serialisers.
    .max_depth = 1000,
    .max_text_bytes = 1u << 20,
};
// Chart files are a few megabytes; a bigger file is refused before it is read.
inline constexpr std::uint64_t max_chart_file_size = 256u << 20;

// The chart data of a PNG in memory: its JSON value, nothing when the PNG has
// no chart chunk, or the error text ("chart data is too large: more than
// 1000000 values" past a limit, measured before anything is built).
[[nodiscard]] common::Result<std::optional<nlohmann::json>> decode_chart_data_from_png(
    std::span<const std::uint8_t> png, const common::JsonLimits& limits = chart_data_limits);

// The same for a file, read whole.
[[nodiscard]] common::Result<std::optional<nlohmann::json>> read_chart_data_from_png_file(
    const std::filesystem::path& file);

} // namespace hub::charts
