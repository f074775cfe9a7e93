#pragma once
// Native dialogs: messages, file choosers and the colour chooser. They never
// block the UI thread; their callbacks run on it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hub::platform {

enum class MessageButtons { ok, yes_no_cancel };
enum class MessageLevel { info, warning, error };
enum class DialogAnswer { ok, yes, no, cancel };  // closing the dialog answers cancel

struct MessageDialogOptions {
    std::string title;
    std::string text;
    MessageLevel level = MessageLevel::info;
    MessageButtons buttons = MessageButtons::ok;
    std::optional<std::string> parent_label;
};

struct FileFilter {
    std::string name;                     // e.g. "Quillframe PNG"
    std::vector<std::string> extensions;  // without dot, e.g. {"png"}
};
struct FileDialogOptions {
    std::string title;  // empty: the platform's default
    std::optional<FileFilter> filter;
    std::optional<std::filesystem::path> start_folder;
    std::optional<std::string> suggested_name;  // save dialogs
    std::optional<std::string> parent_label;
};
// No value: the user cancelled.
using FileDialogCallback = std::function<void(std::optional<std::filesystem::path>)>;

class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual void show_message_dialog(MessageDialogOptions options, std::function<void(DialogAnswer)> done) = 0;
    virtual void show_open_file_dialog(FileDialogOptions options, FileDialogCallback done) = 0;
    virtual void show_save_file_dialog(FileDialogOptions options, FileDialogCallback done) = 0;
    // The system's colour chooser, starting at `initial` ("#RRGGBB") when it
    // is a colour. `done` gets "#RRGGBB" (upper case), or nothing when the
    // user cancelled.
    virtual void show_color_dialog(std::optional<std::string> initial, std::optional<std::string> parent_label,
                                   std::function<void(std::optional<std::string>)> done) = 0;
};

} // namespace hub::platform
