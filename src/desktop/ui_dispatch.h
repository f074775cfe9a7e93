#pragma once
// Running work on the GTK main loop from any thread.

#include <functional>

namespace desktop {

// Queues `task` on the default main context (never runs it inline, even on
// the UI thread). The heap std::function is freed by the destroy-notify
// whether or not the task ever runs.
void post_to_main_context(std::function<void()> task, int priority = 0 /* G_PRIORITY_DEFAULT */);

// Runs `task` once after `milliseconds` on the main loop; returns the source id.
unsigned post_to_main_context_after(unsigned milliseconds, std::function<void()> task);

} // namespace desktop
