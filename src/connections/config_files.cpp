#include "connections/config_files.h"

#include "common/atomic_file.h"
#include "common/unicode_trim.h"
#include "common/utf8.h"
#include "connections/json5_reader.h"
#include "connections/texts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace connections {

namespace {

// A new configuration file is an ordinary user file; an existing one keeps
// whatever mode its owner gave it (a file holding API keys may well be 0600).
constexpr mode_t new_file_mode = 0644;

std::optional<struct stat> file_metadata(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

common::Error read_failure(const std::filesystem::path& path, std::string_view why)
{
    return common::Error(std::string(text::could_not_read) + path.string() + ": " + std::string(why));
}

// The whole file as UTF-8 text, or nothing when there is no such file.
common::Result<std::optional<std::string>> read_config_text(const std::filesystem::path& path)
{
    auto metadata = file_metadata(path);
    if (!metadata)
        return std::optional<std::string>();
    if (S_ISDIR(metadata->st_mode))
        return read_failure(path, std::strerror(EISDIR));
    // A named pipe or device would block the caller, which may be the UI thread.
    if (!S_ISREG(metadata->st_mode))
        return read_failure(path, "not a regular file");
    auto content = common::read_file_contents(path);
    if (!content)
        return read_failure(path, content.error().message);
    if (!common::is_valid_utf8(*content))
        return read_failure(path, text::not_utf8);
    return std::optional<std::string>(std::move(*content));
}

common::Result<void> create_parent_folders(const std::filesystem::path& path)
{
    auto folder = path.parent_path();
    if (folder.empty())
        return {};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return common::Error(std::string(text::could_not_create) + folder.string() + ": " + error.message());
    return {};
}

common::Error write_failure(const std::filesystem::path& path, std::string_view why)
{
    return common::Error(std::string(text::could_not_write) + path.string() + ": " + std::string(why));
}

// Replaces the file's content through a temporary file in the same folder,
// so a crash leaves the old file or the new one. A link (a dotfile kept in a
// repository, say) is written through, not replaced by a plain file.
common::Result<void> replace_file(const std::filesystem::path& path, std::string_view content,
    std::optional<mode_t> forced_mode = std::nullopt)
{
    std::filesystem::path target = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code error;
        auto resolved = std::filesystem::weakly_canonical(path, error);
        if (error)
            return write_failure(path, error.message());
        target = resolved;
    }
    auto metadata = file_metadata(target);
    mode_t mode = forced_mode ? *forced_mode : metadata ? (metadata->st_mode & 07777) : new_file_mode;
    auto rule = forced_mode || metadata ? common::ModeRule::exact : common::ModeRule::umask_applies;
    auto placed = common::place_file_atomically(target, content, common::NameTaken::replace, mode, rule);
    if (!placed)
        return write_failure(path, placed.error().message);
    return {};
}

bool is_blank(std::string_view content) { return common::trim_unicode_whitespace(content).empty(); }

} // namespace

common::Result<nlohmann::json> read_json_config(const std::filesystem::path& path)
{
    auto content = read_config_text(path);
    if (!content)
        return content.error();
    if (!*content || is_blank(**content))
        return nlohmann::json::object();
    auto value = parse_json5(**content);
    if (!value)
        return common::Error(std::string(text::existing) + path.string() + std::string(text::not_valid_json)
            + value.error().message);
    if (!value->is_object())
        return common::Error(path.string() + std::string(text::root_must_be_object));
    return std::move(*value);
}

common::Result<TomlDocument> read_toml_config(const std::filesystem::path& path)
{
    auto content = read_config_text(path);
    if (!content)
        return content.error();
    if (!*content || is_blank(**content))
        return TomlDocument();
    auto document = TomlDocument::parse(std::move(**content));
    if (!document)
        return common::Error(std::string(text::existing) + path.string() + std::string(text::not_valid_toml)
            + document.error().message);
    return document;
}

std::string render_json_config(const nlohmann::json& value)
{
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

common::Result<void> write_json_config(const std::filesystem::path& path, const nlohmann::json& value)
{
    if (auto created = create_parent_folders(path); !created)
        return created;
    std::string rendered = render_json_config(value);
    auto existing = read_config_text(path);
    if (existing && *existing) {
        if (**existing == rendered)
            return {};
        // The rewrite drops comments and JSON5 syntax: the hand-written text
        // is kept beside the file so nothing the user wrote is lost.
        if (!is_blank(**existing) && !nlohmann::json::accept(**existing)) {
            auto backup = path;
            backup += ".bak";
            // As private as the file it copies (which may hold API keys).
            auto metadata = file_metadata(path);
            std::optional<mode_t> mode;
            if (metadata)
                mode = metadata->st_mode & 0777;
            if (auto saved = replace_file(backup, **existing, mode); !saved)
                return saved;
        }
    }
    return replace_file(path, rendered);
}

common::Result<void> write_config_file(const std::filesystem::path& path, const TomlDocument& document)
{
    if (auto created = create_parent_folders(path); !created)
        return created;
    std::string rendered = document.text();
    if (rendered.empty() || rendered.back() != '\n')
        rendered += '\n';
    auto existing = read_config_text(path);
    if (existing && *existing && **existing == rendered)
        return {};
    return replace_file(path, rendered);
}

} // namespace connections
