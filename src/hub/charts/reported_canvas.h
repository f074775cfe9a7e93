#pragma once
// The canvas a window's page last reported (or the window was opened with,
// or an apply sent), for the export size check. The Hub's copy of the chart
// sits behind a lock the UI thread takes for every report and apply; a copy
// held as an apply's text can be tens of MB, so the lock is held only to
// take what the canvas is read from, never while that text is walked.

#include "common/result.h"
#include "hub/shell/app_state.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace hub {

// Reads the canvas member from what was taken from the Hub's copy.
[[nodiscard]] nlohmann::json read_canvas(const HeldChart& source);

// {"canvas": ...} for the window, or null when its copy has no canvas (or
// the window none). `read` reads it once the lock is let go (a test's may
// look at the lock meanwhile).
[[nodiscard]] common::Result<nlohmann::json> reported_canvas(AppState& state, const std::string& label,
    const std::function<nlohmann::json(const HeldChart&)>& read = read_canvas);

} // namespace hub
