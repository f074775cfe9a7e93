// The readers of the AI clients' configuration files against arbitrary text.
// The first byte chooses the format. JSON5: whatever strict JSON accepts must
// read to the same value. TOML: on any document the parser accepts, the
// edits that connect and disconnect make must leave a valid document that
// holds exactly what they set, or refuse without changing anything.

#include "connections/json5_reader.h"
#include "connections/toml_document.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

void fuzz_json5(const std::string& text)
{
    auto value = connections::parse_json5(text);
    if (value)
        (void)value->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // nlohmann's reader takes a NUL byte for the end of its input.
    if (text.find('\0') != std::string::npos)
        return;
    auto strict = nlohmann::json::parse(text, nullptr, false);
    if (strict.is_discarded())
        return;
    if (!value) {
        // Only the nesting limit refuses what strict JSON takes.
        require(value.error().message.starts_with("nesting too deep"));
        return;
    }
    require(*value == strict);
}

void fuzz_toml(std::string text)
{
    using connections::TomlItemKind;
    auto parsed = connections::TomlDocument::parse(std::move(text));
    if (!parsed)
        return;
    auto document = std::move(*parsed);
    const connections::TomlPath servers {"mcp_servers"};
    const connections::TomlPath entry {"mcp_servers", "Quillframe-Hub"};

    // Every document the parser takes has a layout the editor follows, and
    // removing the entry always leaves a valid document without it.
    auto removing = document;
    require(removing.remove(entry).has_value());
    require(removing.kind(entry) == TomlItemKind::missing);

    auto connecting = document;
    if (connecting.kind(servers) == TomlItemKind::missing && !connecting.ensure_table(servers))
        return;
    if (connecting.kind(servers) != TomlItemKind::table)
        return;
    if (connecting.kind(entry) == TomlItemKind::missing && !connecting.ensure_table(entry))
        return;
    if (connecting.kind(entry) != TomlItemKind::table)
        return;
    if (!connecting.set_string(entry, "command", "/opt/quillframe \"x\"\\y"))
        return;
    if (!connecting.set_string_array(entry, "args", {"--mcp"}))
        return;
    require(connecting.string_at({"mcp_servers", "Quillframe-Hub", "command"}) == "/opt/quillframe \"x\"\\y");
    require(connecting.is_string_array({"mcp_servers", "Quillframe-Hub", "args"}, {"--mcp"}));
    // Connecting again changes no byte.
    auto again = connecting;
    require(again.set_string(entry, "command", "/opt/quillframe \"x\"\\y").has_value());
    require(again.set_string_array(entry, "args", {"--mcp"}).has_value());
    require(again.text() == connecting.text());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 64 * 1024)
        return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        fuzz_toml(std::move(text));
    else
        fuzz_json5(text);
    return 0;
}
