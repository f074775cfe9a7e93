#pragma once
// The page's side of the raster budget: a chart page asks for its turn with
// the pixels it is about to draw (request_raster_turn, answered with the
// turn's id once the pixels are counted for it) and hands them back when the
// raster has ended (end_raster_turn). A raster drawn for a Hub request names
// the request: once the request has ended, the turn is refused, and so is
// writing its file, since nobody waits for either.

#include "common/atomic_file.h"
#include "hub/shell/command_dispatch.h"

namespace hub::charts {

namespace commands {
void request_raster_turn(CommandCall& call, CommandAnswer answer);
common::Result<nlohmann::json> end_raster_turn(CommandCall& call);
} // namespace commands

// Refused (with the exact text) when the page's "requestId" names a request
// that has ended: its caller has its answer, or has gone. A write without a
// request id (the window's own) passes.
[[nodiscard]] common::Result<void> check_request_open(CommandCall& call);

// The same check, asked again later: just before a file written for the
// page's "requestId" takes its path (always wanted without a request id).
[[nodiscard]] common::StillWanted request_still_open(CommandCall& call);

} // namespace hub::charts
