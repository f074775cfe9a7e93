#pragma once
// Storing what the page renders: chart PNGs (checked to carry chart data,
// stored byte for byte), SVG exports, and the default export names in
// ~/.quillframe/exports. Every file goes to a temporary file in the target
// folder first and is renamed into place; a folder that does not exist is an
// error, never created for a path the caller named.

#include "common/atomic_file.h"
#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hub::charts {

// Standard base64 with padding required; an optional data-URL header up to
// "base64," is dropped and white space around the text is trimmed first.
[[nodiscard]] common::Result<std::vector<std::uint8_t>> decode_png_base64(std::string_view text);

// The path with ".<extension>" appended unless its final component already
// ends in that extension (any letter case): q3 -> q3.png, a.jpg -> a.jpg.png.
[[nodiscard]] std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

// Checks the PNG for chart data and stores its bytes unchanged at target
// (".png" added when missing). Returns the path written. number_new_name
// keeps an existing file and numbers the new one instead. still_wanted is
// asked just before the file takes its path (see common/atomic_file.h); a
// write it refuses fails with request_ended and leaves the path as it was.
[[nodiscard]] common::Result<std::string> write_chart_png(std::string_view png_text, const std::filesystem::path& target,
    common::NameTaken when_taken = common::NameTaken::replace, const common::StillWanted& still_wanted = {});

// Stores the SVG text exactly as given (".svg" added when missing); the
// same still_wanted check as a PNG's.
[[nodiscard]] common::Result<std::string> write_svg_export(std::string_view svg, const std::filesystem::path& target,
    common::NameTaken when_taken = common::NameTaken::replace, const common::StillWanted& still_wanted = {});

// 20260311-142305-027 for 14:23:05.027 UTC on 11 March 2026.
[[nodiscard]] std::string export_time_stamp(std::chrono::system_clock::time_point time);

// ~/.quillframe/exports/chart-export-<UTC time stamp>.<extension>, creating
// the folder. Two exports in the same millisecond share the name; writers
// pass NameTaken::number_new_name so neither overwrites the other.
[[nodiscard]] common::Result<std::filesystem::path> export_file_path(std::string_view extension,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

} // namespace hub::charts
