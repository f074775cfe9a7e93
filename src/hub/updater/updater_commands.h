#pragma once
// The pages' updater operations ("plugin:updater|check", "|download",
// "|install", "|download_and_install") and the menu's manual check.
//
//   check                 -> null (up to date) or {"body", "currentVersion", "date", "rid", "version"}
//   download {rid}        -> null once the package is downloaded and its signature checked
//   install {rid}         -> null once the downloaded package is in place
//   download_and_install {rid}
//
// While downloading, the calling window receives "quillframe:updater-progress"
// events: {"event": "Started" | "Progress" | "Finished", "rid", "downloaded",
// "contentLength" (null when the server announced none)}.

#include "hub/shell/hub_context.h"
#include "hub/platform/windows.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

namespace hub::net {
class WebClient;
}

namespace hub::updater {

class Updater;

[[nodiscard]] bool is_updater_command(std::string_view command_name);

// Starts the operation and answers the page once: the check and the
// download on the web client, the package's check and the install as
// background tasks.
void run_updater_command(HubContext& hub, platform::PageCommand command, platform::CommandResponder responder);

// The Hub's updater: the build's "updater" settings, this program's version,
// folder and machine, the Hub's service address, its web client, and
// run_work for a downloaded package's check; a certificate authority from
// QUILLFRAME_TEST_CA_FILE only when the test hooks are on.
[[nodiscard]] std::unique_ptr<Updater> make_hub_updater(const nlohmann::json& settings, net::WebClient& web,
    std::function<void(std::function<void()>)> run_work);

// The menu's "Check for Updates": brings a chart window forward (opening one
// when none is open) and hands its page the check channel.
void check_for_updates_from_menu(HubContext& hub);

} // namespace hub::updater
