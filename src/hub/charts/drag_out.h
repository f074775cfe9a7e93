#pragma once
// Dragging a chart out of its window as a PNG file. The page renders the
// image once per chart revision; prepare_drag_export_files stores it, with
// the small picture shown while dragging, in the window's one private folder
// (mkdtemp, 0700) and answers both paths; the page then offers the file's
// address to the drag. The files stay after a drag ends, since the drop
// target may read them later; the folder goes when its window closes, and
// whatever is left when the Hub exits.

#include "common/result.h"
#include "hub/shell/command_dispatch.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hub::charts {

// The folders this process made for drags: one per window that asked.
class DragOutFolders {
public:
    DragOutFolders() = default;
    DragOutFolders(const DragOutFolders&) = delete;
    DragOutFolders& operator=(const DragOutFolders&) = delete;
    ~DragOutFolders() { remove_all(); }

    // The window's folder, made under `temp_root` the first time.
    [[nodiscard]] common::Result<std::filesystem::path> folder_for(const std::string& window_label,
        const std::filesystem::path& temp_root);
    // The window closed: its files are no longer offered.
    void remove_for_window(const std::string& window_label);
    void remove_all();

private:
    std::mutex m_mutex;
    std::map<std::string, std::filesystem::path> m_folders;
};

// The process's one registry (the Hub's exit and the desktop's drag-end
// report reach it from wherever they run).
[[nodiscard]] DragOutFolders& drag_out_folders();

struct DragOutFiles {
    std::filesystem::path file_path;
    std::filesystem::path icon_path;
};

// The name the dragged file gets: the final component of the trimmed name
// when it ends in ".png" (any case), else "chart.png".
[[nodiscard]] std::string drag_out_file_name(const std::optional<std::string>& requested);

// Writes the chart PNG and the drag image (the chart itself when no usable
// icon is given) into the window's folder under `temp_root`, replacing what
// an earlier revision left there.
[[nodiscard]] common::Result<DragOutFiles> prepare_drag_out_files(std::string_view png_base64,
    const std::optional<std::string>& file_name, const std::optional<std::string>& icon_png_base64,
    const std::filesystem::path& temp_root, DragOutFolders& folders, const std::string& window_label);

namespace commands {
common::Result<nlohmann::json> prepare_drag_export_files(CommandCall& call);
} // namespace commands

} // namespace hub::charts
