// The browser sign-in with a stand-in browser (a thread that follows the
// sign-in address back to the loopback port) and a stand-in exchange.

#include "raw_client.h"

#include "hub/auth/hub_login.h"
#include "hub/auth/pkce.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

using hub::auth::Session;
using namespace std::chrono_literals;

namespace {

// Exercises HubLogin with everything but the vendor: a detached thread plays the browser by
// parsing the opened sign-in address with parts_of and sending a raw GET to the loopback callback
// port, while FakeExchanger records each exchange and returns a preset reply. Every callback
// handed to the login appends a tagged line to one event list under m_mutex, and opened_address
// waits on m_changed for the n-th open line, so tests can check call order and block until the
// browser step has happened. Outcome turns the completion callback into a future with a 10 s
// bound. A zero port and empty strings in AddressParts mean the address did not match.
struct AddressParts {
    unsigned short port = 0;
    std::string state;
    std::string challenge;
};

AddressParts parts_of(const std::string& address)
{
    std::smatch match;
    // Anchored at the end, so state and code_challenge must be the last two parameters in this
    // order; the state is 64 lowercase hex characters and the challenge 43 URL-safe characters,
    // the unpadded base64url length of 32 bytes.
    std::regex shape(R"(redirect_uri=http%3A%2F%2F127\.0\.0\.1%3A(\d+)%2Fcallback&state=([0-9a-f]{64})&code_challenge=([A-Za-z0-9_-]{43})$)");
    if (!std::regex_search(address, match, shape))
        return {};
    return {static_cast<unsigned short>(std::stoi(match[1])), match[2], match[3]};
}

class FakeExchanger final : public hub::auth::CodeExchanger {
public:
    // The completion runs synchronously on the caller's thread, and only after the mutex is
    // released, so the lock is not held while the login carries on.
    void exchange(std::string_view base_url, const std::string& code, const std::string& verifier,
        common::Completion<common::Result<Session>> done) override
    {
        // The placeholder is always replaced by a copy of reply taken under the lock.
        common::Result<Session> answer = common::Error("unset");
        {
            std::scoped_lock lock(mutex);
            calls.push_back({std::string(base_url), code, verifier});
            answer = reply;
        }
        done(std::move(answer));
    }
    struct Call {
        std::string base_url, code, verifier;
    };
    std::mutex mutex;
    std::vector<Call> calls;
    // The default reply is the session SignsInThroughTheBrowserAndKeepsTheSession expects to come
    // back unchanged.
    common::Result<Session> reply = Session {"token-1", std::string("Ada"), std::nullopt};
};

// What the browser does with the address it is given.
enum class Browser { stays_away, returns_code, returns_error_and_code, returns_wrong_state };

class HubLoginTest : public testing::Test {
protected:
    std::unique_ptr<hub::auth::HubLogin> make_login(std::chrono::milliseconds deadline = 30s)
    {
        hub::auth::HubLoginOptions options;
        options.deadline = deadline;
        options.exchanger = exchanger;
        options.emit_auth_url = [this](const std::string& address) { record("emit " + address); };
        options.open_browser = [this](const std::string& address) {
            record("open " + address);
            if (browser == Browser::stays_away)
                return;
            // Detached so open_browser returns at once and the login goes on waiting on its port
            // while visit runs.
            std::thread([this, address] { visit(address); }).detach();
        };
        // Reopening only records the address and starts no visit, so a reopened sign-in still
        // waits for a browser return.
        options.reopen_browser = [this](const std::string& address) -> common::Result<void> {
            record("reopen " + address);
            return {};
        };
        options.raise_windows = [this] { record("raise"); };
        options.store_session = [this](Session session) -> common::Result<void> {
            record("store " + session.token);
            // Setting store_error makes keeping the session fail, which the login is expected to
            // log rather than report.
            if (store_error)
                return common::Error(*store_error);
            return {};
        };
        options.log = [this](std::string_view line) { record("log " + std::string(line)); };
        return std::make_unique<hub::auth::HubLogin>(std::move(options));
    }

    void visit(const std::string& address)
    {
        auto parts = parts_of(address);
        // The state is echoed from the address so the callback server's check passes; if parts_of
        // found no match the port is 0 and the state empty.
        std::string query = "code=the-code&state=" + parts.state;
        // An error alongside a valid code and state lets the test show that the error wins over
        // the code.
        if (browser == Browser::returns_error_and_code)
            query = "error=access_denied&code=the-code&state=" + parts.state;
        else if (browser == Browser::returns_wrong_state)
            query = "code=the-code&state=nope";
        auth_test::RawClient client(parts.port);
        client.send("GET /callback?" + query + " HTTP/1.1\r\n\r\n");
        (void)client.read_all();
    }

    void record(std::string event)
    {
        std::scoped_lock lock(m_mutex);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }
    std::vector<std::string> events()
    {
        std::scoped_lock lock(m_mutex);
        return m_events;
    }
    // The address of the n-th sign-in that was opened.
    std::string opened_address(size_t nth = 0)
    {
        std::unique_lock lock(m_mutex);
        std::string found;
        // Returns an empty string if the n-th open has not appeared within 5 s; the predicate
        // recounts open lines from the start on each wake, so nth 1 is the second sign-in that
        // actually opened a browser.
        m_changed.wait_for(lock, 5s, [&] {
            size_t seen = 0;
            for (const auto& event : m_events) {
                // The post-increment compares seen with nth before counting this line.
                if (event.starts_with("open ") && seen++ == nth) {
                    found = event.substr(5);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    struct Outcome {
        std::promise<common::Result<Session>> promise;
        std::future<common::Result<Session>> future = promise.get_future();
        hub::auth::HubLogin::Done done()
        {
            // The lambda captures this, so the Outcome must stay where it is until the login calls
            // it; a second call would make set_value throw std::future_error.
            return [this](common::Result<Session> result) { promise.set_value(std::move(result)); };
        }
        common::Result<Session> get()
        {
            // The bound turns a login that never completes into the error text "no answer" instead
            // of a hung test.
            if (future.wait_for(10s) != std::future_status::ready)
                return common::Error("no answer");
            return future.get();
        }
    };

    static std::string error_of(common::Result<Session> result)
    {
        return result ? std::string("succeeded") : result.error().message;
    }

    // Shared with the login through its options; tests read calls only after the outcome has
    // arrived.
    std::shared_ptr<FakeExchanger> exchanger = std::make_shared<FakeExchanger>();
    Browser browser = Browser::returns_code;
    std::optional<std::string> store_error;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

TEST_F(HubLoginTest, SignsInThroughTheBrowserAndKeepsTheSession)
{
    auto login = make_login();
    Outcome outcome;
    // The trailing slashes and the spaces around the method are expected to be dropped: the
    // address uses /auth/hub/password and the exchange gets the bare base URL.
    login->run_hub_login("https://vendor.example//", std::string(" password "), outcome.done());
    auto result = outcome.get();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, (Session {"token-1", std::string("Ada"), std::nullopt}));

    auto address = opened_address();
    EXPECT_TRUE(address.starts_with("https://vendor.example/auth/hub/password?redirect_uri=")) << address;
    auto parts = parts_of(address);
    ASSERT_NE(parts.port, 0) << address;
    ASSERT_EQ(exchanger->calls.size(), 1u);
    EXPECT_EQ(exchanger->calls[0].base_url, "https://vendor.example");
    EXPECT_EQ(exchanger->calls[0].code, "the-code");
    // The verifier must hash to the challenge sent in the address and must not equal the state, so
    // the two are separate values.
    EXPECT_EQ(hub::auth::pkce_challenge(exchanger->calls[0].verifier), parts.challenge);
    EXPECT_NE(exchanger->calls[0].verifier, parts.state);
    // The pages hear of the address before the browser is asked to open it;
    // the windows come forward when the browser returns and once more when
    // the session is kept.
    EXPECT_EQ(events(), (std::vector<std::string> {"emit " + address, "open " + address, "raise", "store token-1",
                            "raise"}));
    // No pending record is left once the sign-in has ended.
    EXPECT_FALSE(*login->state().pending.lock());
    // The callback port no longer accepts connections once the sign-in has ended.
    EXPECT_TRUE(auth_test::connection_refused(parts.port));
}

TEST_F(HubLoginTest, BrowserErrorFailsWithoutAnExchange)
{
    browser = Browser::returns_error_and_code;
    auto login = make_login();
    Outcome outcome;
    // Plain http is allowed on a loopback address; port 9 is never contacted because the exchanger
    // is fake.
    login->run_hub_login("http://127.0.0.1:9", std::nullopt, outcome.done());
    EXPECT_EQ(error_of(outcome.get()), "login failed: access_denied");
    // With both an error and a code returned, no exchange is attempted.
    EXPECT_TRUE(exchanger->calls.empty());
}

TEST_F(HubLoginTest, WrongStateFailsTheSignIn)
{
    browser = Browser::returns_wrong_state;
    auto login = make_login();
    Outcome outcome;
    login->run_hub_login("http://127.0.0.1:9", std::nullopt, outcome.done());
    // The browser came back with state=nope, which differs from the address's state.
    EXPECT_EQ(error_of(outcome.get()), "state mismatch");
    EXPECT_TRUE(exchanger->calls.empty());
}

TEST_F(HubLoginTest, ExchangeFailureIsTheAnswer)
{
    exchanger->reply = common::Error("token exchange failed: HTTP 401 Unauthorized");
    auto login = make_login();
    Outcome outcome;
    login->run_hub_login("http://localhost:9", std::nullopt, outcome.done());
    EXPECT_EQ(error_of(outcome.get()), "token exchange failed: HTTP 401 Unauthorized");
    // A failed exchange must never reach store_session.
    for (const auto& event : events())
        EXPECT_FALSE(event.starts_with("store ")) << event;
}

TEST_F(HubLoginTest, SessionThatCannotBeKeptStillReachesThePage)
{
    // The login must still complete with the session and only log this text behind the "[auth]
    // could not persist session: " prefix.
    store_error = "failed to write session.json: disk full";
    auto login = make_login();
    Outcome outcome;
    login->run_hub_login("http://localhost:9", std::nullopt, outcome.done());
    EXPECT_TRUE(outcome.get());
    auto all = events();
    EXPECT_NE(std::find(all.begin(), all.end(), "log [auth] could not persist session: failed to write session.json: "
                                                "disk full"),
        all.end());
}

TEST_F(HubLoginTest, CancelEndsTheWaitAndClosesThePort)
{
    browser = Browser::stays_away;
    auto login = make_login();
    // With nothing pending neither call records an event, and reopening reports its own error.
    login->cancel_pending_login(); // nothing pending: no effect
    auto reopened = login->reopen_hub_login();
    ASSERT_FALSE(reopened);
    EXPECT_EQ(reopened.error().message, "no login in progress");

    Outcome outcome;
    login->run_hub_login("https://vendor.example", std::nullopt, outcome.done());
    auto address = opened_address();
    // Reopening passes the same address the browser was first given.
    EXPECT_TRUE(login->reopen_hub_login());
    EXPECT_EQ(events().back(), "reopen " + address);
    login->cancel_pending_login();
    // Cancelling completes the waiting call with its own error rather than leaving it to the
    // deadline.
    EXPECT_EQ(error_of(outcome.get()), "login cancelled");
    EXPECT_FALSE(*login->state().pending.lock());
    EXPECT_TRUE(auth_test::connection_refused(parts_of(address).port));
}

TEST_F(HubLoginTest, NewSignInCancelsThePendingOne)
{
    browser = Browser::stays_away;
    auto login = make_login();
    Outcome first;
    login->run_hub_login("https://vendor.example", std::nullopt, first.done());
    auto first_address = opened_address(0);

    // A bad method still cancels the one before it.
    Outcome refused;
    // The pending sign-in is cancelled even though this call is refused before opening anything,
    // which is why the next open is index 1.
    login->run_hub_login("https://vendor.example", std::string("Google"), refused.done());
    EXPECT_EQ(error_of(refused.get()), "unsupported hub login method: Google");
    EXPECT_EQ(error_of(first.get()), "login cancelled");

    Outcome second;
    login->run_hub_login("https://vendor.example", std::nullopt, second.done());
    auto second_address = opened_address(1);
    Outcome third;
    // Starting a third sign-in cancels the second while it is still waiting.
    login->run_hub_login("https://vendor.example", std::nullopt, third.done());
    auto third_address = opened_address(2);
    EXPECT_EQ(error_of(second.get()), "login cancelled");
    // The older sign-in's clean-up leaves the newer one's record alone.
    {
        // Scoped so the lock is released before the visit below, letting the sign-in clear its
        // record when it finishes.
        auto pending = login->state().pending.lock();
        ASSERT_TRUE(*pending);
        EXPECT_EQ((*pending)->sign_in_address, third_address);
    }
    // Each sign-in gets a fresh state, so a return meant for an older one cannot pass the newer
    // one's check.
    EXPECT_NE(parts_of(second_address).state, parts_of(third_address).state);

    // The browser comes back to the newest sign-in only.
    browser = Browser::returns_code;
    // Called on the test thread with the newest address; only the third sign-in's port is still
    // open.
    visit(third_address);
    EXPECT_TRUE(third.get());
}

TEST_F(HubLoginTest, NoReturnByTheDeadlineTimesOut)
{
    browser = Browser::stays_away;
    // A 150 ms deadline with a browser that never returns ends the sign-in well before Outcome's
    // 10 s bound.
    auto login = make_login(150ms);
    Outcome outcome;
    login->run_hub_login("https://vendor.example", std::nullopt, outcome.done());
    auto port = parts_of(opened_address()).port;
    EXPECT_EQ(error_of(outcome.get()), "login timed out");
    EXPECT_FALSE(*login->state().pending.lock());
    EXPECT_TRUE(auth_test::connection_refused(port));
}

TEST_F(HubLoginTest, RefusesAnAddressThatWouldCarryTheCodeInClear)
{
    auto login = make_login();
    Outcome outcome;
    login->run_hub_login("http://vendor.example", std::nullopt, outcome.done());
    EXPECT_EQ(error_of(outcome.get()),
        "refusing to sign in at an address that is not https (or http on a loopback host)");
    // The refusal happens before any callback, so not even the address is emitted.
    EXPECT_TRUE(events().empty());
}

TEST_F(HubLoginTest, BrokenStateLockRefusesToStartOrReopen)
{
    auto login = make_login();
    // Once poisoned, every operation that needs the pending record fails or does nothing.
    login->state().pending.poison_for_testing();
    Outcome outcome;
    login->run_hub_login("https://vendor.example", std::nullopt, outcome.done());
    EXPECT_EQ(error_of(outcome.get()), "login state lock poisoned");
    auto reopened = login->reopen_hub_login();
    ASSERT_FALSE(reopened);
    EXPECT_EQ(reopened.error().message, "login state lock poisoned");
    // A poisoned lock makes cancel return without logging, which the empty event list below
    // confirms.
    login->cancel_pending_login(); // does nothing, reports nothing
    EXPECT_TRUE(events().empty());
}

} // namespace
