#pragma once
// Closing chart windows and quitting without losing unsaved charts. The page
// knows whether its chart has unsaved changes and tells us through
// patch_window_state; saving is the page's job, asked for with the event
// "quillframe:request-save-before-close" and answered through
// report_close_save_result. The flows here never block a thread: dialogs
// answer through callbacks and the page's answer is awaited with a timer.

#include "hub/shell/hub_context.h"

#include <optional>
#include <string>
#include <vector>

namespace hub {

// A close request for a window that is not a popover: lets it through (the
// label was in the force-close set, or the application is quitting),
// destroys a clean window at once, or keeps a dirty one and asks. A window
// whose dirty state is unknown (no entry, or the map unavailable) counts as
// dirty: asking once too often loses nothing.
[[nodiscard]] platform::CloseDecision close_chart_window_requested(HubContext& hub, const std::string& label);

// "Save changes before closing?" for one window: Yes asks the page to save
// and closes the window once it saved; No discards; Cancel keeps it.
void confirm_close_dirty_window(HubContext& hub, const std::string& label);

// The tray's Quit: asks once for every dirty chart window, then has each
// save in turn (ascending label order) and exits after the last. A save that
// fails, a page that does not answer in time or a window destroyed meanwhile
// stops the quit; the Hub keeps running.
void spawn_quit_flow(HubContext& hub);

// Lets every chart window's close through, sets the quitting flag and asks
// the desktop to end with 0.
void force_close_all_and_exit(HubContext& hub);

[[nodiscard]] std::optional<std::string> first_non_popover_window(platform::Desktop& desktop);
// Popovers included; a failed query counts as not visible.
[[nodiscard]] bool any_window_visible(platform::Desktop& desktop);

} // namespace hub
