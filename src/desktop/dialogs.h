#pragma once
// Message and file dialogs that answer through a callback, so the UI thread
// keeps running while they are open.

#include "hub/platform/dialogs.h"

#include <gtk/gtk.h>

namespace desktop {

void show_message_dialog(GtkWindow* parent, const hub::platform::MessageDialogOptions& options,
                         std::function<void(hub::platform::DialogAnswer)> done);

void show_file_dialog(GtkWindow* parent, bool save, const hub::platform::FileDialogOptions& options,
                      hub::platform::FileDialogCallback done);

// GTK's colour chooser; `done` gets "#RRGGBB" or nothing when cancelled.
void show_color_dialog(GtkWindow* parent, const std::optional<std::string>& initial,
                       std::function<void(std::optional<std::string>)> done);

// "png" -> "*.[pP][nN][gG]": file names on Linux are case-sensitive, the filter should not be.
[[nodiscard]] std::string case_insensitive_pattern(const std::string& extension);

} // namespace desktop
