// The page commands of the browser sign-in and of opening outside links.

#include "hub/commands/sign_in_commands.h"

#include "hub/auth/browser_opener.h"
#include "hub/auth/auth_text.h"
#include "hub/auth/hub_login.h"
#include "hub/auth/session_state.h"
#include "hub/charts/chart_windows.h"
#include "hub/shell/command_dispatch.h"

namespace hub {

void raise_app_windows(HubContext& hub)
{
    hub.desktop.ui.post_ui([&hub] {
        auto labels = non_popover_labels(hub.desktop.windows);
        if (labels.empty())
            return;
        for (const auto& label : labels)
            (void)hub.desktop.windows.show_window(label);
        // Presenting the window also takes it out of the minimised state. A
        // window manager may refuse the focus to a window the user did not
        // click; the attention request still draws the user back to it.
        (void)hub.desktop.windows.focus_window(labels.front());
        (void)hub.desktop.windows.request_user_attention(labels.front());
    });
}

std::unique_ptr<auth::HubLogin> make_hub_login(HubContext& hub, auth::SessionState& session,
    Executors& executors, auth::HubLoginOptions options)
{
    options.emit_auth_url = [&hub](const std::string& address) {
        (void)hub.desktop.windows.emit_all(std::string(auth::text::auth_url_event), nlohmann::json(address));
    };
    options.raise_windows = [&hub] { raise_app_windows(hub); };
    options.store_session = [&session](auth::Session signed_in) { return session.set_session(std::move(signed_in)); };
    return std::make_unique<auth::HubLogin>(std::move(options), executors);
}

namespace commands {

namespace {

// {"token","name","email"}, absent fields as null.
nlohmann::json sign_in_reply(const auth::Session& session)
{
    nlohmann::json reply = nlohmann::json::object();
    reply["token"] = session.token;
    reply["name"] = session.name ? nlohmann::json(*session.name) : nlohmann::json(nullptr);
    reply["email"] = session.email ? nlohmann::json(*session.email) : nlohmann::json(nullptr);
    return reply;
}

} // namespace

void hub_login(CommandCall& call, CommandAnswer answer)
{
    if (!call.hub.login) {
        answer(common::Error(not_available_text(call.command.name)));
        return;
    }
    call.hub.login->run_hub_login(call.args.text("baseUrl"), call.args.optional_text("method"),
        [answer = std::move(answer)](common::Result<auth::Session> session) {
            if (!session)
                answer(session.error());
            else
                answer(sign_in_reply(*session));
        });
}

common::Result<nlohmann::json> hub_cancel_login(CommandCall& call)
{
    if (call.hub.login)
        call.hub.login->cancel_pending_login();
    return nlohmann::json(nullptr);
}

common::Result<nlohmann::json> hub_reopen_login(CommandCall& call)
{
    if (!call.hub.login)
        return common::Error(not_available_text(call.command.name));
    if (auto opened = call.hub.login->reopen_hub_login(); !opened)
        return opened.error();
    return nlohmann::json(nullptr);
}

common::Result<nlohmann::json> hub_open_external_url(CommandCall& call)
{
    if (auto opened = auth::open_external_url(call.args.text("url")); !opened)
        return opened.error();
    return nlohmann::json(nullptr);
}

} // namespace commands

} // namespace hub
