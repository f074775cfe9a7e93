#include "connections/connection_status.h"

#include "common/paths.h"
#include "common/unicode_trim.h"
#include "connections/config_files.h"
#include "connections/texts.h"

namespace connections {

namespace {

bool path_exists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

bool is_folder(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// Where a client keeps its application data: the roaming folder that
// APPDATA names, or the XDG configuration folder, which is where the Linux
// builds of these clients keep theirs.
bool application_data_folder_exists(const std::filesystem::path& home,
    std::initializer_list<std::string_view> components)
{
    if (auto folder = appdata_dir(components); folder && is_folder(*folder))
        return true;
    auto folder = xdg_config_base(home);
    for (auto component : components)
        folder /= std::string(component);
    return is_folder(folder);
}

bool detected(McpProvider provider, const std::filesystem::path& home, const std::filesystem::path& config)
{
    switch (provider) {
    case McpProvider::claude_desktop:
        return path_exists(config) || is_folder(config.parent_path());
    case McpProvider::claude_code:
        return is_folder(home / ".claude") || path_exists(config);
    case McpProvider::codex:
        return is_folder(home / ".codex") || path_exists(config);
    case McpProvider::cursor:
        return is_folder(home / ".cursor") || path_exists(config);
    case McpProvider::opencode:
        return path_exists(config) || is_folder(config.parent_path()) || is_folder(home / ".opencode")
            || application_data_folder_exists(home, {"opencode"});
    case McpProvider::antigravity:
        return path_exists(config) || is_folder(config.parent_path()) || is_folder(home / ".gemini")
            || is_folder(home / ".antigravity") || application_data_folder_exists(home, {"Antigravity"})
            || application_data_folder_exists(home, {"Google", "Antigravity"});
    }
    return false;
}

const nlohmann::json* member(const nlohmann::json* object, const char* key)
{
    if (!object || !object->is_object())
        return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

std::optional<std::string> text_of(const nlohmann::json* value)
{
    if (value && value->is_string())
        return value->get<std::string>();
    return std::nullopt;
}

bool is_mcp_arguments(const nlohmann::json* value)
{
    return value && value->is_array() && value->size() == 1 && (*value)[0].is_string()
        && (*value)[0].get<std::string>() == adapter_argument;
}

// The first failing test of the program's entry, or nothing.
std::optional<std::string> json_entry_error(McpProvider provider, const nlohmann::json& document)
{
    const nlohmann::json* entry = member(member(&document, "mcpServers"), server_entry_name.data());
    if (!entry)
        return std::nullopt;
    if (provider == McpProvider::claude_code || provider == McpProvider::cursor) {
        auto type = text_of(member(entry, "type"));
        if (!type || *type != "stdio")
            return std::string(text::server_type_stdio);
    }
    if (!is_mcp_arguments(member(entry, "args")))
        return std::string(text::arguments_mcp);
    return check_app_binary(text_of(member(entry, "command")));
}

std::optional<std::string> opencode_entry_error(const nlohmann::json& document)
{
    const nlohmann::json* mcp = member(&document, "mcp");
    const nlohmann::json* entry = member(member(mcp, "servers"), server_entry_name.data());
    if (!entry)
        entry = member(mcp, server_entry_name.data());
    if (!entry)
        return std::nullopt;
    auto type = text_of(member(entry, "type"));
    if (!type || *type != "local")
        return std::string(text::opencode_type_local);
    const nlohmann::json* command = member(entry, "command");
    if (!command || !command->is_array())
        return std::string(text::opencode_command_shape);
    if (command->size() != 2 || !(*command)[1].is_string() || (*command)[1].get<std::string>() != adapter_argument)
        return std::string(text::opencode_command_end);
    return check_app_binary(text_of(&(*command)[0]));
}

std::optional<std::string> toml_entry_error(const TomlDocument& document)
{
    // Only a table of header lines or dotted keys holds an entry that is
    // checked; an inline table is the user's own business.
    if (document.kind({"mcp_servers"}) != TomlItemKind::table)
        return std::nullopt;
    TomlPath entry {"mcp_servers", std::string(server_entry_name)};
    if (document.kind(entry) == TomlItemKind::missing)
        return std::nullopt;
    auto args = entry;
    args.push_back("args");
    if (!document.is_string_array(args, {std::string(adapter_argument)}))
        return std::string(text::arguments_mcp);
    auto command = entry;
    command.push_back("command");
    return check_app_binary(document.string_at(command));
}

bool mentions(const std::optional<std::string>& command) { return command && mentions_app_name(*command); }

bool json_connected(const nlohmann::json& document)
{
    const nlohmann::json* servers = member(&document, "mcpServers");
    for (const char* name : {server_entry_name.data(), legacy_entry_name.data()}) {
        if (mentions(text_of(member(member(servers, name), "command"))))
            return true;
    }
    return false;
}

std::optional<std::string> opencode_first_command(const nlohmann::json* entry)
{
    const nlohmann::json* command = member(entry, "command");
    if (!command || !command->is_array() || command->empty())
        return std::nullopt;
    return text_of(&(*command)[0]);
}

bool opencode_connected(const nlohmann::json& document)
{
    const nlohmann::json* mcp = member(&document, "mcp");
    const nlohmann::json* servers = member(mcp, "servers");
    for (const nlohmann::json* holder : {servers, mcp}) {
        for (const char* name : {server_entry_name.data(), legacy_entry_name.data()}) {
            if (mentions(opencode_first_command(member(holder, name))))
                return true;
        }
    }
    return false;
}

bool toml_connected(const TomlDocument& document)
{
    for (auto name : {server_entry_name, legacy_entry_name}) {
        if (mentions(document.string_at({"mcp_servers", std::string(name), "command"})))
            return true;
    }
    return false;
}

struct Inspection {
    std::optional<std::string> read_error;
    std::optional<std::string> entry_error;
    bool connected = false;
};

Inspection inspect(McpProvider provider, const std::filesystem::path& config)
{
    Inspection result;
    if (provider == McpProvider::codex) {
        auto document = read_toml_config(config);
        if (!document) {
            result.read_error = document.error().message;
            return result;
        }
        result.entry_error = toml_entry_error(*document);
        result.connected = toml_connected(*document);
        return result;
    }
    auto document = read_json_config(config);
    if (!document) {
        result.read_error = document.error().message;
        return result;
    }
    if (provider == McpProvider::opencode) {
        result.entry_error = opencode_entry_error(*document);
        result.connected = opencode_connected(*document);
    } else {
        result.entry_error = json_entry_error(provider, *document);
        result.connected = json_connected(*document);
    }
    return result;
}

} // namespace

std::optional<std::string> check_app_binary(const std::optional<std::string>& command)
{
    if (!command || common::trim_unicode_whitespace(*command).empty())
        return std::string(text::command_missing);
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::path(*command), error))
        return std::nullopt;
    return std::string(text::binary_not_found_prefix) + *command + ".";
}

McpConnectionStatus mcp_connection_status(const std::filesystem::path& home, McpProvider provider)
{
    McpConnectionStatus status;
    status.provider = provider;
    auto config = mcp_client_config_path(provider, home);
    status.config_path = config.string();
    status.detected = detected(provider, home, config);

    // One read serves both the entry check and the connected test: a second
    // read could only see the client's own rewrite half-way.
    auto inspection = inspect(provider, config);
    if (inspection.read_error) {
        status.error = inspection.read_error;
        status.needs_repair = path_exists(config);
        return status;
    }
    if (inspection.entry_error) {
        status.error = inspection.entry_error;
        status.needs_repair = true;
        return status;
    }
    if (!path_exists(config))
        return status;
    status.connected = inspection.connected;
    return status;
}

nlohmann::ordered_json connection_row(const McpConnectionStatus& status)
{
    const auto& info = provider_info(status.provider);
    nlohmann::ordered_json row;
    row["id"] = info.id;
    row["displayName"] = info.display_name;
    row["detected"] = status.detected;
    row["connected"] = status.connected;
    row["needsRepair"] = status.needs_repair;
    row["configPath"] = status.config_path;
    row["restartHint"] = info.restart_hint;
    row["error"] = status.error ? nlohmann::ordered_json(*status.error) : nlohmann::ordered_json(nullptr);
    return row;
}

nlohmann::ordered_json list_mcp_connections_at(const std::filesystem::path& home)
{
    auto rows = nlohmann::ordered_json::array();
    for (const auto& info : mcp_providers())
        rows.push_back(connection_row(mcp_connection_status(home, info.provider)));
    return rows;
}

common::Result<nlohmann::ordered_json> list_mcp_connections()
{
    auto home = common::home_dir();
    if (!home)
        return home.error();
    return list_mcp_connections_at(*home);
}

} // namespace connections
