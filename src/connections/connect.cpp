#include "connections/connect.h"

#include "common/paths.h"
#include "connections/config_files.h"
#include "connections/texts.h"

#include <sys/stat.h>

namespace connections {

namespace {

nlohmann::json* member(nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool command_mentions_program(const nlohmann::json* entry)
{
    if (!entry || !entry->is_object())
        return false;
    auto command = entry->find("command");
    return command != entry->end() && command->is_string() && mentions_app_name(command->get_ref<const std::string&>());
}

// OpenCode keeps the executable as the first element of its command array.
bool opencode_entry_mentions_program(const nlohmann::json* entry)
{
    if (!entry || !entry->is_object())
        return false;
    auto command = entry->find("command");
    if (command == entry->end() || !command->is_array() || command->empty())
        return false;
    const auto& first = (*command)[0];
    return first.is_string() && mentions_app_name(first.get_ref<const std::string&>());
}

void remove_legacy_entry(nlohmann::json& servers)
{
    if (command_mentions_program(member(servers, legacy_entry_name.data())))
        servers.erase(std::string(legacy_entry_name));
}

// The object under key, added empty when missing; nothing when it is
// something else.
nlohmann::json* object_member(nlohmann::json& parent, const char* key)
{
    auto found = parent.find(key);
    if (found == parent.end())
        return &(parent[key] = nlohmann::json::object());
    return found->is_object() ? &*found : nullptr;
}

void remove_opencode_entries(nlohmann::json& holder)
{
    for (auto name : {server_entry_name, legacy_entry_name}) {
        if (opencode_entry_mentions_program(member(holder, name.data())))
            holder.erase(std::string(name));
    }
}

nlohmann::json json_entry(McpProvider provider, const std::string& executable)
{
    nlohmann::json entry = nlohmann::json::object();
    if (provider == McpProvider::claude_code || provider == McpProvider::cursor)
        entry["type"] = "stdio";
    entry["command"] = executable;
    entry["args"] = nlohmann::json::array({std::string(adapter_argument)});
    return entry;
}

// Reads the file, lets `edit` change its "mcpServers" object, and writes the
// file back.
template <class Edit>
common::Result<void> edit_mcp_servers(const std::filesystem::path& config, Edit edit)
{
    auto document = read_json_config(config);
    if (!document)
        return document.error();
    auto servers = mcp_servers_object(*document);
    if (!servers)
        return servers.error();
    edit(**servers);
    return write_json_config(config, *document);
}

common::Result<void> connect_json(McpProvider provider, const std::filesystem::path& config,
    const std::string& executable)
{
    return edit_mcp_servers(config, [&](nlohmann::json& servers) {
        remove_legacy_entry(servers);
        servers[std::string(server_entry_name)] = json_entry(provider, executable);
    });
}

common::Result<void> connect_opencode(const std::filesystem::path& config, const std::string& executable)
{
    auto document = read_json_config(config);
    if (!document)
        return document.error();
    nlohmann::json* mcp = object_member(*document, "mcp");
    if (!mcp)
        return common::Error(std::string(text::opencode_mcp_object));
    remove_opencode_entries(*mcp);
    nlohmann::json* servers = object_member(*mcp, "servers");
    if (!servers)
        return common::Error(std::string(text::opencode_servers_object));
    if (opencode_entry_mentions_program(member(*servers, legacy_entry_name.data())))
        servers->erase(std::string(legacy_entry_name));
    nlohmann::json entry = nlohmann::json::object();
    entry["type"] = "local";
    entry["command"] = nlohmann::json::array({executable, std::string(adapter_argument)});
    (*servers)[std::string(server_entry_name)] = std::move(entry);
    return write_json_config(config, *document);
}

const TomlPath servers_path {"mcp_servers"};
const TomlPath entry_path {"mcp_servers", std::string(server_entry_name)};
const TomlPath legacy_path {"mcp_servers", std::string(legacy_entry_name)};

bool toml_legacy_mentions_program(const TomlDocument& document)
{
    auto command = document.string_at({"mcp_servers", std::string(legacy_entry_name), "command"});
    return command && mentions_app_name(*command);
}

common::Result<void> connect_codex(const std::filesystem::path& config, const std::string& executable)
{
    auto document = read_toml_config(config);
    if (!document)
        return document.error();
    if (document->kind(servers_path) == TomlItemKind::missing) {
        if (auto added = document->ensure_table(servers_path); !added)
            return added;
    }
    if (document->kind(servers_path) != TomlItemKind::table)
        return common::Error(std::string(text::mcp_servers_table));
    if (toml_legacy_mentions_program(*document)) {
        if (auto removed = document->remove(legacy_path); !removed)
            return removed;
    }
    auto entry_kind = document->kind(entry_path);
    if (entry_kind == TomlItemKind::missing) {
        if (auto added = document->ensure_table(entry_path); !added)
            return added;
    } else if (entry_kind != TomlItemKind::table) {
        return common::Error(std::string(text::entry_table));
    }
    if (auto set = document->set_string(entry_path, "command", executable); !set)
        return set;
    if (auto set = document->set_string_array(entry_path, "args", {std::string(adapter_argument)}); !set)
        return set;
    return write_config_file(config, *document);
}

common::Result<void> disconnect_json(const std::filesystem::path& config)
{
    return edit_mcp_servers(config, [](nlohmann::json& servers) {
        bool legacy = command_mentions_program(member(servers, legacy_entry_name.data()));
        servers.erase(std::string(server_entry_name));
        if (legacy)
            servers.erase(std::string(legacy_entry_name));
    });
}

common::Result<void> disconnect_opencode(const std::filesystem::path& config)
{
    auto document = read_json_config(config);
    if (!document)
        return document.error();
    if (nlohmann::json* mcp = member(*document, "mcp"); mcp && mcp->is_object()) {
        remove_opencode_entries(*mcp);
        if (nlohmann::json* servers = member(*mcp, "servers"); servers && servers->is_object())
            remove_opencode_entries(*servers);
    }
    return write_json_config(config, *document);
}

common::Result<void> disconnect_codex(const std::filesystem::path& config)
{
    auto document = read_toml_config(config);
    if (!document)
        return document.error();
    if (document->kind(servers_path) == TomlItemKind::table) {
        bool legacy = toml_legacy_mentions_program(*document);
        if (auto removed = document->remove(entry_path); !removed)
            return removed;
        if (legacy) {
            if (auto removed = document->remove(legacy_path); !removed)
                return removed;
        }
    }
    return write_config_file(config, *document);
}

bool metadata_readable(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

nlohmann::ordered_json outcome_json(const McpConnectOutcome& outcome)
{
    nlohmann::ordered_json object;
    object["id"] = outcome.id;
    object["connected"] = outcome.connected;
    object["message"] = outcome.message;
    object["restartHint"] = outcome.restart_hint;
    return object;
}

common::Result<nlohmann::json*> mcp_servers_object(nlohmann::json& document)
{
    nlohmann::json* servers = object_member(document, "mcpServers");
    if (!servers)
        return common::Error(std::string(text::mcp_servers_object));
    return servers;
}

common::Result<McpConnectOutcome> connect_mcp_client_at(const std::filesystem::path& home,
    const std::string& executable, std::string_view provider_id)
{
    auto provider = mcp_provider_index(provider_id);
    if (!provider)
        return provider.error();
    const auto& info = provider_info(*provider);
    auto config = mcp_client_config_path(*provider, home);
    common::Result<void> written = info.format == ConfigFormat::toml_mcp_servers ? connect_codex(config, executable)
        : info.format == ConfigFormat::json_opencode                          ? connect_opencode(config, executable)
                                                                              : connect_json(*provider, config, executable);
    if (!written)
        return written.error();
    return McpConnectOutcome {std::string(info.id), true,
        std::string(text::connected_prefix) + std::string(info.display_name) + " to " + config.string(),
        std::string(info.restart_hint)};
}

common::Result<McpConnectOutcome> disconnect_mcp_client_at(const std::filesystem::path& home,
    std::string_view provider_id)
{
    auto provider = mcp_provider_index(provider_id);
    if (!provider)
        return provider.error();
    const auto& info = provider_info(*provider);
    auto config = mcp_client_config_path(*provider, home);
    if (!metadata_readable(config)) {
        return McpConnectOutcome {std::string(info.id), false,
            std::string(info.display_name) + std::string(text::not_connected_middle) + config.string()
                + std::string(text::not_connected_suffix),
            ""};
    }
    common::Result<void> written = info.format == ConfigFormat::toml_mcp_servers ? disconnect_codex(config)
        : info.format == ConfigFormat::json_opencode                          ? disconnect_opencode(config)
                                                                              : disconnect_json(config);
    if (!written)
        return written.error();
    return McpConnectOutcome {std::string(info.id), false, std::string(text::removed_prefix) + config.string(), ""};
}

common::Result<McpConnectOutcome> connect_mcp_client(std::string_view provider_id)
{
    auto home = common::home_dir();
    if (!home)
        return home.error();
    return connect_mcp_client_at(*home, installed_app_executable(), provider_id);
}

common::Result<McpConnectOutcome> disconnect_mcp_client(std::string_view provider_id)
{
    auto home = common::home_dir();
    if (!home)
        return home.error();
    return disconnect_mcp_client_at(*home, provider_id);
}

} // namespace connections
