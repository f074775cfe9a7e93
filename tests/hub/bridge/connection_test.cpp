// The two connections' logic over a recording link: hellos, ownership,
// superseding, the reconcile handshake, the epoch guard, results completing
// calls, and what each close-down leaves behind.

#include "hub/bridge/bridge_rpc.h"
#include "hub/bridge/extension_connection.h"
#include "hub/bridge/pptx_connection.h"
#include "hub/bridge/socket_roster.h"
#include "hub/runtime/reply_channel.h"
#include "hub/shell/app_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace hub::bridge {
namespace {

using nlohmann::json;

// A peer that drops every call without ever calling its completion, so nothing is answered through
// it.
class NoPeer : public BridgePeer {
public:
    void call(json, std::chrono::milliseconds, RpcDone) override { }
};

// Stands in for a socket: it keeps every message sent and counts close() calls, so the tests can
// check exactly what a connection wrote and whether it closed.
class RecordingLink : public BridgeLink {
public:
    void send(const json& message) override { sent.push_back(message); }
    void close() override { ++closes; }
    // Returns the same shared pointer on every call; the race test compares the registered peer
    // slot against it.
    std::shared_ptr<BridgePeer> peer() override { return m_peer; }

    // Lists the type field of each sent message in order; each type must be a string for the
    // conversion to succeed.
    std::vector<std::string> types() const
    {
        std::vector<std::string> names;
        for (const auto& message : sent)
            names.push_back(message["type"]);
        return names;
    }

    std::vector<json> sent;
    int closes = 0;

private:
    std::shared_ptr<BridgePeer> m_peer = std::make_shared<NoPeer>();
};

// Produces the same wire text a socket would deliver, so every message goes through the
// connection's real parsing path.
std::string text_of(std::string_view type, const json& payload)
{
    return serialize_bridge_message(bridge_message(type, payload));
}

class Connections : public ::testing::Test {
protected:
    Connections() { token.replace("secret"); }

    // Builds a hello payload that passes by default: the fixture's token "secret", protocol
    // version 4 and no clientKind unless one is given.
    json hello(std::string bridge_id = "profile-1", std::optional<std::string> kind = std::nullopt, uint32_t version = 4,
        std::string presented = "secret")
    {
        json payload = { { "token", presented }, { "bridgeId", bridge_id }, { "protocolVersion", version } };
        if (kind)
            payload["clientKind"] = *kind;
        return payload;
    }
    // Accepts the hello and reconciles with an empty snapshot.
    void reconcile(ExtensionConnection& connection, RecordingLink& link)
    {
        // After an accepted hello the last message sent is the reconcile_request, and its nonce
        // must be echoed back along with the current hub_epoch and complete set.
        connection.on_text(text_of("hello", hello()));
        auto nonce = link.sent.back()["payload"]["nonce"];
        connection.on_text(text_of("reconcile_snapshot",
            { { "hubEpoch", bridge.hub_epoch }, { "nonce", nonce }, { "complete", true } }));
    }
    json with_epoch(json payload)
    {
        // Once the extension has reconciled, its messages must carry the current hub_epoch; the
        // test at tab_update shows that a message with a different epoch is dropped.
        payload["hubEpoch"] = bridge.hub_epoch;
        return payload;
    }
    // A call waiting under the id, as a route's round trip registers it.
    struct Waiting {
        std::unique_ptr<PendingRpcRegistration> entry;
        ReplyReceiver<BridgeRpcResult> receiver;
    };
    Waiting wait_for_call(const std::string& id, PeerKind peer, std::string type = "apply_op")
    {
        auto channel = make_reply_channel<BridgeRpcResult>();
        // Registers the call in the shared pending table under the id, peer kind and call type, so
        // a result message with that requestId can answer it.
        auto entry = std::make_unique<PendingRpcRegistration>(bridge.sessions, id, peer, type, std::move(channel.sender));
        return { std::move(entry), std::move(channel.receiver) };
    }

    AppState state;
    BrowserBridgeState& bridge = state.bridge;
    BridgeToken token;
};

TEST_F(Connections, HellosThatAreRefusedCloseTheSocket)
{
    // Failed token checks close the socket without sending anything; an old protocol or a blank
    // bridge id gets a protocol_error; a probe gets bridge_probe_ok and is then closed too.
    struct Case {
        const char* name;
        json payload;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        { "unreadable hello", json { { "token", "secret" } }, {} },
        { "wrong token", hello("p", std::nullopt, 4, "wrong"), {} },
        { "empty token", hello("p", std::nullopt, 4, ""), {} },
        { "old protocol", hello("p", std::nullopt, 3), { "protocol_error" } },
        { "blank bridge id", hello("  "), { "protocol_error" } },
        { "probe", hello("p", "probe"), { "bridge_probe_ok" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLink link;
        ExtensionConnection connection(bridge, token, link);
        connection.on_text(text_of("hello", c.payload));
        EXPECT_EQ(link.types(), c.sent);
        EXPECT_EQ(link.closes, 1);
        // A valid hello after the close must have no effect, because the connection stops reading
        // once it has closed.
        connection.on_text(text_of("hello", hello()));
        EXPECT_EQ(link.types(), c.sent) << "nothing is read after the close";
        connection.on_end();
        EXPECT_FALSE(bridge.extension_connected.load());
        EXPECT_FALSE(*bridge.sessions.owner_bridge_id.lock());
    }
    RecordingLink link;
    ExtensionConnection connection(bridge, token, link);
    connection.on_text(text_of("hello", hello("p", std::nullopt, 3)));
    // The protocol error names the required version.
    EXPECT_EQ(link.sent[0]["payload"]["error"], "Quillframe browser bridge protocol v4 is required");
}

TEST_F(Connections, AnEmptyBridgeTokenNeverAuthenticates)
{
    BridgeToken unloaded;
    RecordingLink link;
    ExtensionConnection connection(bridge, unloaded, link);
    // With no token loaded, an empty presented token is refused by both connection types.
    connection.on_text(text_of("hello", hello("p", std::nullopt, 4, "")));
    EXPECT_EQ(link.closes, 1);
    EXPECT_FALSE(connection.accepted());
    RecordingLink pptx_link;
    PptxConnection pptx(bridge, unloaded, pptx_link);
    pptx.on_text(text_of("hello", hello("p", std::nullopt, 4, "")));
    EXPECT_EQ(pptx_link.closes, 1);
}

TEST_F(Connections, TheExtensionReconcilesBeforeItsTabsAndSessionsCount)
{
    RecordingLink link;
    ExtensionConnection connection(bridge, token, link);
    // Messages that arrive before a hello are ignored and get no reply.
    connection.on_text(text_of("tab_register", with_epoch({ { "tabId", 1 }, { "presentationId", "p" } })));
    EXPECT_TRUE(link.sent.empty()) << "nothing counts before a hello";
    connection.on_text(text_of("hello", hello()));
    // An accepted hello sends hello_ok carrying the connection id, then asks for reconciliation;
    // until reconciliation finishes, syncing stays set.
    ASSERT_EQ(link.types(), (std::vector<std::string> { "hello_ok", "reconcile_request" }));
    EXPECT_EQ(link.sent[0]["payload"]["connectionId"], connection.connection_id());
    EXPECT_EQ(link.sent[1]["payload"]["reason"], "hello");
    EXPECT_TRUE(bridge.extension_connected.load());
    EXPECT_TRUE(bridge.syncing.load());
    EXPECT_TRUE(*bridge.sessions.extension_peer.lock());
    std::string nonce = link.sent[1]["payload"]["nonce"];

    connection.on_text(text_of("tab_register", with_epoch({ { "tabId", 1 }, { "presentationId", "p" } })));
    EXPECT_TRUE(bridge.sessions.tabs.lock()->empty()) << "dropped while syncing";

    json snapshot = { { "hubEpoch", bridge.hub_epoch }, { "nonce", nonce }, { "complete", true },
        { "tabs", { { { "tabId", 7 }, { "presentationId", "deck" } } } },
        { "sessions", { { { "sessionId", "s1" }, { "tabId", 7 } }, { { "tabId", 8 } } } } };
    // Each copy corrupts one field: complete false, a wrong epoch or a wrong nonce; each is
    // rejected and syncing stays set.
    for (auto [member, value] : { std::pair<const char*, json> { "complete", false }, { "hubEpoch", "other" }, { "nonce", "other" } }) {
        json bad = snapshot;
        bad[member] = value;
        connection.on_text(text_of("reconcile_snapshot", bad));
        EXPECT_EQ(link.sent.back()["type"], "reconcile_rejected") << member;
        EXPECT_EQ(link.sent.back()["payload"]["error"], "stale or incomplete reconciliation snapshot");
    }
    EXPECT_TRUE(bridge.syncing.load());
    connection.on_text(text_of("reconcile_snapshot", snapshot));
    EXPECT_EQ(link.sent.back()["type"], "reconcile_ack");
    EXPECT_FALSE(bridge.syncing.load());
    // The accepted snapshot replaces the store; a tab without isActive is stored inactive, and a
    // session without sessionId is skipped.
    EXPECT_FALSE(bridge.sessions.tabs.lock()->at(7).is_active) << "a snapshot tab is active only when it says so";
    EXPECT_EQ(bridge.sessions.ce_sessions.lock()->size(), 1u) << "the session without an id is skipped";
    // A nonce works only once, so replaying the accepted snapshot is rejected.
    connection.on_text(text_of("reconcile_snapshot", snapshot));
    EXPECT_EQ(link.sent.back()["type"], "reconcile_rejected") << "the same snapshot twice";

    // This update carries a different epoch and is dropped; the next one carries the current epoch
    // and is applied.
    connection.on_text(text_of("tab_update", json { { "tabId", 7 }, { "presentationId", "p2" }, { "hubEpoch", "old" } }));
    EXPECT_EQ(bridge.sessions.tabs.lock()->at(7).presentation_id, "deck") << "a foreign epoch is dropped";
    connection.on_text(text_of("tab_update", with_epoch({ { "tabId", 7 }, { "presentationId", "p2" } })));
    EXPECT_EQ(bridge.sessions.tabs.lock()->at(7).presentation_id, "p2");

    connection.on_text(text_of("session_register", with_epoch({ { "sessionId", "s2" }, { "title", "Sales" } })));
    EXPECT_EQ(link.sent.back()["type"], "session_register_ack");
    EXPECT_EQ(link.sent.back()["payload"]["chartRef"], "ce:s2");
    connection.on_text(text_of("session_unregister", with_epoch({ { "sessionId", "s2" } })));
    EXPECT_EQ(bridge.sessions.ce_sessions.lock()->count("s2"), 0u);
    connection.on_text(text_of("tab_unregister", with_epoch({ { "tabId", 7 } })));
    EXPECT_TRUE(bridge.sessions.tabs.lock()->empty());
}

TEST_F(Connections, OneProfileOwnsTheBridgeAndTheNewestSocketIsActive)
{
    RecordingLink first_link;
    ExtensionConnection first(bridge, token, first_link);
    reconcile(first, first_link);

    RecordingLink stranger_link;
    ExtensionConnection stranger(bridge, token, stranger_link);
    // A different bridge id is refused while profile-1 owns the bridge; closing the refused socket
    // leaves the owner's connection state unchanged.
    stranger.on_text(text_of("hello", hello("profile-2")));
    EXPECT_EQ(stranger_link.sent.at(0)["payload"]["error"], "another extension profile owns this Hub bridge");
    stranger.on_end();
    EXPECT_TRUE(bridge.extension_connected.load()) << "a refused socket changes nothing";

    RecordingLink second_link;
    ExtensionConnection second(bridge, token, second_link);
    // A new socket from the owning profile is accepted and replaces the first, which closes only
    // when its next message arrives.
    second.on_text(text_of("hello", hello()));
    EXPECT_TRUE(second.accepted());
    first.on_text(text_of("pong", nullptr));
    EXPECT_EQ(first_link.closes, 1) << "the superseded socket closes at its next message";
    first.on_end();
    EXPECT_TRUE(bridge.extension_connected.load()) << "its close leaves the active socket alone";
    // When the active socket ends, connected is cleared, syncing is set again and the peer is
    // cleared, but the owner id stays claimed.
    second.on_end();
    EXPECT_FALSE(bridge.extension_connected.load());
    EXPECT_TRUE(bridge.syncing.load());
    EXPECT_FALSE(*bridge.sessions.extension_peer.lock());
    EXPECT_EQ(*bridge.sessions.owner_bridge_id.lock(), "profile-1") << "a plain client keeps the bridge claimed";

    RecordingLink integration_link;
    ExtensionConnection integration(bridge, token, integration_link);
    // A client that says it is an integration gives up ownership when it ends.
    integration.on_text(text_of("hello", hello("profile-1", "integration")));
    integration.on_end();
    EXPECT_FALSE(*bridge.sessions.owner_bridge_id.lock()) << "an integration client releases it";
}

TEST_F(Connections, ResultsCompleteTheirCallsAndMarkSessions)
{
    RecordingLink link;
    ExtensionConnection connection(bridge, token, link);
    reconcile(connection, link);
    SessionPayload session;
    session.session_id = "s";
    (void)upsert_ce_session(bridge.sessions, session, true);

    auto op = wait_for_call("r1", PeerKind::extension);
    // resize width is taken because it is a number; the string height is dropped; the session is
    // marked ready and the pending entry is removed.
    connection.on_text(text_of("op_result",
        { { "requestId", "r1" }, { "ok", true }, { "sessionId", "s" }, { "resize", { { "width", 640 }, { "height", "x" } } } }));
    auto answered = op.receiver.wait_for(std::chrono::seconds(0));
    ASSERT_EQ(answered.end, ReplyEnd::answered);
    EXPECT_EQ(answered.value->resize_width, 640.0);
    EXPECT_FALSE(answered.value->resize_height);
    EXPECT_TRUE(bridge.sessions.ce_sessions.lock()->at("s").ready);
    EXPECT_TRUE(bridge.sessions.pending_rpcs.lock()->empty());

    auto exported = wait_for_call("r2", PeerKind::extension, "export_png");
    // A successful export result without an error does not answer the call; it stays findable as a
    // pending export for the upload to answer later.
    connection.on_text(text_of("export_png_result", { { "requestId", "r2" }, { "ok", true } }));
    EXPECT_EQ(exported.receiver.wait_for(std::chrono::seconds(0)).end, ReplyEnd::timed_out) << "the upload answers it";
    EXPECT_TRUE(find_pending_export(bridge.sessions, "r2"));
    // An error field turns the result into a failure even when ok is true.
    connection.on_text(text_of("export_png_result", { { "requestId", "r2" }, { "ok", true }, { "error", "no canvas" } }));
    auto failed = exported.receiver.wait_for(std::chrono::seconds(0));
    ASSERT_EQ(failed.end, ReplyEnd::answered);
    EXPECT_FALSE(failed.value->ok);
    EXPECT_EQ(failed.value->error, "no canvas");

    auto placed = wait_for_call("r3", PeerKind::extension, "place_chart");
    // A failed placement answers the call with ok false and marks the session not ready.
    connection.on_text(text_of("place_chart_result", { { "requestId", "r3" }, { "ok", false }, { "sessionId", "s" } }));
    EXPECT_FALSE(placed.receiver.wait_for(std::chrono::seconds(0)).value->ok);
    EXPECT_FALSE(bridge.sessions.ce_sessions.lock()->at("s").ready) << "a failed placement marks the session not ready";
}

TEST_F(Connections, APeersDisconnectFailsOnlyItsOwnCalls)
{
    RecordingLink link;
    ExtensionConnection connection(bridge, token, link);
    reconcile(connection, link);
    auto extension_call = wait_for_call("e", PeerKind::extension);
    auto pptx_call = wait_for_call("p", PeerKind::presentation);
    // The extension's end fails only its own pending calls, with "extension disconnected"; the
    // presentation call stays pending.
    connection.on_end();
    auto failed = extension_call.receiver.wait_for(std::chrono::seconds(0));
    ASSERT_EQ(failed.end, ReplyEnd::answered);
    EXPECT_EQ(failed.value->error, "extension disconnected");
    EXPECT_EQ(pptx_call.receiver.wait_for(std::chrono::seconds(0)).end, ReplyEnd::timed_out);
    EXPECT_EQ(bridge.sessions.pending_rpcs.lock()->count("p"), 1u);
    pptx_call.entry.reset();
    EXPECT_TRUE(bridge.sessions.pending_rpcs.lock()->empty()) << "the waiter's guard removes its entry";
}

TEST_F(Connections, TheAddInsSessionsLiveAsLongAsItsActiveSocket)
{
    RecordingLink link;
    PptxConnection connection(bridge, token, link);
    // The add-in also ignores messages before a hello; a probe hello gets only hello_ok, with no
    // reconcile step and no close.
    connection.on_text(text_of("session_register", { { "sessionId", "early" } }));
    EXPECT_TRUE(link.sent.empty());
    connection.on_text(text_of("hello", hello("addin", "probe")));
    ASSERT_EQ(link.types(), (std::vector<std::string> { "hello_ok" })) << "a probe is an ordinary add-in hello";
    EXPECT_TRUE(bridge.pptx_connected.load());
    // An update for an unknown session gets no reply.
    connection.on_text(text_of("session_update", { { "sessionId", "s" } }));
    EXPECT_EQ(link.sent.size(), 1u) << "an update for an unknown session";
    connection.on_text(text_of("session_register", { { "sessionId", "s" }, { "presentationId", "deck" } }));
    EXPECT_EQ(link.sent.back()["payload"]["chartRef"], "pptx:s");

    auto exported = wait_for_call("x", PeerKind::presentation, "export_png");
    // A failed export with no error text is answered as "export failed".
    connection.on_text(text_of("export_png_result", { { "requestId", "x" }, { "ok", false } }));
    auto failed = exported.receiver.wait_for(std::chrono::seconds(0));
    ASSERT_EQ(failed.end, ReplyEnd::answered);
    EXPECT_EQ(failed.value->error, "export failed");

    RecordingLink second_link;
    PptxConnection second(bridge, token, second_link);
    // A newer add-in hello clears the add-in sessions; the old socket closes at its next message,
    // and its end leaves the add-in marked connected.
    second.on_text(text_of("hello", hello("addin")));
    EXPECT_TRUE(bridge.sessions.pptx_sessions.lock()->empty()) << "a newer add-in socket starts empty";
    connection.on_text(text_of("pong", nullptr));
    EXPECT_EQ(link.closes, 1);
    connection.on_end();
    EXPECT_TRUE(bridge.pptx_connected.load());
    second.on_text(text_of("session_register", { { "sessionId", "t" } }));
    auto waiting = wait_for_call("y", PeerKind::presentation);
    // When the active add-in socket ends, connected and the sessions are cleared, but pending
    // calls are not failed; they wait for their time-out.
    second.on_end();
    EXPECT_FALSE(bridge.pptx_connected.load());
    EXPECT_TRUE(bridge.sessions.pptx_sessions.lock()->empty());
    EXPECT_EQ(waiting.receiver.wait_for(std::chrono::seconds(0)).end, ReplyEnd::timed_out) << "left to its time-out";
}

// A socket's close racing a newer socket's hello must never wipe the newer
// registration: the check and the clearing are one step under one lock.
// Many rounds, since the unguarded window is only a few instructions wide.
TEST_F(Connections, AnOldSocketsCloseNeverWipesTheNewSocketsRegistration)
{
    // Each round makes two fresh connections, accepts the old one first, then races the old one's
    // end against the new one's hello. Whichever thread wins, the peer slot must end up holding
    // the new link's peer and connected must be set.
    auto race = [&](auto make_connection, auto& peer_slot, auto& connected) {
        for (int round = 0; round < 500; ++round) {
            RecordingLink old_link;
            RecordingLink new_link;
            auto old_connection = make_connection(old_link);
            auto new_connection = make_connection(new_link);
            old_connection->on_text(text_of("hello", hello()));
            ASSERT_TRUE(old_connection->accepted());
            std::atomic<int> ready { 0 };
            // Each thread busy-waits until both have arrived, so on_end and the new hello start as
            // close together as possible.
            auto start_together = [&ready] {
                ready.fetch_add(1);
                while (ready.load() < 2) { }
            };
            std::thread closing([&] {
                start_together();
                old_connection->on_end();
            });
            std::thread taking_over([&] {
                start_together();
                new_connection->on_text(text_of("hello", hello()));
            });
            closing.join();
            taking_over.join();
            auto guard = peer_slot.lock();
            ASSERT_TRUE(guard);
            ASSERT_EQ(*guard, new_link.peer()) << "round " << round;
            ASSERT_TRUE(connected.load()) << "round " << round;
        }
    };
    race([&](RecordingLink& link) { return std::make_unique<ExtensionConnection>(bridge, token, link); },
        bridge.sessions.extension_peer, bridge.extension_connected);
    race([&](RecordingLink& link) { return std::make_unique<PptxConnection>(bridge, token, link); },
        bridge.sessions.presentation_peer, bridge.pptx_connected);
}

// The limit of 2 applies to each peer kind separately; when a join goes past it, the oldest socket
// that is not the active one is closed.
TEST(SocketRoster, PastTheLimitTheOldestSocketThatIsNotActiveIsClosed)
{
    SocketRoster roster(2);
    std::vector<std::string> closed;
    auto closer = [&closed](std::string id) { return [&closed, id] { closed.push_back(id); }; };
    // join returns the handle that leave needs; the last argument names the connection that holds
    // the bridge.
    auto first = roster.join(PeerKind::presentation, "a", closer("a"), std::nullopt);
    (void)roster.join(PeerKind::presentation, "b", closer("b"), std::nullopt);
    (void)roster.join(PeerKind::extension, "x", closer("x"), std::nullopt);
    EXPECT_TRUE(closed.empty()) << "each endpoint has its own limit";

    // "a" holds the bridge: the next oldest goes.
    (void)roster.join(PeerKind::presentation, "c", closer("c"), std::string("a"));
    EXPECT_EQ(closed, std::vector<std::string>({ "b" }));
    EXPECT_EQ(roster.size(PeerKind::presentation), 2u);

    // After "a" leaves, only "c" remains, so "d" fits; "e" then goes past the limit, and "c", the
    // oldest that is not active, is closed.
    roster.leave(first);
    (void)roster.join(PeerKind::presentation, "d", closer("d"), std::string("d"));
    EXPECT_EQ(closed, std::vector<std::string>({ "b" })) << "a socket that left makes room";
    (void)roster.join(PeerKind::presentation, "e", closer("e"), std::string("e"));
    EXPECT_EQ(closed, std::vector<std::string>({ "b", "c" }));
}

} // namespace
} // namespace hub::bridge
