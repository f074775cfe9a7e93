/*
 * Reads and writes plain text on GTK's CLIPBOARD selection. A read passes the caller's callback
 * through a heap ReadState that the receive handler adopts, so GTK answers later from the loop. A
 * write marks all forms storable so that store_clipboard can hand the text on.
 */
#include "desktop/clipboard.h"

#include <gtk/gtk.h>

#include <memory>

namespace desktop {

namespace {

struct ReadState {
    std::function<void(common::Result<std::string>)> done;
};

void on_text_received(GtkClipboard*, const gchar* text, gpointer data)
{
    // Adopts the ReadState allocated by read_clipboard_text and frees it on return, whether or not
    // done is set.
    std::unique_ptr<ReadState> state(static_cast<ReadState*>(data));
    // No text on the clipboard reads as an empty text, as an empty clipboard does elsewhere.
    if (state->done)
        state->done(std::string(text ? text : ""));
}

} // namespace

void read_clipboard_text(std::function<void(common::Result<std::string>)> done)
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_request_text(clipboard, on_text_received, new ReadState{std::move(done)});
}

void write_clipboard_text(const std::string& text)
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

void store_clipboard()
{
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
}

} // namespace desktop
