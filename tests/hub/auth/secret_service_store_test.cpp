// Against a real Secret Service. Runs where a session bus with an unlocked
// keyring is available (the test script starts one with dbus-run-session and
// gnome-keyring-daemon) and skips elsewhere. It uses entries of its own, so a
// developer's real session is never touched.

#include "hub/auth/credential_store.h"
#include "hub/auth/session_state.h"

#include "common/env.h"
#include "common/random.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <variant>

using namespace std::chrono_literals;

namespace {

struct TestEntry {
    hub::auth::CredentialEntry entry;
    std::shared_ptr<hub::auth::CredentialStore> store;
};

// A store on a fresh entry, or the reason it cannot be used here.
std::variant<TestEntry, std::string> usable_store()
{
    if (!common::read_env("DBUS_SESSION_BUS_ADDRESS"))
        return std::string("no session bus");
    TestEntry test;
    test.entry.user = "hub-session-test-" + common::random_hex(6);
    test.entry.label = test.entry.user + ".com.quillframe.app";
    test.store = hub::auth::make_secret_service_store(test.entry);

    // A keyring that waits for a password prompt never answers. A detached
    // worker, not std::async, whose future would wait for it on the way out.
    using ReadResult = common::Result<std::optional<std::string>>;
    auto answer = std::make_shared<std::promise<ReadResult>>();
    auto probe = answer->get_future();
    std::thread([store = test.store, answer] { answer->set_value(store->read_secret()); }).detach();
    if (probe.wait_for(5s) != std::future_status::ready)
        return std::string("the Secret Service did not answer (locked keyring?)");
    auto initial = probe.get();
    if (!initial)
        return "no usable Secret Service: " + initial.error().message;
    // Reading works even without a default collection; writing does not.
    if (auto written = test.store->write_secret("{}"); !written)
        return "the Secret Service refused a write: " + written.error().message;
    if (auto deleted = test.store->delete_secret(); !deleted)
        return "the Secret Service refused a delete: " + deleted.error().message;
    return test;
}

TEST(SecretServiceStore, WritesReadsAndDeletesTheEntry)
{
    auto usable = usable_store();
    if (auto* reason = std::get_if<std::string>(&usable))
        GTEST_SKIP() << *reason;
    auto store = std::get<TestEntry>(usable).store;

    EXPECT_EQ(*store->read_secret(), std::nullopt);
    const std::string secret = R"({"token":"t-)" + common::random_hex(8) + R"(","name":"Ånn"})";
    ASSERT_TRUE(store->write_secret(secret));
    auto read = store->read_secret();
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, secret);

    ASSERT_TRUE(store->write_secret(R"({"token":"replaced"})"));
    EXPECT_EQ(*store->read_secret(), R"({"token":"replaced"})");

    ASSERT_TRUE(store->delete_secret());
    EXPECT_EQ(*store->read_secret(), std::nullopt);
    EXPECT_TRUE(store->delete_secret()) << "deleting a missing entry succeeds";
}

TEST(SecretServiceStore, SessionSurvivesARestartInTheKeyring)
{
    auto usable = usable_store();
    if (auto* reason = std::get_if<std::string>(&usable))
        GTEST_SKIP() << *reason;
    auto store = std::get<TestEntry>(usable).store;
    test_support::TempDir home;
    test_support::ScopedEnv home_env("HOME", home.path().c_str());
    test_support::ScopedEnv mode_env("QUILLFRAME_SESSION_STORE", nullptr);
    auto start = [&] {
        hub::auth::SessionStateOptions options;
        options.storage.credential_store = store;
        options.storage.app_data_dir = [&] { return std::optional(home.path() / "app-data"); };
        return std::make_unique<hub::auth::SessionState>(std::move(options));
    };

    const hub::auth::Session session { "tok-" + common::random_hex(8), "Ann", "ann@example.com" };
    {
        auto first = start();
        ASSERT_TRUE(first->set_session(session));
        EXPECT_FALSE(first->storage().degraded());
    }
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".quillframe" / "session.json"));
    auto restarted = start();
    EXPECT_EQ(restarted->load_session(), session);
    restarted->clear_session();
    EXPECT_EQ(*store->read_secret(), std::nullopt);
}

} // namespace
