#include "auth_test_support.h"

#include "common/atomic_file.h"
#include "hub/auth/auth_text.h"
#include "hub/auth/session_commands.h"
#include "hub/auth/session_state.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using hub::auth::CredentialErrorKind;
using hub::auth::Session;
using hub::auth::SessionState;
using namespace std::chrono_literals;

namespace {

class SessionStorageTest : public testing::Test {
protected:
    std::unique_ptr<SessionState> start(std::chrono::milliseconds read_timeout = 2s)
    {
        hub::auth::SessionStateOptions options;
        options.storage.credential_store = store;
        options.storage.credential_read_timeout = read_timeout;
        options.storage.app_data_dir = [this] { return std::optional(app_dir()); };
        options.storage.log = logs.sink();
        options.clock = clock.source();
        return std::make_unique<SessionState>(std::move(options));
    }

    std::filesystem::path state_dir() const { return home.path() / ".quillframe"; }
    std::filesystem::path session_file() const { return state_dir() / "session.json"; }
    std::filesystem::path marker() const { return state_dir() / "keychain-adopted"; }
    std::filesystem::path app_dir() const { return home.path() / "app-data"; }

    void write_session_file(std::string_view content)
    {
        std::filesystem::create_directories(state_dir());
        ASSERT_TRUE(common::write_file_atomically(session_file(), content, 0600));
    }
    void write_page_store(std::string_view content)
    {
        std::filesystem::create_directories(app_dir());
        ASSERT_TRUE(common::write_file_atomically(app_dir() / "qf-store.json", content));
    }
    std::optional<std::string> session_file_content() const { return common::read_whole_file(session_file()); }

    test_support::TempDir home;
    test_support::ScopedEnv home_env { "HOME", home.path().c_str() };
    test_support::ScopedEnv profile_env { "USERPROFILE", nullptr };
    test_support::ScopedEnv mode_env { "QUILLFRAME_SESSION_STORE", nullptr };
    std::shared_ptr<auth_test::FakeCredentialStore> store = std::make_shared<auth_test::FakeCredentialStore>();
    auth_test::LogRecorder logs;
    auth_test::FakeClock clock;
};

const Session ann { "tok-ann", "Ann", "ann@example.com" };
const std::string ann_compact = R"({"token":"tok-ann","name":"Ann","email":"ann@example.com"})";

TEST_F(SessionStorageTest, ReadsStoreModeFreshOnEveryCall)
{
    struct Case { const char* value; bool keychain; };
    const Case cases[] = { { nullptr, true }, { "file", false }, { " file\t", false }, { "File", true },
        { "", true }, { "keychain", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        test_support::ScopedEnv mode("QUILLFRAME_SESSION_STORE", c.value);
        EXPECT_EQ(hub::auth::session_store_uses_keychain(), c.keychain);
    }
}

TEST_F(SessionStorageTest, CredentialModeLoadsTheEntryOnceAndSurvivesRestart)
{
    auto first = start();
    ASSERT_TRUE(first->set_session(ann));
    EXPECT_EQ(store->stored(), ann_compact);
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    EXPECT_FALSE(first->storage().degraded());

    auto restarted = start();
    EXPECT_EQ(restarted->load_session(), ann);
    EXPECT_EQ(restarted->load_session(), ann);
    EXPECT_EQ(store->reads, 1) << "a process reads the stores once";
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(SessionStorageTest, CredentialModeMovesSessionFileIntoTheEntry)
{
    write_session_file(R"({"token":"tok-ann","name":"Ann","email":"ann@example.com","plan":"pro"})");
    auto state = start();
    EXPECT_EQ(state->load_session(), ann);
    EXPECT_EQ(store->stored(), ann_compact) << "the extra key is not carried over";
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    EXPECT_FALSE(state->storage().degraded());
}

TEST_F(SessionStorageTest, CredentialModeAdoptsThePagesToken)
{
    write_page_store(R"({"qf_token":" abc ","qf_hub_user":{"name":"Bo","email":7},"other":1})");
    auto state = start();
    EXPECT_EQ(state->load_session(), (Session { "abc", "Bo", std::nullopt }));
    EXPECT_EQ(store->stored(), R"({"token":"abc","name":"Bo"})");
    EXPECT_TRUE(std::filesystem::exists(app_dir() / "qf-store.json")) << "the page's file is only read";
}

TEST_F(SessionStorageTest, PageStoreWithoutAUsableTokenGivesNothing)
{
    for (const char* content : { R"({"qf_token":"   "})", R"({"qf_token":5})", "not json", R"(["qf_token"])" }) {
        SCOPED_TRACE(content);
        write_page_store(content);
        EXPECT_EQ(start()->load_session(), std::nullopt);
    }
    EXPECT_EQ(store->writes, 0);
}

TEST_F(SessionStorageTest, UnreadableOrBlankSecretsAreNoSessionSilently)
{
    for (const char* secret : { "not json", R"({"token":"  "})", R"({"token":"a","token":"b"})" }) {
        SCOPED_TRACE(secret);
        store->secret = secret;
        auto state = start();
        EXPECT_EQ(state->load_session(), std::nullopt);
        EXPECT_FALSE(state->storage().degraded());
    }
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(SessionStorageTest, StoreThatNeverAnswersFallsBackToTheFileAfterTheDeadline)
{
    store->block_reads = true;
    write_session_file(R"({"token":"tok-file"})");
    auto state = start(150ms);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(state->load_session(), (Session { "tok-file", std::nullopt, std::nullopt }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(logs.lines(), std::vector<std::string> { std::string(hub::auth::text::log_read_timed_out) });
    EXPECT_TRUE(state->storage().degraded());
    EXPECT_TRUE(std::filesystem::exists(session_file()));
    store->release_reads(); // the late answer is dropped unseen
}

TEST_F(SessionStorageTest, FailedStoreAdoptsThePagesTokenIntoTheFile)
{
    store->read_error = hub::auth::credential_error(CredentialErrorKind::entry_unavailable, "no OS credential store: no bus");
    write_page_store(R"({"qf_token":"page-tok"})");
    auto state = start();
    EXPECT_EQ(state->load_session(), (Session { "page-tok", std::nullopt, std::nullopt }));
    EXPECT_EQ(session_file_content(), "{\n  \"token\": \"page-tok\"\n}");
    EXPECT_EQ(logs.lines(), std::vector<std::string> { "[session] no OS credential store available: no OS credential store: no bus" });
    EXPECT_TRUE(state->storage().degraded());
}

TEST_F(SessionStorageTest, FailedReadIsLoggedWithTheStoresError)
{
    store->read_error = hub::auth::credential_error(CredentialErrorKind::operation_failed, "locked");
    EXPECT_EQ(start()->load_session(), std::nullopt);
    EXPECT_EQ(logs.lines(), std::vector<std::string> { "[session] could not read the OS credential store: locked" });
}

TEST_F(SessionStorageTest, SecondCredentialWriteIsARetryThatStillWins)
{
    write_session_file(R"({"token":"old"})");
    store->write_errors = { hub::auth::credential_error(CredentialErrorKind::operation_failed, "busy") };
    auto state = start();
    ASSERT_TRUE(state->set_session(ann));
    EXPECT_EQ(store->stored(), ann_compact);
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    EXPECT_EQ(logs.lines(), std::vector<std::string> {
        "[session] credential store write succeeded on retry (first: failed to write to the OS credential store: busy)" });
    EXPECT_FALSE(state->storage().degraded());
}

TEST_F(SessionStorageTest, TwoFailedCredentialWritesFallBackToAPrivateFile)
{
    store->write_errors = { hub::auth::credential_error(CredentialErrorKind::operation_failed, "one"),
        hub::auth::credential_error(CredentialErrorKind::operation_failed, "two") };
    auto state = start();
    ASSERT_TRUE(state->set_session(ann));
    EXPECT_EQ(logs.lines(), std::vector<std::string> { "[session] no usable credential store on windows, storing the "
                                                       "session in a file instead: failed to write to the OS credential "
                                                       "store: two" });
    EXPECT_EQ(session_file_content(),
        "{\n  \"token\": \"tok-ann\",\n  \"name\": \"Ann\",\n  \"email\": \"ann@example.com\"\n}");
    struct stat info {};
    ASSERT_EQ(::stat(session_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(state_dir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(state->storage().degraded());
    EXPECT_EQ(start()->load_session(), ann) << "the file-held session survives a restart";
}

TEST_F(SessionStorageTest, OversizedSessionNeverReachesTheCredentialStore)
{
    Session huge { std::string(1300, 'x'), std::nullopt, std::nullopt };
    auto state = start();
    ASSERT_TRUE(state->set_session(huge));
    EXPECT_EQ(store->writes, 0);
    EXPECT_EQ(store->stored(), std::nullopt);
    EXPECT_TRUE(state->storage().degraded());
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_TRUE(logs.lines()[0].starts_with(hub::auth::text::log_falling_back_to_file));
    EXPECT_EQ(start()->load_session(), huge);
}

TEST_F(SessionStorageTest, FailedSaveLeavesTheStateAlone)
{
    test_support::ScopedEnv file_mode("QUILLFRAME_SESSION_STORE", "file");
    test_support::ScopedEnv no_home("HOME", nullptr);
    auto state = start();
    auto saved = state->set_session(ann);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "neither HOME nor USERPROFILE is set");
    EXPECT_EQ(hub::auth::hub_session_token(*state), nullptr);
}

TEST_F(SessionStorageTest, FileModeMovesTheEntryOutOnceAndNeverReadsTheStoreAgain)
{
    test_support::ScopedEnv file_mode("QUILLFRAME_SESSION_STORE", " file ");
    std::filesystem::create_directories(state_dir());
    store->secret = ann_compact;
    EXPECT_EQ(start()->load_session(), ann);
    EXPECT_EQ(common::read_whole_file(marker()), "1\n");
    EXPECT_EQ(store->stored(), std::nullopt) << "the entry is deleted once the file holds the session";
    ASSERT_TRUE(std::filesystem::exists(session_file()));

    std::filesystem::remove(session_file());
    store->secret = ann_compact;
    EXPECT_EQ(start()->load_session(), std::nullopt);
    EXPECT_EQ(store->reads, 1) << "with the marker in place the store is not read";
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(SessionStorageTest, FileModeSessionSurvivesRestartAndANewSignInMarksDegraded)
{
    test_support::ScopedEnv file_mode("QUILLFRAME_SESSION_STORE", "file");
    write_session_file(R"({"token":"tok-file","name":null})");
    auto state = start();
    EXPECT_EQ(state->load_session(), (Session { "tok-file", std::nullopt, std::nullopt }));
    EXPECT_FALSE(state->storage().degraded());
    EXPECT_EQ(store->reads, 0);

    ASSERT_TRUE(state->set_session(ann));
    EXPECT_TRUE(state->storage().degraded());
    EXPECT_EQ(store->writes, 0);
    EXPECT_EQ(start()->load_session(), ann);
}

TEST_F(SessionStorageTest, FileModeAdoptsThePagesTokenWhenTheStoreHasNothing)
{
    test_support::ScopedEnv file_mode("QUILLFRAME_SESSION_STORE", "file");
    write_page_store(R"({"qf_token":"page-tok","qf_hub_user":{"email":"p@x.io"}})");
    EXPECT_EQ(start()->load_session(), (Session { "page-tok", std::nullopt, "p@x.io" }));
    EXPECT_EQ(session_file_content(), "{\n  \"token\": \"page-tok\",\n  \"email\": \"p@x.io\"\n}");
    EXPECT_FALSE(std::filesystem::exists(marker())) << "the marker is never a reason to create the folder";
}

TEST_F(SessionStorageTest, SignOutEmptiesBothStoresQuietly)
{
    store->delete_error = std::nullopt;
    auto state = start();
    write_session_file(R"({"token":"t"})");
    state->clear_session();
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    EXPECT_EQ(store->deletes, 1);
    EXPECT_TRUE(logs.lines().empty()) << "deleting a missing entry is not an error";

    store->delete_error = hub::auth::credential_error(CredentialErrorKind::operation_failed, "denied");
    state->clear_session();
    EXPECT_EQ(logs.lines(), std::vector<std::string> { "[session] could not clear the OS credential store: denied" });
}

TEST_F(SessionStorageTest, SessionCommandsAnswerFromTheLoadedState)
{
    auto state = start();
    EXPECT_EQ(hub::auth::hub_session_token(*state), nullptr);
    EXPECT_EQ(hub::auth::hub_session_status(*state).dump(),
        R"({"degraded":false,"devAuthBypass":false,"email":null,"name":null,"signedIn":false})");
    EXPECT_EQ(store->reads, 1);

    ASSERT_TRUE(state->set_session(Session { " spaced ", "Ann", std::nullopt }));
    EXPECT_EQ(hub::auth::hub_session_token(*state), " spaced ") << "the token is handed out exactly as held";
    EXPECT_EQ(hub::auth::hub_session_status(*state).dump(),
        R"({"degraded":false,"devAuthBypass":false,"email":null,"name":"Ann","signedIn":true})");

    state->storage().set_degraded(true);
    EXPECT_EQ(hub::auth::hub_clear_session(*state), nullptr);
    EXPECT_EQ(hub::auth::hub_session_status(*state).dump(),
        R"({"degraded":true,"devAuthBypass":false,"email":null,"name":null,"signedIn":false})");
    EXPECT_EQ(start()->load_session(), std::nullopt) << "signed out for good";
    EXPECT_EQ(store->reads, 2);
}

TEST_F(SessionStorageTest, ConcurrentCallersWaitForTheOneFirstLoad)
{
    store->secret = ann_compact;
    store->block_reads = true;
    auto state = start(5s);
    std::vector<std::thread> callers;
    std::vector<std::optional<Session>> seen(4);
    for (size_t index = 0; index < seen.size(); ++index)
        callers.emplace_back([&, index] { seen[index] = state->load_session(); });
    while (store->reads == 0)
        std::this_thread::yield();
    store->release_reads();
    for (auto& caller : callers)
        caller.join();
    for (const auto& session : seen)
        EXPECT_EQ(session, ann);
    EXPECT_EQ(store->reads, 1);
}

TEST_F(SessionStorageTest, ValidationStatementsAgeOutAfterFiveMinutes)
{
    auto state = start();
    EXPECT_EQ(state->cached_session_validation(), hub::auth::CachedValidation::unknown);
    EXPECT_EQ(hub::auth::set_hub_authenticated(*state, false), nullptr);
    clock.advance(299'900ms);
    EXPECT_EQ(state->cached_session_validation(), hub::auth::CachedValidation::invalid);
    clock.advance(100ms);
    EXPECT_EQ(state->cached_session_validation(), hub::auth::CachedValidation::unknown);

    ASSERT_TRUE(state->set_session(ann));
    EXPECT_EQ(state->cached_session_validation(), hub::auth::CachedValidation::valid) << "a sign-in counts as valid";
    EXPECT_EQ(state->load_session(), ann) << "the page's statement does not touch the session";
}

TEST_F(SessionStorageTest, AnAnswerAboutOneTokenNeverCountsForAnother)
{
    auto state = start();
    ASSERT_TRUE(state->set_session(ann));
    EXPECT_EQ(state->cached_session_validation_for(ann.token), hub::auth::CachedValidation::valid);
    EXPECT_EQ(state->cached_session_validation_for("tok-old"), hub::auth::CachedValidation::unknown);

    clock.advance(300s);
    // A check of the token held before this sign-in answers late: dropped.
    state->record_session_validation_for("tok-old", true);
    EXPECT_EQ(state->cached_session_validation_for(ann.token), hub::auth::CachedValidation::unknown);
    state->record_session_validation_for(ann.token, true);
    EXPECT_EQ(state->cached_session_validation_for(ann.token), hub::auth::CachedValidation::valid);
}

} // namespace
