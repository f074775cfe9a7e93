#include "auth_test_support.h"
#include "fake_vendor_service.h"

#include "hub/auth/session_commands.h"
#include "hub/auth/session_state.h"
#include "hub/auth/sign_in_gate.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using hub::auth::Session;
using namespace std::chrono_literals;

namespace {

const std::string no_session_body = R"({"error":"not_authenticated","message":"Sign in to Quillframe Hub first: open )"
                                    R"(Quillframe and complete sign-in, then retry."})";
const std::string rejected_body = R"({"error":"not_authenticated","message":"Your Quillframe session expired or was )"
                                  R"(revoked. Open Quillframe, sign in again, then retry."})";

class SignInGateTest : public testing::Test {
protected:
    std::unique_ptr<hub::auth::SessionState> start()
    {
        hub::auth::SessionStateOptions options;
        options.storage.credential_store = store;
        options.storage.app_data_dir = [this] { return std::optional(home.path() / "app-data"); };
        options.storage.log = logs.sink();
        options.clock = clock.source();
        return std::make_unique<hub::auth::SessionState>(std::move(options));
    }

    std::unique_ptr<hub::auth::SignInGate> gate_over(hub::auth::SessionState& state)
    {
        return hub::auth::make_sign_in_gate(state, hub::auth::GateOptions { nullptr, 500ms });
    }

    void expect_refused(const hub::auth::GateDecision& decision, const std::string& body)
    {
        EXPECT_FALSE(decision.pass);
        EXPECT_EQ(decision.status, 401);
        EXPECT_EQ(decision.content_type, "text/plain; charset=utf-8");
        EXPECT_EQ(decision.body, body);
    }

    test_support::TempDir home;
    test_support::ScopedEnv home_env { "HOME", home.path().c_str() };
    test_support::ScopedEnv mode_env { "QUILLFRAME_SESSION_STORE", nullptr };
    auth_test::FakeVendorService vendor;
    // Trailing slashes must not end up in the validation address.
    test_support::ScopedEnv url_env { "QUILLFRAME_URL", (vendor.base_url() + "//").c_str() };
    test_support::ScopedEnv hub_url_env { "QUILLFRAME_HUB_URL", nullptr };
    std::shared_ptr<auth_test::FakeCredentialStore> store = std::make_shared<auth_test::FakeCredentialStore>();
    auth_test::LogRecorder logs;
    auth_test::FakeClock clock;
};

TEST_F(SignInGateTest, RefusesWithoutASessionAndNeverAsksTheService)
{
    auto state = start();
    auto gate = gate_over(*state);
    expect_refused(gate->check_chart_request_and_wait(), no_session_body);
    expect_refused(gate->check_chart_request_and_wait(), no_session_body);
    EXPECT_EQ(vendor.request_count(), 0u);
}

TEST_F(SignInGateTest, ValidTokenPassesAndIsTrustedForFiveMinutes)
{
    store->secret = R"({"token":"secret-token"})";
    auto state = start();
    auto gate = gate_over(*state);
    EXPECT_TRUE(gate->check_chart_request_and_wait().pass);
    ASSERT_EQ(vendor.request_count(), 1u);
    const auto request = vendor.requests()[0];
    EXPECT_TRUE(request.starts_with("GET /api/validate-token HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("\r\nAuthorization: Bearer secret-token\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nAccept: application/json\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nX-Quillframe-Client: hub\r\n"), std::string::npos);

    clock.advance(299s);
    EXPECT_TRUE(gate->check_chart_request_and_wait().pass);
    EXPECT_EQ(vendor.request_count(), 1u);
    clock.advance(1s);
    EXPECT_TRUE(gate->check_chart_request_and_wait().pass);
    EXPECT_EQ(vendor.request_count(), 2u);
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(SignInGateTest, RefusedTokenSignsTheUserOut)
{
    for (int status : { 401, 403 }) {
        SCOPED_TRACE(status);
        store->secret = R"({"token":"revoked"})";
        auto state = start();
        std::filesystem::create_directories(home.path() / ".quillframe");
        auto gate = gate_over(*state);
        vendor.set_status(status);
        size_t before = vendor.request_count();

        expect_refused(gate->check_chart_request_and_wait(), rejected_body);
        EXPECT_EQ(store->stored(), std::nullopt);
        EXPECT_EQ(hub::auth::hub_session_status(*state)["signedIn"], false);
        expect_refused(gate->check_chart_request_and_wait(), no_session_body);
        EXPECT_EQ(vendor.request_count(), before + 1);
        EXPECT_EQ(start()->load_session(), std::nullopt) << "nothing left to load after a restart";
    }
}

TEST_F(SignInGateTest, UnexpectedStatusPassesWithoutBeingCached)
{
    store->secret = R"({"token":"t"})";
    vendor.set_status(500);
    auto state = start();
    auto gate = gate_over(*state);
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_TRUE(gate->check_chart_request_and_wait().pass);
    EXPECT_EQ(vendor.request_count(), 3u);
    EXPECT_EQ(state->cached_session_validation(), hub::auth::CachedValidation::unknown);
}

TEST_F(SignInGateTest, UnreachableServiceCountsAsValidForFiveMinutes)
{
    using Behaviour = auth_test::FakeVendorService::Behaviour;
    for (auto behaviour : { Behaviour::close_without_answer, Behaviour::never_answer }) {
        SCOPED_TRACE(static_cast<int>(behaviour));
        vendor.set_behaviour(behaviour);
        store->secret = R"({"token":"t"})";
        auto state = start();
        auto gate = gate_over(*state);
        size_t before = vendor.request_count();
        size_t logged = logs.lines().size();

        auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(gate->check_chart_request_and_wait().pass);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the time-out bounds the wait";
        EXPECT_TRUE(gate->check_chart_request_and_wait().pass);
        EXPECT_EQ(vendor.request_count(), before + 1);
        ASSERT_EQ(logs.lines().size(), logged + 1);
        const auto line = logs.lines().back();
        EXPECT_TRUE(line.starts_with("[session] validate-token failed, assuming offline: ")) << line;
        EXPECT_EQ(line.find("t\r"), std::string::npos);
    }
}

TEST_F(SignInGateTest, NoListenerAtAllCountsAsOffline)
{
    test_support::ScopedEnv closed_port("QUILLFRAME_URL", "http://127.0.0.1:1");
    store->secret = R"({"token":"t"})";
    auto state = start();
    EXPECT_TRUE(gate_over(*state)->check_chart_request_and_wait().pass);
    EXPECT_EQ(state->cached_session_validation(), hub::auth::CachedValidation::valid);
}

TEST_F(SignInGateTest, AStoredTokenThatCannotBeSentIsRefusedAndSignedOutWithoutAsking)
{
    struct Case {
        const char* name;
        std::string token;
    };
    const Case cases[] = {
        {"line break that would add a header", "t\r\nX-Injected: 1"},
        {"blank inside", "two words"},
        {"tab", "t\tt"},
        {"non-ASCII", "caf\u00e9"},
        {"over 8 KiB", std::string(8193, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->secret = nlohmann::json({{"token", c.token}}).dump();
        auto state = start();
        auto gate = gate_over(*state);
        // Even a page's recent word for it does not make it sendable.
        state->record_session_validation(true);
        expect_refused(gate->check_chart_request_and_wait(), rejected_body);
        EXPECT_EQ(store->stored(), std::nullopt);
        expect_refused(gate->check_chart_request_and_wait(), no_session_body);
    }
    EXPECT_EQ(vendor.request_count(), 0u);
    for (const auto& line : logs.lines())
        EXPECT_EQ(line.find("X-Injected"), std::string::npos) << "the token is never logged";

    // The longest sendable token is sent and judged as usual.
    store->secret = nlohmann::json({{"token", std::string(8192, 'a')}}).dump();
    auto state = start();
    EXPECT_TRUE(gate_over(*state)->check_chart_request_and_wait().pass);
    EXPECT_EQ(vendor.request_count(), 1u);
}

TEST_F(SignInGateTest, PagesStatementIsTrustedWithoutAsking)
{
    store->secret = R"({"token":"t"})";
    auto state = start();
    auto gate = gate_over(*state);
    EXPECT_EQ(hub::auth::set_hub_authenticated(*state, false), nullptr);
    expect_refused(gate->check_chart_request_and_wait(), rejected_body);
    EXPECT_EQ(store->stored(), R"({"token":"t"})") << "the stored session is not cleared";

    EXPECT_EQ(hub::auth::set_hub_authenticated(*state, true), nullptr);
    EXPECT_TRUE(gate->check_chart_request_and_wait().pass);
    EXPECT_EQ(vendor.request_count(), 0u);

    clock.advance(300s);
    EXPECT_TRUE(gate->check_chart_request_and_wait().pass);
    EXPECT_EQ(vendor.request_count(), 1u);
}

TEST_F(SignInGateTest, SignInCountsAsValidAndSurvivesRestartInFileMode)
{
    test_support::ScopedEnv file_mode("QUILLFRAME_SESSION_STORE", "file");
    {
        auto state = start();
        ASSERT_TRUE(state->set_session(Session { "fresh", "Ann", std::nullopt }));
        EXPECT_TRUE(gate_over(*state)->check_chart_request_and_wait().pass);
        EXPECT_EQ(vendor.request_count(), 0u);
    }
    auto restarted = start();
    EXPECT_TRUE(gate_over(*restarted)->check_chart_request_and_wait().pass);
    ASSERT_EQ(vendor.request_count(), 1u) << "a new process checks the token once";
    EXPECT_NE(vendor.requests()[0].find("Bearer fresh\r\n"), std::string::npos);
}

} // namespace

namespace {

// Answers 401, but only after a sign-in stored a newer session meanwhile.
class SignInDuringCheck final : public hub::auth::TokenValidator {
public:
    explicit SignInDuringCheck(std::function<void()> sign_in) : m_sign_in(std::move(sign_in)) { }
    void check_token(std::string_view, const std::string& token,
        common::Completion<hub::auth::TokenCheckOutcome> done) override
    {
        checked.push_back(token);
        if (checked.size() == 1)
            m_sign_in();
        done({true, 401, {}});
    }
    std::vector<std::string> checked;

private:
    std::function<void()> m_sign_in;
};

} // namespace

TEST_F(SignInGateTest, LateRefusalOfAnOldTokenKeepsTheNewerSession)
{
    store->secret = R"({"token":"old-token"})";
    auto state = start();
    auto validator = std::make_shared<SignInDuringCheck>([&] {
        ASSERT_TRUE(state->set_session(Session {"new-token", std::string("Ada"), std::nullopt}));
    });
    auto gate = hub::auth::make_sign_in_gate(*state, hub::auth::GateOptions {validator, 500ms});
    // The new session was just signed in, so it counts as valid: the
    // request is judged by it and passes without a second check.
    EXPECT_TRUE(gate->check_chart_request_and_wait().pass);
    EXPECT_EQ(validator->checked, std::vector<std::string> {"old-token"});
    EXPECT_EQ(state->load_session()->token, "new-token");
    EXPECT_EQ(store->stored(), R"({"token":"new-token","name":"Ada"})");
}
