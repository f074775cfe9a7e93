#pragma once
// Plain-text clipboard for the pages' data grid and editors, and the system
// colour chooser behind the colour picker's Pick… button. The clipboard goes through the desktop (GTK), never through
// a program started for it; a web page cannot read it by itself.

#include "hub/shell/command_dispatch.h"

#include <string>
#include <string_view>

namespace hub::charts {

// The clipboard's text as the page gets it: line breaks at the end removed
// (as many as there are, in any order), those inside kept.
[[nodiscard]] std::string without_trailing_line_breaks(std::string_view text);

namespace commands {
void clipboard_read_text(CommandCall& call, CommandAnswer answer);
common::Result<nlohmann::json> clipboard_write_text(CommandCall& call);
void pick_native_color(CommandCall& call, CommandAnswer answer);
} // namespace commands

} // namespace hub::charts
