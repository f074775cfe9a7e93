// The bridge's message format: the envelope, the payload records with their
// kinds and presence rules, and the written form.

#include "hub/bridge/wire_protocol.h"

#include <gtest/gtest.h>

namespace hub::bridge {
namespace {

using nlohmann::json;

TEST(WireEnvelope, ReadsTheObjectAndArrayFormsAndRefusesTheRest)
{
    struct Case {
        const char* name;
        std::string_view text;
        bool reads;
        const char* type = "";
        json payload = nullptr;
    };
    const Case cases[] = {
        { "object without payload", R"({"type":"pong"})", true, "pong" },
        { "unknown member skipped", R"({"x":[1,{"y":2}],"type":"hello","payload":{"a":1}})", true, "hello", { { "a", 1 } } },
        { "whitespace around", " \t\r\n{\"type\":\"pong\"}\n  ", true, "pong" },
        { "array with payload", R"(["pong",{}])", true, "pong", json::object() },
        { "array without payload", R"(["pong"])", true, "pong" },
        { "payload repeated inside keeps the last", R"({"type":"t","payload":{"a":1,"a":2}})", true, "t", { { "a", 2 } } },
        { "no type", R"({"payload":{}})", false },
        { "type not a string", R"({"type":4})", false },
        { "type repeated", R"({"type":"a","type":"b"})", false },
        { "payload repeated", R"({"type":"a","payload":1,"payload":2})", false },
        { "empty array", "[]", false },
        { "three elements", R"(["a",1,2])", false },
        { "two values", R"({"type":"a"}{"type":"b"})", false },
        { "a string", R"("pong")", false },
        { "broken", R"({"type":)", false },
        { "bad member value", R"({"type":"a","x":tru})", false },
        { "empty", "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto envelope = read_ws_envelope(c.text);
        ASSERT_EQ(bool(envelope), c.reads) << (envelope ? "" : envelope.error().message);
        if (!envelope)
            continue;
        EXPECT_EQ(envelope->type, c.type);
        EXPECT_EQ(envelope->payload, c.payload);
    }
}

TEST(WireEnvelope, NestingIsLimitedTo127LevelsWithTheEnvelopeCounting)
{
    auto nested = [](int levels) {
        // The envelope is one level; the payload adds levels - 1 arrays.
        std::string text = R"({"type":"t","payload":)";
        text += std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
        return text;
    };
    EXPECT_TRUE(read_ws_envelope(nested(127)));
    EXPECT_FALSE(read_ws_envelope(nested(128)));
    EXPECT_FALSE(read_ws_envelope(std::string(100000, '[')));
}

TEST(WireRecords, HelloKindsAndDefaults)
{
    auto minimal = read_hello_payload(json { { "token", "t" }, { "bridgeId", "b" } });
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->protocol_version, 0u);
    EXPECT_FALSE(minimal->extension_version);
    EXPECT_FALSE(minimal->client_kind);

    struct Case {
        const char* name;
        std::string version;
        bool reads;
    };
    const Case versions[] = {
        { "integer", "4", true },
        { "largest u32", "4294967295", true },
        { "beyond u32", "4294967296", false },
        { "written with a fraction", "4.0", false },
        { "exponent", "1e3", false },
        { "negative", "-4", false },
        { "string", "\"4\"", false },
        { "null", "null", false },
    };
    for (const auto& c : versions) {
        SCOPED_TRACE(c.name);
        auto payload = json::parse(R"({"token":"t","bridgeId":"b","protocolVersion":)" + c.version + "}");
        EXPECT_EQ(bool(read_hello_payload(payload)), c.reads);
    }
    EXPECT_TRUE(read_hello_payload(json { { "token", "" }, { "bridgeId", "" } })) << "refusing empty texts is the endpoint's";
    EXPECT_FALSE(read_hello_payload(json { { "token", "t" } }));
    EXPECT_FALSE(read_hello_payload(json(nullptr)));
    // The array form: leading required fields, the first element may be null.
    auto array = read_hello_payload(json::parse(R"([null,"t","b",4])"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->bridge_id, "b");
    EXPECT_EQ(array->protocol_version, 4u);
    EXPECT_FALSE(read_hello_payload(json::parse(R"([null,"t"])")));
    EXPECT_FALSE(read_hello_payload(json::parse(R"([null,"t","b",4,"k",6])")));
}

TEST(WireRecords, ArrayFormNullStandsOnlyForAnOptionalField)
{
    struct Case {
        std::string_view name, payload;
        bool reads;
    };
    const Case hellos[] = {
        { "null optional, defaulted left out", R"([null,"t","b"])", true },
        { "null optional at either end", R"([null,"t","b",3,null])", true },
        { "null for a defaulted field", R"([null,"t","b",null])", false },
        { "null for a defaulted field before an optional one", R"(["1","t","b",null,"probe"])", false },
        { "null for a required field", R"([null,null,"b"])", false },
    };
    for (const auto& c : hellos) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bool(read_hello_payload(json::parse(c.payload))), c.reads);
    }
    EXPECT_FALSE(read_session_payload(json::parse(R"([null,null,null,null,null,null,null,null,null])")))
        << "revision has a default";
    EXPECT_TRUE(read_session_payload(json::parse(R"([null,null,null,null,null,null,null,null])")));
    EXPECT_FALSE(read_reconcile_snapshot_payload(json::parse(R"(["e","n",null])"))) << "tabs has a default";
    EXPECT_FALSE(read_reconcile_snapshot_payload(json::parse(R"(["e","n",[],[],null])"))) << "complete has a default";
}

TEST(WireRecords, TabSessionAndResultRecords)
{
    auto tab = read_tab_payload_record(json::parse(R"({"tabId":-7,"presentationId":"p","slideId":null,"tabId":-8})"));
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->tab_id, -8) << "a repeated member keeps its last value";
    EXPECT_FALSE(tab->slide_id);
    EXPECT_FALSE(read_tab_payload_record(json::parse(R"({"tabId":"7","presentationId":"p"})")));
    EXPECT_FALSE(read_tab_payload_record(json::parse(R"({"tabId":7})")));

    auto empty_session = read_session_payload(json::object());
    ASSERT_TRUE(empty_session);
    EXPECT_FALSE(empty_session->session_id);
    EXPECT_EQ(empty_session->revision, 0u);
    EXPECT_TRUE(read_session_payload(json::parse(R"({"tabId":null})")));
    EXPECT_FALSE(read_session_payload(json::parse(R"({"revision":null})")));

    auto snapshot = read_reconcile_snapshot_payload(json { { "hubEpoch", "e" }, { "nonce", "n" } });
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->tabs.empty());
    EXPECT_FALSE(snapshot->complete);
    EXPECT_FALSE(read_reconcile_snapshot_payload(json::parse(R"({"hubEpoch":"e","nonce":"n","tabs":null})")));
    EXPECT_FALSE(read_reconcile_snapshot_payload(
        json::parse(R"({"hubEpoch":"e","nonce":"n","sessions":[{"sessionId":"a"},{"tabId":"x"}]})")));

    auto op = read_op_result_payload(json::parse(R"({"requestId":"r","ok":false,"details":null})"));
    ASSERT_TRUE(op);
    EXPECT_FALSE(op->details);
    EXPECT_FALSE(read_op_result_payload(json::parse(R"({"requestId":"r"})")));
    auto placed = read_insert_chart_result_payload(json::parse(R"({"requestId":"r","ok":true,"placement":{"x":1}})"));
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed->placement, (json { { "x", 1 } }));
}

TEST(WireWriting, MessagesAreCompactWithMembersInByteOrder)
{
    auto text = serialize_bridge_message(hello_ok_message("epoch-1", "conn-1"));
    EXPECT_EQ(text,
        R"({"payload":{"connectionId":"conn-1","heartbeatIntervalMs":25000,"hubEpoch":"epoch-1","protocolVersion":4,"serverVersion":"0.1.0"},"type":"hello_ok"})");
    EXPECT_EQ(serialize_bridge_message(session_register_ack_message("s1", "pptx:")),
        R"({"payload":{"chartRef":"pptx:s1","sessionId":"s1"},"type":"session_register_ack"})");
    // Text from outside with broken UTF-8 never stops a write.
    EXPECT_NO_THROW((void)serialize_bridge_message(protocol_error_message(std::string("\xff\xfe"))));
}

} // namespace
} // namespace hub::bridge
