/*
 * Runs callbacks on the GLib default main context from any thread. Each task is stored on the heap
 * as an idle or timeout source that runs once, and its destroy-notify frees it.
 */
#include "desktop/ui_dispatch.h"

#include <glib.h>

namespace desktop {

namespace {

gboolean run_task_once(gpointer data)
{
    auto* task = static_cast<std::function<void()>*>(data);
    // An empty std::function is skipped instead of throwing.
    if (*task)
        (*task)();
    // Removing the source after one run triggers `free_task`.
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void post_to_main_context(std::function<void()> task, int priority)
{
    g_idle_add_full(priority, run_task_once, new std::function<void()>(std::move(task)), free_task);
}

// The returned id can be passed to `g_source_remove`, which still frees the task.
unsigned post_to_main_context_after(unsigned milliseconds, std::function<void()> task)
{
    return g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, run_task_once, new std::function<void()>(std::move(task)),
                       free_task);
}

} // namespace desktop
