#include "connections/config_files.h"

#include "common/atomic_file.h"
#include "common/path_text.h"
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

// A path with a control character names a different file than it shows
// (the file system stops at a NUL): refused before the file system sees it.
std::optional<std::string> path_fault(const std::filesystem::path& path)
{
    if (auto found = common::first_control_character(path.native()))
        return "the path " + common::control_character_fault(*found);
    return std::nullopt;
}

std::optional<struct stat> file_metadata(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

common::Error write_failure(const std::filesystem::path& path, std::string_view why)
{
    return common::Error(std::string(text::could_not_write) + path.string() + ": " + std::string(why));
}

common::Error read_failure(const std::filesystem::path& path, std::string_view why)
{
    return common::Error(std::string(text::could_not_read) + path.string() + ": " + std::string(why));
}

// The whole file as UTF-8 text, or nothing when there is no such file.
common::Result<std::optional<std::string>> read_config_text(const std::filesystem::path& path)
{
    if (auto fault = path_fault(path))
        return read_failure(path, *fault);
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
    if (auto fault = path_fault(path))
        return write_failure(path, *fault);
    auto folder = path.parent_path();
    if (folder.empty())
        return {};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return common::Error(std::string(text::could_not_create) + folder.string() + ": " + error.message());
    return {};
}

// Replaces the file's content through a temporary file in the same folder,
// so a crash leaves the old file or the new one. A link (a dotfile kept in a
// repository, say) is written through to the file it names, also when that
// file does not exist yet; the file keeps its mode, and a file of another
// user is refused rather than handed to us.
common::Result<void> replace_file(const std::filesystem::path& path, std::string_view content)
{
    auto placed = common::replace_file_contents(path, content, new_file_mode, common::ModeRule::umask_applies,
        common::ForeignOwner::refuse);
    if (!placed)
        return write_failure(path, placed.error().message);
    return {};
}

// A file of another user is left alone: rewritten by us it would become ours
// (or, as root, keep an owner who never asked for the change).
common::Result<void> check_owned_by_us(const std::filesystem::path& path)
{
    auto target = common::resolve_write_target(path);
    if (!target)
        return write_failure(path, target.error().message);
    if (auto metadata = file_metadata(*target); metadata && metadata->st_uid != ::geteuid())
        return write_failure(path, common::owned_by_another_user_text);
    return {};
}

// The user's own earlier backups are never overwritten: the first free name
// of "<name>.bak", "<name>.bak.1", "<name>.bak.2"...
common::Result<void> keep_backup(const std::filesystem::path& path, std::string_view content)
{
    // As private as the file it copies (which may hold API keys).
    mode_t mode = 0600;
    if (auto metadata = file_metadata(path))
        mode = metadata->st_mode & 0777;
    for (int number = 0; number < 1000; ++number) {
        auto backup = path;
        backup += number == 0 ? std::string(".bak") : ".bak." + std::to_string(number);
        auto created = common::create_file_exclusively(backup, content, mode);
        if (!created) {
            // Its text names the path already: keep only the system's cause.
            std::string prefix = "failed to create " + backup.string() + ": ";
            std::string_view why = created.error().message;
            if (why.starts_with(prefix))
                why.remove_prefix(prefix.size());
            return write_failure(backup, why);
        }
        if (*created == common::CreateOutcome::created)
            return {};
    }
    auto backup = path;
    backup += ".bak";
    return write_failure(backup, std::strerror(EEXIST));
}

// Whether writing the parsed document back changes bytes nobody asked to
// change: comments and JSON5 syntax, another layout or key order, a number
// beyond a double's precision, a member given twice. Then the old text is
// worth a backup, also when it is strict JSON.
bool rewrite_changes_other_text(std::string_view existing)
{
    auto parsed = parse_json5(existing);
    if (!parsed)
        return true;
    return render_json_config(*parsed) != existing;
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
    if (!existing)
        return existing.error();
    if (*existing) {
        if (**existing == rendered)
            return {};
        if (auto owned = check_owned_by_us(path); !owned)
            return owned;
        // The rewrite is plain, sorted JSON: whatever else it changes is kept
        // beside the file first, so nothing the user wrote is lost.
        if (!is_blank(**existing) && rewrite_changes_other_text(**existing)) {
            if (auto saved = keep_backup(path, **existing); !saved)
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
