#include "hub/bridge/wire_protocol.h"

#include <array>
#include <limits>
#include <span>

namespace hub::bridge {

using nlohmann::json;

namespace {

// A first pass over the text that the DOM parser cannot do for us: it stops
// at the nesting limit before anything is built, and it sees a repeated
// `type` or `payload` of the envelope, which the DOM would silently keep as
// its last value.
class EnvelopeScan : public nlohmann::json_sax<json> {
public:
    std::string failure;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override
    {
        if (m_depth == 0)
            m_top_is_object = true;
        return open();
    }
    bool key(string_t& name) override
    {
        if (m_depth != 1 || !m_top_is_object)
            return true;
        if (name == "type" && m_seen_type++)
            return fail("duplicate field `type`");
        if (name == "payload" && m_seen_payload++)
            return fail("duplicate field `payload`");
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        return fail(error.what());
    }

private:
    bool value() { return true; }
    bool open()
    {
        if (++m_depth > max_message_depth)
            return fail("recursion limit exceeded");
        return true;
    }
    bool close()
    {
        --m_depth;
        return true;
    }
    bool fail(std::string reason)
    {
        if (failure.empty())
            failure = std::move(reason);
        return false;
    }

    int m_depth = 0;
    bool m_top_is_object = false;
    int m_seen_type = 0;
    int m_seen_payload = 0;
};

enum class Kind { text, flag, i64, u32, u64, any, tab_list, session_list };
enum class Presence { required, optional, defaulted };

struct Field {
    std::string_view name;
    Kind kind;
    Presence presence;
};

// The values of a record's fields, taken from the object or the array form;
// null where a field was not given.
class RecordValues {
public:
    static common::Result<RecordValues> take(const json& payload, std::string_view record, std::span<const Field> fields)
    {
        RecordValues values;
        values.m_values.assign(fields.size(), nullptr);
        if (payload.is_object()) {
            for (auto member = payload.begin(); member != payload.end(); ++member)
                for (size_t i = 0; i < fields.size(); ++i)
                    if (member.key() == fields[i].name)
                        values.m_values[i] = &member.value();
        } else if (payload.is_array()) {
            if (payload.size() > fields.size())
                return common::Error("invalid length " + std::to_string(payload.size()) + ", expected fewer elements in "
                    + std::string(record));
            for (size_t i = 0; i < payload.size(); ++i)
                values.m_values[i] = &payload[i];
            size_t required_count = 0;
            for (size_t i = 0; i < fields.size(); ++i)
                if (fields[i].presence == Presence::required)
                    required_count = i + 1;
            if (payload.size() < required_count) {
                return common::Error("invalid length " + std::to_string(payload.size()) + ", expected struct "
                    + std::string(record) + " with " + std::to_string(fields.size())
                    + (fields.size() == 1 ? " element" : " elements"));
            }
        } else {
            return common::Error("invalid type, expected struct " + std::string(record));
        }
        // Null is "not given" for optional fields only, in both forms; a
        // required field or a field with a default must hold a value of its
        // kind.
        for (size_t i = 0; i < fields.size(); ++i) {
            const json* value = values.m_values[i];
            bool given = value && !value->is_null();
            if (fields[i].presence == Presence::required && !given)
                return common::Error("missing field `" + std::string(fields[i].name) + "`");
            if (value && value->is_null() && fields[i].presence == Presence::defaulted)
                return common::Error("invalid type: null, expected a value for `" + std::string(fields[i].name) + "`");
            if (value && value->is_null())
                values.m_values[i] = nullptr;
            if (values.m_values[i] && !has_kind(*values.m_values[i], fields[i].kind))
                return common::Error("invalid type for `" + std::string(fields[i].name) + "`");
        }
        return values;
    }

    [[nodiscard]] const json* at(size_t index) const { return m_values[index]; }

    [[nodiscard]] std::optional<std::string> text(size_t index) const
    {
        if (!m_values[index])
            return std::nullopt;
        return m_values[index]->get<std::string>();
    }
    [[nodiscard]] std::optional<bool> flag(size_t index) const
    {
        if (!m_values[index])
            return std::nullopt;
        return m_values[index]->get<bool>();
    }
    [[nodiscard]] std::optional<int64_t> i64(size_t index) const
    {
        if (!m_values[index])
            return std::nullopt;
        return m_values[index]->get<int64_t>();
    }
    [[nodiscard]] std::optional<uint64_t> u64(size_t index) const
    {
        if (!m_values[index])
            return std::nullopt;
        return m_values[index]->get<uint64_t>();
    }
    [[nodiscard]] std::optional<json> any(size_t index) const
    {
        if (!m_values[index])
            return std::nullopt;
        return *m_values[index];
    }

private:
    static bool has_kind(const json& value, Kind kind)
    {
        switch (kind) {
        case Kind::text:
            return value.is_string();
        case Kind::flag:
            return value.is_boolean();
        case Kind::i64:
            return value.is_number_integer()
                && (!value.is_number_unsigned()
                    || value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
        case Kind::u32:
            return value.is_number_unsigned() && value.get<uint64_t>() <= std::numeric_limits<uint32_t>::max();
        case Kind::u64:
            return value.is_number_unsigned();
        case Kind::any:
            return true;
        case Kind::tab_list:
        case Kind::session_list:
            return value.is_array();
        }
        return false;
    }

    std::vector<const json*> m_values;
};

constexpr std::array<Field, 5> hello_fields { {
    { "extensionVersion", Kind::text, Presence::optional },
    { "token", Kind::text, Presence::required },
    { "bridgeId", Kind::text, Presence::required },
    { "protocolVersion", Kind::u32, Presence::defaulted },
    { "clientKind", Kind::text, Presence::optional },
} };

constexpr std::array<Field, 5> snapshot_fields { {
    { "hubEpoch", Kind::text, Presence::required },
    { "nonce", Kind::text, Presence::required },
    { "tabs", Kind::tab_list, Presence::defaulted },
    { "sessions", Kind::session_list, Presence::defaulted },
    { "complete", Kind::flag, Presence::defaulted },
} };

constexpr std::array<Field, 6> tab_fields { {
    { "tabId", Kind::i64, Presence::required },
    { "presentationId", Kind::text, Presence::required },
    { "slideId", Kind::text, Presence::optional },
    { "title", Kind::text, Presence::optional },
    { "url", Kind::text, Presence::optional },
    { "isActive", Kind::flag, Presence::optional },
} };

constexpr std::array<Field, 1> tab_id_fields { { { "tabId", Kind::i64, Presence::required } } };

constexpr std::array<Field, 9> session_fields { {
    { "sessionId", Kind::text, Presence::optional },
    { "title", Kind::text, Presence::optional },
    { "chartType", Kind::text, Presence::optional },
    { "presentationId", Kind::text, Presence::optional },
    { "slideId", Kind::text, Presence::optional },
    { "tabId", Kind::i64, Presence::optional },
    { "isActive", Kind::flag, Presence::optional },
    { "ready", Kind::flag, Presence::optional },
    { "revision", Kind::u64, Presence::defaulted },
} };

constexpr std::array<Field, 1> session_id_fields { { { "sessionId", Kind::text, Presence::required } } };

constexpr std::array<Field, 8> insert_result_fields { {
    { "requestId", Kind::text, Presence::required },
    { "ok", Kind::flag, Presence::required },
    { "error", Kind::text, Presence::optional },
    { "objectId", Kind::text, Presence::optional },
    { "placement", Kind::any, Presence::optional },
    { "presentationId", Kind::text, Presence::optional },
    { "slideId", Kind::text, Presence::optional },
    { "sessionId", Kind::text, Presence::optional },
} };

constexpr std::array<Field, 7> op_result_fields { {
    { "requestId", Kind::text, Presence::required },
    { "ok", Kind::flag, Presence::required },
    { "error", Kind::text, Presence::optional },
    { "details", Kind::any, Presence::optional },
    { "resize", Kind::any, Presence::optional },
    { "ready", Kind::flag, Presence::optional },
    { "sessionId", Kind::text, Presence::optional },
} };

} // namespace

common::Result<WsEnvelope> read_ws_envelope(std::string_view text)
{
    EnvelopeScan scan;
    if (!json::sax_parse(text, &scan, json::input_format_t::json, /*strict=*/true))
        return common::Error(scan.failure.empty() ? std::string("invalid JSON") : scan.failure);
    auto document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded())
        return common::Error("invalid JSON");
    WsEnvelope envelope;
    if (document.is_object()) {
        auto type = document.find("type");
        if (type == document.end())
            return common::Error("missing field `type`");
        if (!type->is_string())
            return common::Error("invalid type for `type`, expected a string");
        envelope.type = type->get<std::string>();
        if (auto payload = document.find("payload"); payload != document.end())
            envelope.payload = std::move(*payload);
        return envelope;
    }
    if (document.is_array()) {
        if (document.empty())
            return common::Error("invalid length 0, expected struct WsEnvelope with 2 elements");
        if (document.size() > 2)
            return common::Error("invalid length " + std::to_string(document.size()) + ", expected fewer elements in WsEnvelope");
        if (!document[0].is_string())
            return common::Error("invalid type for `type`, expected a string");
        envelope.type = document[0].get<std::string>();
        if (document.size() == 2)
            envelope.payload = std::move(document[1]);
        return envelope;
    }
    return common::Error("invalid type, expected struct WsEnvelope");
}

common::Result<HelloPayload> read_hello_payload(const json& payload)
{
    auto values = RecordValues::take(payload, "HelloPayload", hello_fields);
    if (!values)
        return values.error();
    HelloPayload hello;
    hello.extension_version = values->text(0);
    hello.token = *values->text(1);
    hello.bridge_id = *values->text(2);
    hello.protocol_version = static_cast<uint32_t>(values->u64(3).value_or(0));
    hello.client_kind = values->text(4);
    return hello;
}

common::Result<TabPayload> read_tab_payload_record(const json& payload)
{
    auto values = RecordValues::take(payload, "TabPayload", tab_fields);
    if (!values)
        return values.error();
    TabPayload tab;
    tab.tab_id = *values->i64(0);
    tab.presentation_id = *values->text(1);
    tab.slide_id = values->text(2);
    tab.title = values->text(3);
    tab.url = values->text(4);
    tab.is_active = values->flag(5);
    return tab;
}

common::Result<TabIdPayload> read_tab_id_payload_record(const json& payload)
{
    auto values = RecordValues::take(payload, "TabIdPayload", tab_id_fields);
    if (!values)
        return values.error();
    return TabIdPayload { *values->i64(0) };
}

common::Result<SessionPayload> read_session_payload(const json& payload)
{
    auto values = RecordValues::take(payload, "SessionPayload", session_fields);
    if (!values)
        return values.error();
    SessionPayload session;
    session.session_id = values->text(0);
    session.title = values->text(1);
    session.chart_type = values->text(2);
    session.presentation_id = values->text(3);
    session.slide_id = values->text(4);
    session.tab_id = values->i64(5);
    session.is_active = values->flag(6);
    session.ready = values->flag(7);
    session.revision = values->u64(8).value_or(0);
    return session;
}

common::Result<SessionIdPayload> read_session_id_payload(const json& payload)
{
    auto values = RecordValues::take(payload, "SessionIdPayload", session_id_fields);
    if (!values)
        return values.error();
    return SessionIdPayload { *values->text(0) };
}

common::Result<ReconcileSnapshotPayload> read_reconcile_snapshot_payload(const json& payload)
{
    auto values = RecordValues::take(payload, "ReconcileSnapshotPayload", snapshot_fields);
    if (!values)
        return values.error();
    ReconcileSnapshotPayload snapshot;
    snapshot.hub_epoch = *values->text(0);
    snapshot.nonce = *values->text(1);
    if (const json* tabs = values->at(2)) {
        for (const auto& element : *tabs) {
            auto tab = read_tab_payload_record(element);
            if (!tab)
                return common::Error("tabs: " + tab.error().message);
            snapshot.tabs.push_back(std::move(*tab));
        }
    }
    if (const json* sessions = values->at(3)) {
        for (const auto& element : *sessions) {
            auto session = read_session_payload(element);
            if (!session)
                return common::Error("sessions: " + session.error().message);
            snapshot.sessions.push_back(std::move(*session));
        }
    }
    snapshot.complete = values->flag(4).value_or(false);
    return snapshot;
}

common::Result<InsertChartResultPayload> read_insert_chart_result_payload(const json& payload)
{
    auto values = RecordValues::take(payload, "InsertChartResultPayload", insert_result_fields);
    if (!values)
        return values.error();
    InsertChartResultPayload result;
    result.request_id = *values->text(0);
    result.ok = *values->flag(1);
    result.error = values->text(2);
    result.object_id = values->text(3);
    result.placement = values->any(4);
    result.presentation_id = values->text(5);
    result.slide_id = values->text(6);
    result.session_id = values->text(7);
    return result;
}

common::Result<OpResultPayload> read_op_result_payload(const json& payload)
{
    auto values = RecordValues::take(payload, "OpResultPayload", op_result_fields);
    if (!values)
        return values.error();
    OpResultPayload result;
    result.request_id = *values->text(0);
    result.ok = *values->flag(1);
    result.error = values->text(2);
    result.details = values->any(3);
    result.resize = values->any(4);
    result.ready = values->flag(5);
    result.session_id = values->text(6);
    return result;
}

json bridge_message(std::string_view type, json payload)
{
    json message = json::object();
    message["type"] = type;
    message["payload"] = std::move(payload);
    return message;
}

std::string serialize_bridge_message(const json& message)
{
    // nlohmann's objects are ordered maps, so members come out sorted.
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

json hello_ok_message(const std::string& hub_epoch, const std::string& connection_id)
{
    json payload = json::object();
    payload["serverVersion"] = server_version;
    payload["heartbeatIntervalMs"] = heartbeat_interval_ms;
    payload["protocolVersion"] = protocol_version;
    payload["hubEpoch"] = hub_epoch;
    payload["connectionId"] = connection_id;
    return bridge_message("hello_ok", std::move(payload));
}

json protocol_error_message(std::string_view error)
{
    json payload = json::object();
    payload["error"] = error;
    return bridge_message("protocol_error", std::move(payload));
}

json session_register_ack_message(const std::string& session_id, std::string_view ref_prefix)
{
    json payload = json::object();
    payload["sessionId"] = session_id;
    payload["chartRef"] = std::string(ref_prefix) + session_id;
    return bridge_message("session_register_ack", std::move(payload));
}

} // namespace hub::bridge
