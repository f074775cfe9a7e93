#pragma once
// The browser sign-in: a loopback listener for the browser's return, the
// sign-in address handed to the pages and the system browser, the wait for
// the one-time code, and its exchange for the session, which is then kept.
// One sign-in waits at a time; each new one cancels the one before it.
//
// The waits (listener, cancel, deadline) are Asio operations on the Hub's
// context; the exchange waits on the Hub's web client beside its other web
// requests; keeping the session, which blocks but has limits, runs on the
// upkeep pool, one at a time, never behind routes' file work. No thread waits for a browser that may
// never come back; opening the browser, which may never return, is done on a
// thread of its own.

#include "common/result.h"
#include "hub/auth/code_exchanger.h"
#include "hub/auth/login_callback_server.h"
#include "hub/auth/session_record.h"
#include "hub/runtime/guarded.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hub {
class Executors;
}

namespace hub::auth {

// The sending end of a sign-in's one-shot cancel signal: firing it, or
// destroying it unfired, ends that sign-in's wait as a cancellation.
class CancelSender {
public:
    struct Signal;
    explicit CancelSender(std::shared_ptr<Signal> signal);
    ~CancelSender();
    CancelSender(const CancelSender&) = delete;
    CancelSender& operator=(const CancelSender&) = delete;
    void fire();

private:
    std::shared_ptr<Signal> m_signal;
};

struct PendingHubLogin {
    std::string sign_in_address;
    // A random UUID of this sign-in only: its clean-up never removes the
    // record of a later sign-in.
    std::string attempt_id;
    std::unique_ptr<CancelSender> cancel;
};

// The sign-in waiting for the browser, if any; shared by every window.
struct HubLoginState {
    Guarded<std::optional<PendingHubLogin>> pending;
};

// "/auth/hub/google" and the other two, or "unsupported hub login method: "
// and the method. The method is taken as trimmed by the caller.
[[nodiscard]] common::Result<std::string> hub_login_path(std::string_view trimmed_method);
// https, or http on a loopback host (127.0.0.1, localhost, [::1]), without
// user information, blanks or control characters.
[[nodiscard]] bool is_acceptable_login_base(std::string_view base_url);
// base + path + ?redirect_uri=...&state=...&code_challenge=...
[[nodiscard]] std::string sign_in_address(std::string_view base_url, std::string_view path, uint16_t port,
    std::string_view state, std::string_view challenge);

struct HubLoginOptions {
    // The longest a sign-in waits for the browser.
    std::chrono::milliseconds deadline {std::chrono::minutes(5)};
    CallbackServerOptions callback;
    // The code exchange's limit on the whole request.
    std::chrono::milliseconds exchange_timeout {std::chrono::seconds(30)};
    // Null: libcurl with exchange_timeout.
    std::shared_ptr<CodeExchanger> exchanger;
    // Emits "hub-auth-url" to every page; failures are ignored.
    std::function<void(const std::string& address)> emit_auth_url;
    // Opens the sign-in address; null: open_browser_thread on a detached thread.
    std::function<void(const std::string& address)> open_browser;
    // The command hub_reopen_login's opener; null: open_in_browser.
    std::function<common::Result<void>(const std::string& address)> reopen_browser;
    // Brings the Hub's windows forward; posts and returns.
    std::function<void()> raise_windows;
    // Keeps the new session (SessionState::set_session).
    std::function<common::Result<void>(Session)> store_session;
    // One line without its newline; null: standard error.
    std::function<void(std::string_view)> log;
};

class HubLogin {
public:
    // On the Hub's executors, which must outlive this object.
    HubLogin(HubLoginOptions options, Executors& executors);
    // On executors of its own (one thread for the waits, the web client for
    // the exchange, the upkeep pool for the store), stopped with it.
    explicit HubLogin(HubLoginOptions options);
    // Ends every wait and tells an exchange in progress to stop; with
    // executors of its own, joins their threads.
    ~HubLogin();
    HubLogin(const HubLogin&) = delete;
    HubLogin& operator=(const HubLogin&) = delete;

    using Done = std::function<void(common::Result<Session>)>;
    // The body of hub_login. Returns once the sign-in waits for the browser
    // (or failed early); `done` is called exactly once, from any thread.
    void run_hub_login(std::string base_url, std::optional<std::string> method, Done done);
    // The body of hub_cancel_login; never fails.
    void cancel_pending_login();
    // The body of hub_reopen_login: opens the pending address again.
    [[nodiscard]] common::Result<void> reopen_hub_login();

    [[nodiscard]] HubLoginState& state();

private:
    struct Core;

    HubLogin(HubLoginOptions options, Executors* shared);

    // Set when given no executors. Before the core: a pending record left in
    // its state fires its cancel into the context, which must still exist.
    std::unique_ptr<Executors> m_own_executors;
    Executors& m_executors;
    // Shared with the waits and the exchange in flight, which may end after
    // this object on the Hub's executors.
    std::shared_ptr<Core> m_core;
};

} // namespace hub::auth
