#include "hub/charts/drag_out.h"

#include "common/ascii.h"
#include "common/atomic_file.h"
#include "common/unicode_trim.h"
#include "common/utf8.h"
#include "hub/charts/chart_files.h"
#include "hub/charts/chart_texts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace hub::charts {

namespace {

constexpr std::string_view png_data_url_prefix = "data:image/png;base64,";
constexpr std::string_view default_drag_name = "chart.png";
constexpr std::string_view drag_image_name = "drag-preview.png";

// The page sends a PNG data URL. Its header is taken off here; the shared
// decoder also drops any text up to a "base64," marker, so the header of a
// data URL of another type goes the same way and its bytes are written as
// they are; text without a marker is decoded whole and fails as base64.
common::Result<std::vector<std::uint8_t>> decode_drag_png(std::string_view text)
{
    text = common::trim_unicode_whitespace(text);
    if (text.starts_with(png_data_url_prefix))
        text.remove_prefix(png_data_url_prefix.size());
    return decode_png_base64(text);
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

common::Result<std::filesystem::path> DragOutFolders::folder_for(const std::string& window_label,
    const std::filesystem::path& temp_root)
{
    // Made under the lock: two prepares from one window never make two
    // folders. mkdtemp is one quick call.
    std::scoped_lock lock(m_mutex);
    if (auto known = m_folders.find(window_label); known != m_folders.end())
        return known->second;
    // mkdtemp makes the folder 0700 under a name nobody can guess or take first.
    std::string pattern = (temp_root / "quillframe-drag-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return common::Error(std::string(text::drag_temp_dir_failed) + std::strerror(errno));
    std::filesystem::path folder(pattern);
    m_folders.emplace(window_label, folder);
    return folder;
}

void DragOutFolders::remove_for_window(const std::string& window_label)
{
    std::optional<std::filesystem::path> gone;
    {
        std::scoped_lock lock(m_mutex);
        if (auto entry = m_folders.find(window_label); entry != m_folders.end()) {
            gone = std::move(entry->second);
            m_folders.erase(entry);
        }
    }
    // The files go outside the lock: removing is disk work.
    if (gone) {
        std::error_code ignored;
        std::filesystem::remove_all(*gone, ignored);
    }
}

void DragOutFolders::remove_all()
{
    std::map<std::string, std::filesystem::path> gone;
    {
        std::scoped_lock lock(m_mutex);
        gone.swap(m_folders);
    }
    for (const auto& [label, folder] : gone) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

DragOutFolders& drag_out_folders()
{
    static DragOutFolders folders;
    return folders;
}

std::string drag_out_file_name(const std::optional<std::string>& requested)
{
    if (!requested)
        return std::string(default_drag_name);
    std::string_view name = common::trim_unicode_whitespace(*requested);
    // Both separators count: a name from another system never reaches a
    // folder outside ours.
    if (auto separator = name.find_last_of("/\\"); separator != std::string_view::npos)
        name.remove_prefix(separator + 1);
    if (name.empty() || name == "." || name == ".." || !common::is_valid_utf8(name) || name.size() <= 4
        || common::ascii_lowercase(std::string(name.substr(name.size() - 4))) != ".png")
        return std::string(default_drag_name);
    return std::string(name);
}

common::Result<DragOutFiles> prepare_drag_out_files(std::string_view png_base64,
    const std::optional<std::string>& file_name, const std::optional<std::string>& icon_png_base64,
    const std::filesystem::path& temp_root, DragOutFolders& folders, const std::string& window_label)
{
    auto png = decode_drag_png(png_base64);
    if (!png)
        return png.error();
    if (png->empty())
        return common::Error(std::string(text::drag_png_empty));

    auto folder = folders.folder_for(window_label, temp_root);
    if (!folder)
        return folder.error();

    DragOutFiles files {*folder / drag_out_file_name(file_name), *folder / drag_image_name};
    if (auto written = common::write_file_atomically(files.file_path, as_text(*png), 0600); !written)
        return common::Error(std::string(text::drag_png_write_failed) + written.error().message);

    std::vector<std::uint8_t> icon;
    if (icon_png_base64) {
        auto decoded = decode_drag_png(*icon_png_base64);
        if (!decoded)
            return decoded.error();
        icon = std::move(*decoded);
    }
    const auto& drag_image = icon.empty() ? *png : icon;
    if (auto written = common::write_file_atomically(files.icon_path, as_text(drag_image), 0600); !written)
        return common::Error(std::string(text::drag_icon_write_failed) + written.error().message);
    return files;
}

namespace commands {

common::Result<nlohmann::json> prepare_drag_export_files(CommandCall& call)
{
    std::error_code error;
    auto temp_root = std::filesystem::temp_directory_path(error);
    if (error)
        temp_root = "/tmp";
    auto files = prepare_drag_out_files(call.args.text("pngBase64"), call.args.optional_text("fileName"),
        call.args.optional_text("iconPngBase64"), temp_root, drag_out_folders(), call.command.window_label);
    if (!files)
        return files.error();
    nlohmann::json answer = {{"filePath", common::replace_invalid_utf8(files->file_path.string())},
        {"iconPath", common::replace_invalid_utf8(files->icon_path.string())}};
    return answer;
}

} // namespace commands

} // namespace hub::charts
