#pragma once
// What a new chart window starts from: {initialCd, initialFilePath,
// documentCreatedAt}, fetched once by its page; a page loaded again after its
// process ended also gets initialIsDirty, its chart's unsaved flag.

#include "hub/platform/types.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

namespace hub {

inline constexpr platform::LogicalSize default_chart_inner_size {1180, 703};
inline constexpr platform::LogicalSize chart_chrome_allowance {280, 28};
inline constexpr platform::LogicalSize minimum_chart_inner_size {320, 240};

// UTC as 2026-03-01T09:30:05.250+00:00: the fraction only when not zero, in
// 3, 6 or 9 digits, whichever shows it exactly.
[[nodiscard]] std::string rfc3339_utc(std::chrono::system_clock::time_point time);

// initialCd null, initialFilePath null, documentCreatedAt now.
[[nodiscard]] nlohmann::json new_chart_boot_payload();
[[nodiscard]] nlohmann::json chart_boot_payload(nlohmann::json chart_document,
    std::optional<std::string> file_path);

// The payload of a page loaded again: its last document, file and creation
// time, and whether the chart has unsaved changes. The file goes only with
// a document: a page given none starts an empty chart, which must never be
// saved over the file.
[[nodiscard]] nlohmann::json restarted_chart_boot_payload(nlohmann::json chart_document,
    std::optional<std::string> file_path, std::string document_created_at, bool dirty);

// The canvas of initialCd plus the window chrome; the default size when the
// document has no positive numeric canvas width and height.
[[nodiscard]] platform::LogicalSize inner_size_for_boot_payload(const nlohmann::json& payload);

} // namespace hub
