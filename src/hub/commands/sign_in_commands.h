#pragma once
// The shell's side of the browser sign-in: the sign-in wired to this
// desktop (the "hub-auth-url" event, raising the windows, keeping the
// session) and the bodies of its page commands.

#include "hub/shell/hub_context.h"

#include <memory>

namespace hub::auth {
class HubLogin;
struct HubLoginOptions;
} // namespace hub::auth

namespace hub {

class Executors;

// `options` may already hold test stand-ins (exchanger, browser, deadline);
// the desktop hooks are filled in here. The session state and the executors
// must outlive it.
[[nodiscard]] std::unique_ptr<auth::HubLogin> make_hub_login(HubContext& hub, auth::SessionState& session,
    Executors& executors, auth::HubLoginOptions options);

// Shows every window but popovers and focuses the first; posts and returns.
void raise_app_windows(HubContext& hub);

} // namespace hub
