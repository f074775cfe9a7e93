/*
 * Builds GTK message, file and colour dialogs that answer once, through a callback. Each show
 * function allocates a small state that holds the callback, connects it to the dialog's signals
 * and presents the dialog without blocking. The matching handler maps the GTK response, calls the
 * callback and frees the state. Message dialogs also listen for destroy, so a dialog that dies
 * without a response still answers cancel, and the answered flag stops that second path from
 * calling twice.
 */
#include "desktop/dialogs.h"

#include "common/ascii.h"
#include "desktop/gobject_ptr.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace desktop {

using hub::platform::DialogAnswer;
using hub::platform::MessageButtons;
using hub::platform::MessageLevel;

namespace {

// Shared by the response and destroy handlers of one message dialog, and freed only by
// free_message_state when the destroy handler is dropped.
struct MessageDialogState {
    std::function<void(DialogAnswer)> done;
    bool answered = false;

    // Sets answered and empties done before calling, so a second arrival, such as the destroy that
    // follows a response, returns without calling again.
    void answer(DialogAnswer value)
    {
        if (answered)
            return;
        answered = true;
        auto callback = std::move(done);
        if (callback)
            callback(value);
    }
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data)
{
    auto* state = static_cast<MessageDialogState*>(data);
    DialogAnswer answer = DialogAnswer::cancel;
    switch (response) {
    case GTK_RESPONSE_OK: answer = DialogAnswer::ok; break;
    case GTK_RESPONSE_YES: answer = DialogAnswer::yes; break;
    case GTK_RESPONSE_NO: answer = DialogAnswer::no; break;
    // Any other response, such as the window manager's close (GTK_RESPONSE_DELETE_EVENT) or
    // Cancel, reads as cancel.
    default: answer = DialogAnswer::cancel; break;
    }
    state->answer(answer);
    // Destroying the dialog emits destroy, and its handler finds the state already answered.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog destroyed with its parent never responds; its waiter still gets
// an answer.
void on_message_destroy(GtkWidget*, gpointer data)
{
    static_cast<MessageDialogState*>(data)->answer(DialogAnswer::cancel);
}

// Runs when the destroy handler is disconnected as the dialog goes away, which is the last use of
// the state.
void free_message_state(gpointer data, GClosure*)
{
    delete static_cast<MessageDialogState*>(data);
}

// Holds the reference taken by gtk_file_chooser_native_new until on_file_response releases it.
struct FileDialogState {
    GtkFileChooserNative* chooser;
    hub::platform::FileDialogCallback done;
};

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<FileDialogState> state(static_cast<FileDialogState*>(data));
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        // Read before the chooser is unreferenced below; local-only mode makes this a file-system
        // path.
        GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (file)
            chosen = std::filesystem::path(file.get());
    }
    // The state is freed when this returns, so no later emission may reach it.
    g_signal_handlers_disconnect_by_data(dialog, data);
    // Drops the creation reference; the callback then runs with the copied path only.
    g_object_unref(state->chooser);
    if (state->done)
        state->done(std::move(chosen));
}

struct ColorDialogState {
    std::function<void(std::optional<std::string>)> done;
};

void on_color_response(GtkDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<ColorDialogState> state(static_cast<ColorDialogState*>(data));
    g_signal_handlers_disconnect_by_data(dialog, data);
    std::optional<std::string> picked;
    if (response == GTK_RESPONSE_OK) {
        GdkRGBA colour{};
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &colour);
        // Clamps to 0..1, scales to 255 and rounds: red 1.0, green 0.5 and blue 0.0 give 255, 128
        // and 0, written as #FF8000.
        auto channel = [](double value) {
            return static_cast<unsigned>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
        };
        // Room for '#', six hex digits and the terminating null.
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", channel(colour.red), channel(colour.green),
                      channel(colour.blue));
        picked = hex;
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (state->done)
        state->done(std::move(picked));
}

} // namespace

void show_color_dialog(GtkWindow* parent, const std::optional<std::string>& initial,
                       std::function<void(std::optional<std::string>)> done)
{
    GtkWidget* dialog = gtk_color_chooser_dialog_new("Pick a Colour", parent);
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
    GdkRGBA colour{};
    // An absent or unparsable initial colour leaves the chooser's default.
    if (initial && gdk_rgba_parse(&colour, initial->c_str()))
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &colour);
    // Modal only over a parent; with none, the dialog stands alone.
    gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
    // The response handler frees the state; a dialog destroyed without one
    // (its parent went first) answers nothing, like a cancel.
    g_signal_connect(dialog, "response", G_CALLBACK(on_color_response), new ColorDialogState{std::move(done)});
    gtk_window_present(GTK_WINDOW(dialog));
}

// Each byte with two differing case forms becomes a bracket of both, and each glob sign is
// bracketed so it matches itself; other bytes pass unchanged. For "a?b": a gives [aA], ? gives [?]
// and b gives [bB], making "*.[aA][?][bB]".
std::string case_insensitive_pattern(const std::string& extension)
{
    std::string pattern = "*.";
    for (unsigned char c : extension) {
        if (common::ascii_lower(static_cast<char>(c)) != common::ascii_upper(static_cast<char>(c))) {
            pattern += '[';
            pattern += common::ascii_lower(static_cast<char>(c));
            pattern += common::ascii_upper(static_cast<char>(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

void show_message_dialog(GtkWindow* parent, const hub::platform::MessageDialogOptions& options,
                         std::function<void(DialogAnswer)> done)
{
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (options.level == MessageLevel::warning)
        type = GTK_MESSAGE_WARNING;
    else if (options.level == MessageLevel::error)
        type = GTK_MESSAGE_ERROR;
    // Yes/No/Cancel starts with no stock buttons and adds its own below, with Yes as the default.
    GtkButtonsType buttons = options.buttons == MessageButtons::ok ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE;
    // Destroy-with-parent applies only when there is a parent; the title is the primary text and
    // is set again as the window title.
    GtkWidget* dialog = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_DESTROY_WITH_PARENT : GtkDialogFlags(0),
                                               type, buttons, "%s", options.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", options.text.c_str());
    if (options.buttons == MessageButtons::yes_no_cancel) {
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_No", GTK_RESPONSE_NO, "_Yes",
                               GTK_RESPONSE_YES, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    }
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
    // One state serves both handlers; the destroy connection owns it through free_message_state.
    auto* state = new MessageDialogState{std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), state);
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_message_destroy), state, free_message_state,
                          GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

void show_file_dialog(GtkWindow* parent, bool save, const hub::platform::FileDialogOptions& options,
                      hub::platform::FileDialogCallback done)
{
    // An empty title falls back to a default that names the mode.
    const char* title = options.title.empty() ? (save ? "Save File" : "Open File") : options.title.c_str();
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title, parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_local_only(file_chooser, TRUE);
    if (options.filter) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, options.filter->name.c_str());
        for (const auto& extension : options.filter->extensions)
            gtk_file_filter_add_pattern(filter, case_insensitive_pattern(extension).c_str());
        gtk_file_chooser_add_filter(file_chooser, filter);  // takes the floating reference
    }
    if (options.start_folder)
        gtk_file_chooser_set_current_folder(file_chooser, options.start_folder->c_str());
    if (save) {
        // GTK itself asks before an existing file is replaced.
        gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
        if (options.suggested_name)
            gtk_file_chooser_set_current_name(file_chooser, options.suggested_name->c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), parent != nullptr);
    // Freed by on_file_response, which also releases the chooser.
    auto* state = new FileDialogState{chooser, std::move(done)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_file_response), state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

} // namespace desktop
