#pragma once
// Hands an address to the user's default web browser: xdg-open, else
// `gio open`, each started with an argument vector (never through a shell)
// and never waited for.

#include "common/result.h"

#include <functional>
#include <string>
#include <string_view>

namespace hub::auth {

// Fails only when neither launcher could be started, with the system's one
// failure text for this. Accepts any text; callers check the scheme.
[[nodiscard]] common::Result<void> open_in_browser(std::string_view address);

// The body of the thread a sign-in starts to open its address: a failure
// becomes one line on standard error (or `log`), and the sign-in waits on.
void open_browser_thread(const std::string& address, const std::function<void(std::string_view)>& log = {});

// The page command's body: only addresses beginning with "https://" or
// "http://" (exactly, case-sensitive) are opened.
[[nodiscard]] common::Result<void> open_external_url(std::string_view address);

} // namespace hub::auth
