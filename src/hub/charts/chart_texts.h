#pragma once
// The exact texts of chart files and the file commands, in one place.

#include <string_view>

namespace hub::charts::text {

// Reading the chart data of a PNG.
inline constexpr std::string_view invalid_png_signature = "invalid png signature";
inline constexpr std::string_view chunk_length_exceeds_file = "png chunk length exceeds file size";
inline constexpr std::string_view empty_payload = "empty chart data payload";
inline constexpr std::string_view legacy_json_failed = "failed to parse legacy chart data json: ";
inline constexpr std::string_view inflate_failed = "failed to inflate chart data: ";
inline constexpr std::string_view json_failed = "failed to parse chart data json: ";
inline constexpr std::string_view unknown_version = "unknown chart data codec version: 0x";
inline constexpr std::string_view read_png_failed = "failed to read png file: ";
// Followed by the limit passed: "more than 1000000 values".
inline constexpr std::string_view chart_data_too_large = "chart data is too large: ";
// Causes of our own inside the texts above.
inline constexpr std::string_view stream_truncated = "unexpected end of zlib stream";
inline constexpr std::string_view not_a_regular_file = "not a regular file";
inline constexpr std::string_view file_too_large = "file is larger than 256 MiB";

// Storing files.
inline constexpr std::string_view invalid_base64 = "invalid png base64: ";
inline constexpr std::string_view missing_chart_chunk = "png is missing Quillframe data (prIv chunk)";
inline constexpr std::string_view write_png_failed = "failed to write png: ";
inline constexpr std::string_view write_svg_failed = "failed to write svg export: ";
inline constexpr std::string_view create_export_dir_failed = "failed to create export directory: ";
inline constexpr std::string_view lock_pending_mcp_requests = "failed to lock pending mcp requests";

// The raster budget's turns, and a file written for a Hub request.
inline constexpr std::string_view raster_turn_refused = "no turn to draw: the request has ended or the window is closing";
inline constexpr std::string_view request_ended = "not written: the request has ended (answered, timed out or its client gone)";

// Drag-out, clipboard and the colour panel.
inline constexpr std::string_view drag_png_empty = "png payload is empty";
inline constexpr std::string_view drag_temp_dir_failed = "failed to create temp dir: ";
inline constexpr std::string_view drag_png_write_failed = "failed to write drag png: ";
inline constexpr std::string_view drag_icon_write_failed = "failed to write drag icon: ";
inline constexpr std::string_view clipboard_not_utf8 = "clipboard text is not valid UTF-8: ";

// Dialogs.
inline constexpr std::string_view file_filter_name = "Quillframe PNG";
inline constexpr std::string_view untitled_file_name = "Untitled.png";

} // namespace hub::charts::text
