// The bridge's mirror of tabs and sessions: upserts, ages, the active tab and
// the tray's counts.

#include "hub/shell/app_state.h"

#include <gtest/gtest.h>

namespace hub::bridge {
namespace {

// Fixed starting time for the injected clock; the 1000000 that appears as lastSeenMs in the
// serialization test comes straight from this value.
constexpr uint64_t start_ms = 1'000'000;

class BridgeState : public ::testing::Test {
protected:
    // The fixture owns one AppState per test, so every test starts with an empty tab and session
    // store.
    BridgeState()
    {
        // Swaps the store's clock for one that reads the fixture's now, so a test moves time just
        // by assigning to now; the lambda captures this, so it depends on the fixture being alive
        // whenever the store reads the clock.
        bridge.sessions.clock = [this] { return now; };
    }
    // Marks the extension connected; with reconciled false it leaves syncing set, which the tests
    // show hides tabs and sessions from snapshots and from active-tab selection.
    void connect_extension(bool reconciled = true)
    {
        bridge.extension_connected = true;
        bridge.syncing = !reconciled;
    }
    // The presentation id comes from the tab id, so tab(-3) gives "pres--3" as the wire test
    // expects; active defaults to empty so a test can check both a stated and an unstated flag.
    static TabPayload tab(int64_t id, std::optional<bool> active = std::nullopt)
    {
        TabPayload payload;
        payload.tab_id = id;
        payload.presentation_id = "pres-" + std::to_string(id);
        payload.is_active = active;
        return payload;
    }
    // Copies the stored tab out under the store's lock; at() throws if no tab has that id.
    BridgeTab stored_tab(int64_t id) { return bridge.sessions.tabs.lock()->at(id); }

    uint64_t now = start_ms;
    AppState state;
    BrowserBridgeState& bridge = state.bridge;
};

// The third argument to upsert_bridge_tab separates a register (true) from an update (false), as
// the messages below show: an update never creates a tab, and a register with no is_active stores
// the tab as active.
TEST_F(BridgeState, TabUpdatesChangeOnlyRegisteredTabsAndKeepWhatTheyDoNotSay)
{
    upsert_bridge_tab(bridge.sessions, tab(1), false);
    EXPECT_TRUE(bridge.sessions.tabs.lock()->empty()) << "an update for an unknown tab";

    auto first = tab(1);
    first.title = "Deck";
    first.url = "https://docs.google.com/presentation/d/1";
    first.slide_id = "s1";
    upsert_bridge_tab(bridge.sessions, first, true);
    EXPECT_TRUE(stored_tab(1).is_active) << "a register without the flag is active";

    auto inactive = tab(1, false);
    upsert_bridge_tab(bridge.sessions, inactive, false);
    EXPECT_FALSE(stored_tab(1).is_active);

    auto update = tab(1);
    // An update with empty title and url keeps the stored ones, while an empty slide id replaces
    // the stored one.
    update.title = "";
    update.url = "";
    update.slide_id = "";
    // Moving the clock by 10 lets the check below see that the update refreshed last_seen_ms to
    // 1000010.
    now += 10;
    upsert_bridge_tab(bridge.sessions, update, false);
    auto stored = stored_tab(1);
    EXPECT_EQ(stored.title, "Deck");
    EXPECT_EQ(stored.url, "https://docs.google.com/presentation/d/1");
    EXPECT_EQ(stored.slide_id, "") << "an empty slide id counts as given";
    EXPECT_FALSE(stored.is_active) << "an update without the flag keeps the stored one";
    EXPECT_EQ(stored.last_seen_ms, start_ms + 10);
}

TEST_F(BridgeState, TabsGoStaleAfter45SecondsAndAwayAfter90)
{
    connect_extension();
    upsert_bridge_tab(bridge.sessions, tab(1), true);
    // Takes a fresh snapshot on each call, so each clock change below is seen and pruning can
    // happen.
    auto rows = [&] { return snapshot_bridge_tabs(bridge.sessions, bridge.flags()).rows; };
    // Both limits are inclusive: at exactly 45000 ms the tab is fresh and at 45001 it is stale; at
    // 90000 it is still listed, and at 90001 the snapshot drops it from the store itself.
    now = start_ms + 45'000;
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_FALSE(rows()[0].stale);
    now = start_ms + 45'001;
    EXPECT_TRUE(rows()[0].stale);
    EXPECT_FALSE(active_slides_tab(bridge.sessions, bridge.flags())) << "only stale tabs";
    now = start_ms + 90'000;
    EXPECT_EQ(rows().size(), 1u);
    now = start_ms + 90'001;
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(bridge.sessions.tabs.lock()->empty());
}

TEST_F(BridgeState, TheActiveTabIsTheNewestActiveFreshOneElseTheNewestFreshOne)
{
    connect_extension(false);
    // Tab 1 is stored while syncing, but the lookup below returns nothing until the extension has
    // reconciled.
    upsert_bridge_tab(bridge.sessions, tab(1, true), true);
    EXPECT_FALSE(active_slides_tab(bridge.sessions, bridge.flags())) << "not while syncing";
    connect_extension();
    now += 5;
    upsert_bridge_tab(bridge.sessions, tab(2, true), true);
    now += 5;
    upsert_bridge_tab(bridge.sessions, tab(3, false), true);
    // Tab 2 wins because it is active and newer than tab 1; tab 3 is newer still but says it is
    // inactive.
    EXPECT_EQ(active_slides_tab(bridge.sessions, bridge.flags())->tab_id, 2);
    // These updates clear both active flags and refresh last_seen_ms; tab 1 is touched last, and
    // the fallback then picks it.
    upsert_bridge_tab(bridge.sessions, tab(2, false), false);
    upsert_bridge_tab(bridge.sessions, tab(1, false), false);
    EXPECT_EQ(active_slides_tab(bridge.sessions, bridge.flags())->tab_id, 1) << "most recently seen, none active";
}

TEST_F(BridgeState, SessionUpsertsFollowRevisionsTabsAndTheActiveFlag)
{
    connect_extension();
    SessionPayload payload;
    payload.tab_id = 4;
    // A payload with no session id gets a generated 36-character UUID, the default title "CE
    // chart" and the chart reference "ce:" followed by that id.
    auto made = upsert_ce_session(bridge.sessions, payload, true);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), 36u) << "a fresh UUID when no id is given";
    auto rows = snapshot_ce_sessions(bridge.sessions, bridge.flags());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "CE chart");
    EXPECT_EQ(rows[0].chart_ref, "ce:" + *made);

    SessionPayload same_tab;
    same_tab.session_id = "b";
    same_tab.tab_id = 4;
    same_tab.revision = 5;
    same_tab.is_active = true;
    // A second extension session for tab 4 replaces the first, so the generated id is gone from
    // the store.
    ASSERT_TRUE(upsert_ce_session(bridge.sessions, same_tab, true));
    EXPECT_EQ(bridge.sessions.ce_sessions.lock()->count(*made), 0u) << "one extension session per tab";

    SessionPayload older = same_tab;
    older.revision = 4;
    older.title = "Older";
    // A lower revision is refused and returns empty; an equal revision is applied and returns the
    // id; a reset is_active keeps the stored flag.
    EXPECT_FALSE(upsert_ce_session(bridge.sessions, older, false));
    SessionPayload equal = same_tab;
    equal.title = "Equal";
    equal.is_active.reset();
    EXPECT_EQ(upsert_ce_session(bridge.sessions, equal, false), "b");
    EXPECT_EQ(bridge.sessions.ce_sessions.lock()->at("b").title, "Equal");

    SessionPayload unknown;
    unknown.session_id = "nobody";
    // An update (false) for a session id that was never registered is refused.
    EXPECT_FALSE(upsert_ce_session(bridge.sessions, unknown, false));

    SessionPayload other;
    other.session_id = "c";
    other.is_active = true;
    ASSERT_TRUE(upsert_ce_session(bridge.sessions, other, true));
    // Registering "c" as active clears the flag on "b", even though the two have different tabs.
    EXPECT_FALSE(bridge.sessions.ce_sessions.lock()->at("b").is_active) << "one active session per peer";

    // The add-in's sessions share no tab rule and default another title.
    SessionPayload pptx;
    pptx.session_id = "p";
    pptx.tab_id = 4;
    // Two add-in sessions on the same tab both stay; the one-per-tab rule applies only to
    // extension sessions.
    ASSERT_TRUE(upsert_pptx_session(bridge.sessions, pptx, true));
    pptx.session_id = "q";
    ASSERT_TRUE(upsert_pptx_session(bridge.sessions, pptx, true));
    EXPECT_EQ(snapshot_pptx_sessions(bridge.sessions).size(), 2u);
    EXPECT_EQ(bridge.sessions.pptx_sessions.lock()->at("p").title, "PowerPoint chart");
    // The overload without flags lists every add-in session; the one taking flags hides them while
    // pptx_connected is false.
    EXPECT_TRUE(snapshot_pptx_sessions(bridge.sessions, bridge.flags()).empty()) << "the add-in is not connected";

    bridge.syncing = true;
    EXPECT_TRUE(snapshot_ce_sessions(bridge.sessions, bridge.flags()).empty()) << "hidden while syncing";
}

TEST_F(BridgeState, TheTrayCountsTabsAndDistinctPresentations)
{
    // With no add-in connected and no sessions, the count is zero.
    EXPECT_EQ(bridge_tray_summary(state).pptx_presentations, 0u);
    bridge.pptx_connected = true;
    EXPECT_EQ(bridge_tray_summary(state).pptx_presentations, 1u) << "a connected add-in counts one";
    // The presentation ids " deck " and "deck" count as one, so ids are compared after trimming
    // whitespace: two presentations in all.
    for (auto [id, presentation] : { std::pair { "a", " deck " }, std::pair { "b", "deck" }, std::pair { "c", "other" } }) {
        SessionPayload session;
        session.session_id = id;
        session.presentation_id = presentation;
        (void)upsert_pptx_session(bridge.sessions, session, true);
    }
    EXPECT_EQ(bridge_tray_summary(state).pptx_presentations, 2u);

    // A tab registered while syncing still counts in slides_tabs, but slides_connected stays false
    // until reconciliation.
    connect_extension(false);
    upsert_bridge_tab(bridge.sessions, tab(1), true);
    auto summary = bridge_tray_summary(state);
    EXPECT_EQ(summary.slides_tabs, 1u);
    EXPECT_FALSE(summary.slides_connected) << "syncing";
}

TEST_F(BridgeState, SnapshotRowsWriteTheWireKeys)
{
    connect_extension();
    auto payload = tab(-3, true);
    payload.slide_id = "s";
    upsert_bridge_tab(bridge.sessions, payload, true);
    auto row = serialize_tab_snapshot(snapshot_bridge_tabs(bridge.sessions, bridge.flags()).rows.at(0));
    // nlohmann::json objects dump their keys in sorted order, so this string lists the wire keys
    // alphabetically.
    EXPECT_EQ(row.dump(),
        R"({"isActive":true,"lastSeenMs":1000000,"presentationId":"pres--3","slideId":"s","stale":false,"tabId":-3,"title":"","url":""})");
    SessionPayload session;
    session.session_id = "x";
    (void)upsert_pptx_session(bridge.sessions, session, true);
    // An add-in session registered without a flag shows isActive true, revision 0, ready false and
    // a "pptx:" chart reference.
    EXPECT_EQ(serialize_session_snapshot(snapshot_pptx_sessions(bridge.sessions).at(0)).dump(),
        R"({"chartRef":"pptx:x","isActive":true,"lastSeenMs":1000000,"ready":false,"revision":0,"sessionId":"x","title":"PowerPoint chart"})");
}

} // namespace
} // namespace hub::bridge
