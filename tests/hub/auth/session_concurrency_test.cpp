// The session commands never hold up their caller on the credential store:
// the page's calls return at once and are answered once from the session's
// own thread, holding no background worker while they wait,
// no store call runs under the state lock, and every store call has a
// deadline after which it is cancelled or, if it never started, dropped.

#include "auth_test_support.h"

#include "hub/shell/app_state.h"
#include "hub/auth/auth_text.h"
#include "hub/auth/session_state.h"
#include "hub/shell/command_dispatch.h"
#include "hub/fakes/fake_desktop.h"
#include "hub/shell/hub_context.h"
#include "hub/runtime/task_runtime.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>

using hub::auth::Session;
using hub::auth::SessionState;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Ann's record as the fake store holds it; the status answers below expect her name and email back
// from this text.
const Session ann { "tok-ann", "Ann", "ann@example.com" };
const std::string ann_compact = R"({"token":"tok-ann","name":"Ann","email":"ann@example.com"})";
// Bob has no email, so his record differs from Ann's in shape as well as in token.
const Session bob { "tok-bob", "Bob", std::nullopt };

// Every answer a page would receive, in order, for any number of calls.
class AnswerLog {
public:
    // resolved is false for a reject, and value then holds the error sent instead of a result.
    struct Answer {
        std::string command;
        bool resolved = false;
        json value;
    };

    // Each responder gets its own Sink that tags every answer with the command name, so answers
    // from concurrent calls can be told apart in one log.
    hub::platform::CommandResponder responder(const std::string& command)
    {
        return hub::platform::CommandResponder(command, std::make_unique<Sink>(*this, command));
    }

    // Returns false if fewer than count answers arrive within the timeout; answers arriving later
    // still go into the log.
    bool wait_for(size_t count, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_answers.size() >= count; });
    }

    // Returns a copy taken under the lock, so callers can index it while other threads keep
    // adding.
    std::vector<Answer> answers()
    {
        std::scoped_lock lock(m_mutex);
        return m_answers;
    }

private:
    struct Sink final : hub::platform::CommandResponder::Sink {
        Sink(AnswerLog& log, std::string command) : log(log), command(std::move(command)) { }
        void resolve(json value) override { log.add({ command, true, std::move(value) }); }
        void reject(json error) override { log.add({ command, false, std::move(error) }); }
        AnswerLog& log;
        std::string command;
    };

    // notify_all wakes every wait_for caller, each of which rechecks its own count.
    void add(Answer answer)
    {
        std::scoped_lock lock(m_mutex);
        m_answers.push_back(std::move(answer));
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Answer> m_answers;
};

class SessionConcurrencyTest : public testing::Test {
protected:
    // read_timeout bounds the credential store read, and call_timeout bounds the writes and
    // deletes, as the later tests show.
    std::unique_ptr<SessionState> start(std::chrono::milliseconds read_timeout, std::chrono::milliseconds call_timeout)
    {
        hub::auth::SessionStateOptions options;
        options.storage.credential_store = store;
        options.storage.credential_read_timeout = read_timeout;
        options.storage.credential_call_timeout = call_timeout;
        options.storage.app_data_dir = [this] { return std::optional(home.path() / "app-data"); };
        options.storage.log = logs.sink();
        return std::make_unique<SessionState>(std::move(options));
    }

    std::filesystem::path session_file() const { return home.path() / ".quillframe" / "session.json"; }

    test_support::TempDir home;
    // HOME points at the temporary directory, so the session file and app data land there and
    // vanish with the test.
    test_support::ScopedEnv home_env { "HOME", home.path().c_str() };
    // USERPROFILE and the store mode variable are unset, so values from the outer environment
    // cannot change where the session is stored.
    test_support::ScopedEnv profile_env { "USERPROFILE", nullptr };
    test_support::ScopedEnv mode_env { "QUILLFRAME_SESSION_STORE", nullptr };
    std::shared_ptr<auth_test::FakeCredentialStore> store = std::make_shared<auth_test::FakeCredentialStore>();
    auth_test::LogRecorder logs;
};

hub::platform::PageCommand page_command(std::string name, json arguments = json::object())
{
    hub::platform::PageCommand command;
    command.name = std::move(name);
    command.window_label = "main";
    command.page_uri = hub::platform::app_page_uri("index.html");
    command.origin = "quillframe://app";
    command.arguments = std::move(arguments);
    return command;
}

// One read blocked in the store, with two sessions commands waiting on it. The handler must report
// handled at once without answering, set_hub_authenticated must still be answered meanwhile, and
// after release each command gets exactly one resolved answer.
TEST_F(SessionConcurrencyTest, PageCallsReturnAtOnceAndAreAnsweredOnceWithoutATask)
{
    store->secret = ann_compact;
    store->block_reads = true;
    auto state = start(30s, 30s);
    test_support::FakeDesktop desktop;
    hub::AppState app_state;
    hub::LifecycleState lifecycle;
    hub::TaskRuntime tasks(2);
    hub::HubContext context { desktop, app_state, lifecycle, tasks, state.get(), {}, {}, {}, {}, {}, nullptr, nullptr };
    AnswerLog log;

    auto invoke = [&](const std::string& name, json arguments = json::object()) {
        return hub::invoke_handler(context, page_command(name, std::move(arguments)), log.responder(name));
    };
    // The keyring waits for the user: the calls come back unanswered.
    EXPECT_EQ(invoke("hub_session_token"), hub::platform::CommandHandling::handled);
    // wait_until_blocked makes sure the read is actually parked in the store before the second
    // call, so both calls are known to wait on the same read.
    ASSERT_TRUE(store->wait_until_blocked());
    EXPECT_EQ(invoke("hub_session_status"), hub::platform::CommandHandling::handled);
    // Neither waiting call has been answered yet, not even with an error.
    EXPECT_TRUE(log.answers().empty());
    // The page's own statement needs only the state lock, which the load
    // does not hold while it waits on the store.
    EXPECT_EQ(invoke("set_hub_authenticated", { { "authenticated", true } }),
        hub::platform::CommandHandling::handled);
    // Only the lock-only statement has been answered while the read is still blocked.
    ASSERT_TRUE(log.wait_for(1));
    EXPECT_EQ(log.answers()[0].command, "set_hub_authenticated");

    store->release();
    ASSERT_TRUE(log.wait_for(3));
    std::map<std::string, json> resolved;
    for (const auto& answer : log.answers()) {
        EXPECT_TRUE(answer.resolved) << answer.command << ": " << answer.value.dump();
        EXPECT_TRUE(resolved.emplace(answer.command, answer.value).second) << answer.command << " answered twice";
    }
    EXPECT_EQ(resolved["hub_session_token"], "tok-ann");
    EXPECT_EQ(resolved["hub_session_status"].dump(),
        R"({"degraded":false,"devAuthBypass":false,"email":"ann@example.com","name":"Ann","signedIn":true})");
    // The token and status calls shared a single store read.
    EXPECT_EQ(store->reads, 1);

    // Sign-out waits on the store's delete on its task, not on the caller.
    store->block_deletes = true;
    EXPECT_EQ(invoke("hub_clear_session"), hub::platform::CommandHandling::handled);
    ASSERT_TRUE(store->wait_until_blocked());
    // The delete is blocked, so the sign-out has not been answered yet.
    EXPECT_EQ(log.answers().size(), 3u);
    store->release();
    ASSERT_TRUE(log.wait_for(4));
    EXPECT_EQ(log.answers()[3].command, "hub_clear_session");
    // Sign-out resolves with null.
    EXPECT_EQ(log.answers()[3].value, nullptr);
    EXPECT_EQ(store->stored(), std::nullopt);
    // Stopping the runtime produces no late or duplicate answers.
    tasks.stop();
    EXPECT_EQ(log.answers().size(), 4u) << "every call is answered exactly once";
}

// Keyring calls waiting on the store, more of them than there are workers.
struct KeyringCalls {
    hub::HubContext& context;
    AnswerLog log;
    std::vector<std::string> sent;

    void send(const std::string& name)
    {
        sent.push_back(name);
        EXPECT_EQ(hub::invoke_handler(context, page_command(name), log.responder(name)),
            hub::platform::CommandHandling::handled);
    }
    // Six calls against a runtime of two workers; if each call held a worker while waiting, the
    // pool would be exhausted.
    void send_burst()
    {
        for (int i = 0; i < 3; ++i) {
            send("hub_session_token");
            send("hub_session_status");
        }
    }
    // Every call answered, each exactly once, with what `expected` says.
    void expect_each_answered_once(const std::map<std::string, json>& expected)
    {
        auto answers = log.answers();
        ASSERT_EQ(answers.size(), sent.size());
        std::map<std::string, int> counts;
        for (const auto& answer : answers) {
            ++counts[answer.command];
            EXPECT_TRUE(answer.resolved) << answer.command << ": " << answer.value.dump();
            EXPECT_EQ(answer.value.dump(), expected.at(answer.command).dump()) << answer.command;
        }
        // Compares per-command answer counts with how often each command was sent, catching both
        // lost and doubled answers.
        for (const auto& name : sent)
            EXPECT_EQ(counts[name], std::count(sent.begin(), sent.end(), name)) << name;
    }
};

// Proves that six calls blocked on the keyring occupy no worker: a freshly spawned task must still
// run. After release, all six share one read.
TEST_F(SessionConcurrencyTest, KeyringCallsWaitingOnTheStoreLeaveEveryWorkerFree)
{
    store->secret = ann_compact;
    store->block_reads = true;
    auto state = start(30s, 30s);
    test_support::FakeDesktop desktop;
    hub::AppState app_state;
    hub::LifecycleState lifecycle;
    hub::TaskRuntime tasks(2);
    hub::HubContext context { desktop, app_state, lifecycle, tasks, state.get(), {}, {}, {}, {}, {}, nullptr, nullptr };
    KeyringCalls calls { context, {}, {} };

    calls.send_burst();
    ASSERT_TRUE(store->wait_until_blocked());
    std::promise<void> ran;
    tasks.spawn([&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready)
        << "a task waited behind the calls that wait on the keyring";
    EXPECT_TRUE(calls.log.answers().empty());

    store->release();
    ASSERT_TRUE(calls.log.wait_for(calls.sent.size()));
    tasks.stop();
    // Destroying the state before checking ensures no answer arrives late during teardown.
    state.reset();
    calls.expect_each_answered_once({ { "hub_session_token", "tok-ann" },
        { "hub_session_status",
            json::parse(R"({"degraded":false,"devAuthBypass":false,"email":"ann@example.com","name":"Ann","signedIn":true})") } });
    EXPECT_EQ(store->reads, 1);
}

// The store never returns, even when cancelled, and both deadlines are 200 ms. Each call must
// still be answered once: the token as null, the status as signed out and degraded, and sign-out
// as null.
TEST_F(SessionConcurrencyTest, KeyringCallsOnAStoreThatNeverAnswersAreAnsweredOnceAtItsDeadline)
{
    store->secret = ann_compact;
    store->block_reads = true;
    store->block_deletes = true;
    store->honour_cancel = false; // the read stays stuck in the store
    auto state = start(200ms, 200ms);
    test_support::FakeDesktop desktop;
    hub::AppState app_state;
    hub::LifecycleState lifecycle;
    hub::TaskRuntime tasks(2);
    hub::HubContext context { desktop, app_state, lifecycle, tasks, state.get(), {}, {}, {}, {}, {}, nullptr, nullptr };
    KeyringCalls calls { context, {}, {} };

    calls.send_burst();
    calls.send("hub_clear_session");
    ASSERT_TRUE(calls.log.wait_for(calls.sent.size()));
    // Release only after every answer is in, so the answers come from the deadline and not from
    // the store.
    store->release();
    tasks.stop();
    state.reset();
    calls.expect_each_answered_once({ { "hub_session_token", nullptr },
        { "hub_session_status",
            json::parse(R"({"degraded":true,"devAuthBypass":false,"email":null,"name":null,"signedIn":false})") },
        { "hub_clear_session", nullptr } });
}

// A call still queued when the state is destroyed is rejected with a fixed message. The call
// already running in the store is answered only after the store returns, and destruction waits for
// it.
TEST_F(SessionConcurrencyTest, KeyringCallsStillQueuedWhenTheSessionGoesAreAnsweredWithAnError)
{
    store->secret = ann_compact;
    store->block_reads = true;
    store->honour_cancel = false;
    auto state = start(30s, 30s);
    test_support::FakeDesktop desktop;
    hub::AppState app_state;
    hub::LifecycleState lifecycle;
    hub::TaskRuntime tasks(2);
    hub::HubContext context { desktop, app_state, lifecycle, tasks, state.get(), {}, {}, {}, {}, {}, nullptr, nullptr };
    KeyringCalls calls { context, {}, {} };

    calls.send("hub_session_token"); // runs, and waits in the store
    ASSERT_TRUE(store->wait_until_blocked());
    calls.send("hub_clear_session"); // queued behind it
    // The reset runs on another thread because it blocks until the stuck read ends.
    auto going = std::async(std::launch::async, [&] { state.reset(); });
    ASSERT_TRUE(calls.log.wait_for(1));
    auto first = calls.log.answers()[0];
    // The queued sign-out is answered first, before the running read, because it never started.
    EXPECT_EQ(first.command, "hub_clear_session");
    EXPECT_FALSE(first.resolved);
    EXPECT_EQ(first.value, "the session service stopped before it answered");
    store->release();
    going.get();
    ASSERT_TRUE(calls.log.wait_for(2));
    EXPECT_EQ(calls.log.answers().size(), 2u);
    EXPECT_EQ(calls.log.answers()[1].value, "tok-ann");
}

// record_session_validation and cached_session_validation must finish within 5 s while
// load_session is blocked in the store, so the load cannot hold the state lock during its store
// call.
TEST_F(SessionConcurrencyTest, TheStateLockIsFreeWhileTheFirstLoadWaitsOnTheStore)
{
    store->secret = ann_compact;
    store->block_reads = true;
    auto state = start(30s, 30s);
    auto loading = std::async(std::launch::async, [&] { return state->load_session(); });
    ASSERT_TRUE(store->wait_until_blocked());

    auto statement = std::async(std::launch::async, [&] {
        state->record_session_validation(false);
        return state->cached_session_validation();
    });
    // The result is captured before release so the release cannot mask a statement that was
    // blocked.
    bool free = statement.wait_for(5s) == std::future_status::ready;
    store->release();
    EXPECT_TRUE(free) << "the validation statement waited for the credential store";
    EXPECT_EQ(statement.get(), hub::auth::CachedValidation::invalid);
    EXPECT_EQ(loading.get(), ann);
}

// Writes and deletes are blocked with a 100 ms call deadline. set_session tries the store twice,
// cancels each try and falls back to the session file. clear_session then cancels its delete,
// removes the file anyway and logs both failures exactly.
TEST_F(SessionConcurrencyTest, WritesAndDeletesThatNeverAnswerEndAtTheirDeadline)
{
    store->block_writes = true;
    store->block_deletes = true;
    auto state = start(2s, 100ms);

    ASSERT_TRUE(state->set_session(ann)) << "the session falls back to the file";
    // Two write attempts were made before falling back.
    EXPECT_EQ(store->writes, 2);
    EXPECT_EQ(store->cancels, 2) << "each write that gave up is cancelled";
    EXPECT_TRUE(state->storage().degraded());
    EXPECT_TRUE(std::filesystem::exists(session_file()));

    state->clear_session();
    EXPECT_EQ(store->cancels, 3);
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    EXPECT_EQ(state->load_session(), std::nullopt);
    EXPECT_EQ(logs.lines(), (std::vector<std::string> {
        "[session] no usable credential store on windows, storing the session in a file instead: failed to write to "
        "the OS credential store: the OS credential store did not answer in time",
        "[session] could not clear the OS credential store: the OS credential store did not answer in time" }));
}

// The delete is stuck and cannot be cancelled. Later store calls queue behind it in order; those
// whose deadline passes before they start are dropped and never run, while a later sign-in after
// release goes through the store again.
TEST_F(SessionConcurrencyTest, StoreCallsRunInOrderAndOnesThatGaveUpNeverRunLate)
{
    // A keyring that cannot be interrupted: the delete stays stuck in it.
    store->honour_cancel = false;
    store->secret = ann_compact;
    store->block_deletes = true;
    auto state = start(2s, 100ms);

    state->clear_session();
    ASSERT_TRUE(store->wait_until_blocked());
    // Both writes wait behind the stuck delete and give up before they start.
    ASSERT_TRUE(state->set_session(bob));
    EXPECT_TRUE(state->storage().degraded());

    store->release();
    ASSERT_TRUE(state->set_session(ann)) << "a later sign-in runs once the store answers again";
    EXPECT_FALSE(state->storage().degraded());
    EXPECT_EQ(store->deletes, 1);
    // Only Ann's write reached the store, so Bob's dropped writes never ran.
    EXPECT_EQ(store->writes, 1) << "a write that gave up before it started ran late";
    // The stored record is Ann's and the session file is gone, so going back to the store also
    // removes the fallback file.
    EXPECT_EQ(store->stored(), ann_compact) << "the late delete ran after the later write";
    EXPECT_FALSE(std::filesystem::exists(session_file()));
}

} // namespace
