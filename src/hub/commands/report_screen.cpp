// The page's reports before their text is read. A report is as large as what
// the page put in it, and reading JSON text into values costs many times its
// length; the round trips wait for reports of a bounded size, so a larger one
// is refused unread, and one whose waiter has gone (it timed out) is only
// worth reading while it is small. A report that cannot be read at all (not
// JSON, not UTF-8) has its waiter told so at once, not at its time limit.

#include "hub/shell/command_dispatch.h"
#include "hub/shell/texts.h"

#include <string_view>

namespace hub {

namespace {

// A chart document may reach 16 MiB of JSON text (the page's own limit), and
// an operation's answer carries at most one of them.
constexpr std::size_t report_limit = 32 * 1024 * 1024;
// A report nobody waits for is still read up to this size: a late answer to
// an operation may carry a window size the calling window follows.
constexpr std::size_t unclaimed_report_limit = 64 * 1024;

constexpr std::string_view op_report = "report_mcp_op_result";
constexpr std::string_view export_report = "report_mcp_export_result";
constexpr std::string_view chart_data_report = "report_mcp_chart_data";

// Reads the top level of a JSON object until it meets the text member `name`
// and stops there, building nothing else: the pages write requestId first.
class TopLevelText final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TopLevelText(std::string_view name) : m_name(name) {}

    std::optional<std::string> found;

    bool null() override { return value_seen(); }
    bool boolean(bool) override { return value_seen(); }
    bool number_integer(number_integer_t) override { return value_seen(); }
    bool number_unsigned(number_unsigned_t) override { return value_seen(); }
    bool number_float(number_float_t, const string_t&) override { return value_seen(); }
    bool string(string_t& value) override
    {
        if (m_depth == 1 && m_wanted) {
            found = std::move(value);
            return false;
        }
        return value_seen();
    }
    bool binary(binary_t&) override { return value_seen(); }
    bool start_object(std::size_t) override
    {
        if (m_depth == 1 && m_wanted)
            return false; // the member is there, but not as a text
        ++m_depth;
        return true;
    }
    bool key(string_t& name) override
    {
        if (m_depth == 1)
            m_wanted = name == m_name;
        return true;
    }
    bool end_object() override { return --m_depth > 0; }
    bool start_array(std::size_t) override
    {
        if (m_depth == 0 || (m_depth == 1 && m_wanted))
            return false; // not an object, or the member is not a text
        ++m_depth;
        return true;
    }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

private:
    bool value_seen() { return !(m_depth <= 1 && (m_depth == 0 || m_wanted)); }

    std::string_view m_name;
    int m_depth = 0;
    bool m_wanted = false;
};

std::optional<std::string> top_level_text(const std::string& json_text, std::string_view name)
{
    TopLevelText reader(name);
    (void)nlohmann::json::sax_parse(json_text, &reader);
    return std::move(reader.found);
}

// Reads JSON text through to its end building nothing, and keeps the
// reader's words for the first fault it meets.
class ParseError final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::string> found;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) override
    {
        found = error.what();
        return false;
    }
};

std::optional<std::string> json_error(const std::string& json_text)
{
    ParseError reader;
    (void)nlohmann::json::sax_parse(json_text, &reader);
    return std::move(reader.found);
}

std::string too_large_text(std::string_view command, std::size_t bytes)
{
    return std::string(command) + std::string(text::report_too_large_middle) + std::to_string(bytes)
        + std::string(text::report_too_large_bytes) + std::to_string(report_limit) + ")";
}

// Takes the waiter of `request_id` out of its map: none when nobody waits.
template <class Map>
std::optional<typename Map::mapped_type> take_waiter(Guarded<Map>& pending, const std::string& request_id)
{
    auto guard = pending.lock();
    if (!guard)
        return std::nullopt;
    auto entry = guard->find(request_id);
    if (entry == guard->end())
        return std::nullopt;
    auto taken = std::move(entry->second);
    guard->erase(entry);
    return taken;
}

template <class Map>
bool is_waiting(Guarded<Map>& pending, const std::string& request_id)
{
    auto guard = pending.lock();
    return guard && guard->contains(request_id);
}

// Answers the op or export waiting under `request_id` with `refusal`, so it
// learns why at once instead of at its time limit.
void fail_waiter(HubContext& hub, bool op, const std::string& request_id, const std::string& refusal)
{
    if (op) {
        if (auto waiter = take_waiter(hub.state.pending_mcp_ops, request_id)) {
            ChartOpResult failed;
            failed.error = refusal;
            waiter->sender.send(std::move(failed));
        }
    } else if (auto waiter = take_waiter(hub.state.pending_mcp_exports, request_id)) {
        ChartExportReport failed;
        failed.error = refusal;
        waiter->sender.send(std::move(failed));
    }
}

} // namespace

std::optional<common::Result<nlohmann::json>> screen_page_report(HubContext& hub, const platform::PageCommand& command)
{
    const bool op = command.name == op_report;
    const bool exported = command.name == export_report;
    if (!op && !exported && command.name != chart_data_report)
        return std::nullopt;
    const auto* json_text = std::get_if<platform::JsonText>(&command.arguments);
    if (!json_text)
        return std::nullopt;
    const std::size_t bytes = json_text->text.size();
    const bool too_large = bytes > report_limit;
    if (!too_large && bytes <= unclaimed_report_limit)
        return std::nullopt;
    if (!op && !exported)
        return too_large ? std::optional(common::Result<nlohmann::json>(common::Error(too_large_text(command.name, bytes))))
                         : std::nullopt;
    auto request_id = top_level_text(json_text->text, "requestId");
    if (!request_id) {
        if (too_large)
            return common::Result<nlohmann::json>(common::Error(too_large_text(command.name, bytes)));
        return std::nullopt; // the usual reading refuses it in its own words
    }
    if (!too_large) {
        const bool waiting = op ? is_waiting(hub.state.pending_mcp_ops, *request_id)
                                : is_waiting(hub.state.pending_mcp_exports, *request_id);
        if (waiting)
            return std::nullopt;
        return common::Result<nlohmann::json>(nlohmann::json(nullptr));
    }
    const std::string refusal = too_large_text(command.name, bytes);
    fail_waiter(hub, op, *request_id, refusal);
    return common::Result<nlohmann::json>(common::Error(refusal));
}

void fail_unreadable_report(HubContext& hub, const platform::PageCommand& command, const std::string& reason)
{
    const bool op = command.name == op_report;
    if (!op && command.name != export_report)
        return;
    std::optional<std::string> request_id;
    std::string refusal = command.name + std::string(text::report_unreadable_middle);
    if (const auto* json_text = std::get_if<platform::JsonText>(&command.arguments)) {
        // The pages write requestId first: it is found before whatever later
        // part is not JSON (a lone surrogate, bytes that are not UTF-8).
        request_id = top_level_text(json_text->text, "requestId");
        if (auto error = json_error(json_text->text))
            refusal += std::string(text::report_not_json) + *error + ")";
        else
            refusal += reason;
    } else if (const auto* value = std::get_if<nlohmann::json>(&command.arguments)) {
        if (value->is_object() && value->contains("requestId") && (*value)["requestId"].is_string())
            request_id = (*value)["requestId"].get<std::string>();
        refusal += reason;
    }
    if (!request_id)
        return;
    fail_waiter(hub, op, *request_id, refusal);
}

} // namespace hub
