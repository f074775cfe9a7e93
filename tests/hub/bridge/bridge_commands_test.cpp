// The chart page's bridge commands through the real command dispatch: the
// bridge status, and sending a window's chart to the active Slides tab.

#include "hub/bridge/bridge_sessions.h"
#include "hub/shell_fixture.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// Answers open_chart at once with `answer`.
class SlidesPeer : public hub::bridge::BridgePeer {
public:
    hub::bridge::BridgeRpcResult answer;
    json last;
    void call(json message, std::chrono::milliseconds, hub::bridge::RpcDone done) override
    {
        last = message;
        done(answer);
    }
};

class BridgeCommands : public test_support::ShellTest {
protected:
    void SetUp() override
    {
        make_app({ "quillframe", "--silent-boot" });
        label = open_window();
    }
    std::shared_ptr<SlidesPeer> connect_with_tab(std::optional<std::string> slide)
    {
        auto& bridge = hub().state.bridge;
        auto peer = std::make_shared<SlidesPeer>();
        *bridge.sessions.extension_peer.lock() = peer;
        bridge.extension_connected = true;
        bridge.syncing = false;
        hub::bridge::TabPayload tab;
        tab.tab_id = -4;
        tab.presentation_id = "deck";
        tab.slide_id = slide;
        hub::bridge::upsert_bridge_tab(bridge.sessions, tab, true);
        return peer;
    }
    std::string label;
};

TEST_F(BridgeCommands, StatusNamesTheActivePresentationOnceReconciled)
{
    auto before = call(label, "hub_bridge_status");
    ASSERT_TRUE(before->ok());
    EXPECT_EQ(before->value()["activePresentation"], nullptr);
    EXPECT_EQ(before->value()["extensionConnected"], false);
    EXPECT_EQ(before->value()["hubEpoch"], hub().state.bridge.hub_epoch);
    connect_with_tab("s1");
    auto after = call(label, "hub_bridge_status");
    EXPECT_EQ(after->value()["activePresentation"]["presentationId"], "deck");
    EXPECT_EQ(after->value()["syncing"], false);
}

TEST_F(BridgeCommands, SendingToSlidesNeedsTheExtensionAndATab)
{
    auto refused = call(label, "hub_send_chart_to_slides", { { "windowLabel", label } });
    EXPECT_FALSE(refused->ok());
    EXPECT_EQ(refused->value(), "Chrome extension is not connected");

    auto peer = connect_with_tab(std::nullopt);
    peer->answer.ok = true;
    peer->answer.object_id = "obj-1";
    auto sent = call(label, "hub_send_chart_to_slides", { { "windowLabel", label } });
    ASSERT_TRUE(sent->ok()) << sent->value();
    // The page gets the members in the order ok, error, objectId.
    EXPECT_EQ(sent->text(), R"({"ok":true,"objectId":"obj-1"})");
    EXPECT_EQ(peer->last["type"], "open_chart");
    EXPECT_EQ(peer->last["payload"]["slideId"], nullptr);
    EXPECT_EQ(peer->last["payload"]["tabId"], -4);
    EXPECT_EQ(peer->last["payload"]["windowLabel"], label);

    peer->answer.ok = false;
    peer->answer.error = "slide is locked";
    peer->answer.object_id.reset();
    auto failed = call(label, "hub_send_chart_to_slides", { { "windowLabel", label } });
    ASSERT_TRUE(failed->ok()) << "a refusal by the extension is an answer";
    EXPECT_EQ(failed->text(), R"({"ok":false,"error":"slide is locked"})");
    peer->answer.object_id = "obj-2";
    auto both = call(label, "hub_send_chart_to_slides", { { "windowLabel", label } });
    EXPECT_EQ(both->text(), R"({"ok":false,"error":"slide is locked","objectId":"obj-2"})");
}

} // namespace
