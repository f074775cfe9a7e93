#pragma once
// The chart document inside a chart file: a PNG whose private `prIv` chunk
// carries the document. The page writes the whole file; this side only walks
// the chunks and decodes the payload (legacy JSON text, or the version byte
// 0x01 and a zlib stream of JSON text).

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>

namespace hub::charts {

// A small chunk can inflate to gigabytes; past this the payload is refused.
inline constexpr std::size_t max_inflated_chart_data = 64u << 20;
// Chart files are a few megabytes; a bigger file is refused before it is read.
inline constexpr std::uint64_t max_chart_file_size = 256u << 20;
// The document travels to pages through recursive serialisers; deeper
// documents are refused instead of exhausting the stack later.
inline constexpr std::size_t max_chart_data_depth = 1000;

// The chart data of a PNG in memory: its JSON value, nothing when the PNG has
// no chart chunk, or the error text.
[[nodiscard]] common::Result<std::optional<nlohmann::json>> decode_chart_data_from_png(
    std::span<const std::uint8_t> png, std::size_t inflate_limit = max_inflated_chart_data);

// The same for a file, read whole.
[[nodiscard]] common::Result<std::optional<nlohmann::json>> read_chart_data_from_png_file(
    const std::filesystem::path& file);

} // namespace hub::charts
