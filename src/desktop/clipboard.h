#pragma once
// Plain-text clipboard access on the UI thread.

#include "common/result.h"

#include <functional>
#include <string>

namespace desktop {

void read_clipboard_text(std::function<void(common::Result<std::string>)> done);
void write_clipboard_text(const std::string& text);
// Hands the clipboard's text to the clipboard manager, so it outlives us.
void store_clipboard();

} // namespace desktop
