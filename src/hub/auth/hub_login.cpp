#include "hub/auth/hub_login.h"

#include "common/ascii.h"
#include "common/debug_log.h"
#include "common/random.h"
#include "common/unicode_trim.h"
#include "hub/auth/auth_text.h"
#include "hub/auth/browser_opener.h"
#include "hub/auth/pkce.h"
#include "hub/runtime/executors.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace hub::auth {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

struct CancelSender::Signal {
    Signal(asio::io_context& io, const asio::any_io_executor& strand)
        : io(io)
        , timer(strand, asio::steady_timer::time_point::max())
    {
    }
    asio::io_context& io;
    // Both touched only on the context's threads, one at a time: the timer
    // is awaited by one coroutine and cancelled by a handler on its strand.
    asio::steady_timer timer;
    bool fired = false;
};

CancelSender::CancelSender(std::shared_ptr<Signal> signal) : m_signal(std::move(signal)) { }

CancelSender::~CancelSender()
{
    fire();
}

void CancelSender::fire()
{
    auto signal = std::exchange(m_signal, nullptr);
    if (!signal)
        return;
    // The timer belongs to the context's threads; a waiting side that is
    // already gone simply never looks. A stopped context runs nothing more
    // (its waits were dropped), and nothing may be queued on it once it is
    // shut down.
    auto executor = signal->timer.get_executor();
    if (signal->io.stopped())
        return;
    asio::post(executor, [signal] {
        signal->fired = true;
        signal->timer.cancel();
    });
}

namespace {

struct Attempt {
    std::string attempt_id;
    std::string base_url;
    std::string verifier;
    HubLogin::Done done;
};

} // namespace

struct HubLogin::Core {
    Core(HubLoginOptions options, Executors& executors)
        : options(std::move(options))
        , stopping(std::make_shared<std::atomic<bool>>(false))
        , stores(asio::make_strand(executors.upkeep().get_executor()))
    {
    }

    HubLoginOptions options;
    std::shared_ptr<std::atomic<bool>> stopping;
    // Keeping the new session blocks (the stores have deadlines); one at a
    // time, on the upkeep pool, never behind routes' file work.
    asio::strand<asio::thread_pool::executor_type> stores;
    HubLoginState state;

    // The exchange waits on the web client, holding no thread; its answer
    // goes to `stores`.
    static void exchange(std::shared_ptr<Core> core, std::shared_ptr<Attempt> attempt,
        common::Result<LoginCallback> callback);
    void keep(std::shared_ptr<Attempt> attempt, Session session);
    void clear_login_state(const std::string& attempt_id);
    void cancel_pending_login();
    void log(std::string_view line) const
    {
        if (options.log)
            options.log(line);
        else
            common::write_stderr_line(line);
    }
};

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

enum class WaitEnd { callback, cancelled, timed_out };

struct WaitOutcome {
    WaitEnd end = WaitEnd::cancelled;
    // Set when the callback server ended the wait.
    std::optional<common::Result<LoginCallback>> callback;
};

// Asio hands a coroutine's result over by default construction first.
asio::awaitable<std::optional<common::Result<LoginCallback>>> serve(tcp::acceptor& listener, std::string state,
    std::string base_url, CallbackServerOptions options)
{
    co_return co_await serve_login_callback(listener, std::move(state), std::move(base_url), options);
}

asio::awaitable<void> wait_cancelled(std::shared_ptr<CancelSender::Signal> signal)
{
    if (!signal->fired)
        (void)co_await signal->timer.async_wait(use_tuple);
}

asio::awaitable<WaitOutcome> wait_for_browser(tcp::acceptor listener, std::string state, std::string base_url,
    std::shared_ptr<CancelSender::Signal> cancel, std::chrono::milliseconds deadline, CallbackServerOptions options)
{
    asio::steady_timer expiry(listener.get_executor(), deadline);
    auto ended = co_await (serve(listener, std::move(state), std::move(base_url), options) || wait_cancelled(cancel)
        || expiry.async_wait(use_tuple));
    // Later browser requests to the port are refused by the system.
    boost::system::error_code ignored;
    listener.close(ignored);
    WaitOutcome outcome;
    switch (ended.index()) {
    case 0:
        outcome.end = WaitEnd::callback;
        outcome.callback = std::move(std::get<0>(ended));
        break;
    case 1:
        outcome.end = WaitEnd::cancelled;
        break;
    default:
        outcome.end = WaitEnd::timed_out;
        break;
    }
    co_return outcome;
}

// A listener on 127.0.0.1 with a port the system picks, close-on-exec from
// its first moment so no web process started meanwhile inherits it.
common::Result<void> open_loopback_listener(tcp::acceptor& listener)
{
    int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return common::Error(std::string(text::bind_loopback_failed) + std::strerror(errno));
    boost::system::error_code error;
    listener.assign(tcp::v4(), descriptor, error);
    if (error) {
        ::close(descriptor);
        return common::Error(std::string(text::bind_loopback_failed) + error.message());
    }
    listener.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), error);
    if (!error)
        listener.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return common::Error(std::string(text::bind_loopback_failed) + error.message());
    return {};
}

} // namespace

common::Result<std::string> hub_login_path(std::string_view trimmed_method)
{
    if (trimmed_method == "google" || trimmed_method.empty())
        return std::string("/auth/hub/google");
    if (trimmed_method == "password")
        return std::string("/auth/hub/password");
    if (trimmed_method == "sso")
        return std::string("/auth/hub/sso");
    return common::Error(std::string(text::unsupported_login_method) + std::string(trimmed_method));
}

bool is_acceptable_login_base(std::string_view base_url)
{
    for (unsigned char c : base_url) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    bool secure = base_url.starts_with("https://");
    if (!secure && !base_url.starts_with("http://"))
        return false;
    auto rest = base_url.substr(secure ? 8 : 7);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.find('@') != std::string_view::npos)
        return false;
    if (secure)
        return true;
    std::string_view host;
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    auto lower = common::ascii_lowercase(host);
    return lower == "127.0.0.1" || lower == "localhost" || lower == "[::1]";
}

std::string sign_in_address(std::string_view base_url, std::string_view path, uint16_t port, std::string_view state,
    std::string_view challenge)
{
    std::string redirect_uri = "http://127.0.0.1:" + std::to_string(port) + "/callback";
    std::string address(base_url);
    address += path;
    address += "?redirect_uri=";
    address += encode_query_value(redirect_uri);
    address += "&state=";
    address += encode_query_value(state);
    address += "&code_challenge=";
    address += encode_query_value(challenge);
    return address;
}

HubLogin::HubLogin(HubLoginOptions options) : HubLogin(std::move(options), nullptr) {}

HubLogin::HubLogin(HubLoginOptions options, Executors& executors) : HubLogin(std::move(options), &executors) {}

HubLogin::HubLogin(HubLoginOptions options, Executors* shared)
    : m_own_executors(shared ? nullptr : std::make_unique<Executors>(ExecutorsOptions {1, 1, 1, 1}))
    , m_executors(shared ? *shared : *m_own_executors)
    , m_core(std::make_shared<Core>(std::move(options), m_executors))
{
    auto& settings = m_core->options;
    if (!settings.exchanger)
        settings.exchanger = make_curl_code_exchanger(settings.exchange_timeout, m_core->stopping, &m_executors.web());
    if (!settings.open_browser) {
        auto log = settings.log;
        settings.open_browser = [log](const std::string& address) {
            // Opening may block (a launcher that takes its time); the sign-in
            // never waits for it and hears of a failure only on the log.
            std::thread([address, log] { open_browser_thread(address, log); }).detach();
        };
    }
    if (!settings.reopen_browser)
        settings.reopen_browser = [](const std::string& address) { return open_in_browser(address); };
}

HubLogin::~HubLogin()
{
    m_core->stopping->store(true);
    m_core->cancel_pending_login();
    if (m_own_executors) {
        // A sign-in still waiting is dropped with the context (its page call
        // is then answered as dropped); an exchange in progress stops
        // promptly on the flag and answers from the blocking thread.
        (void)m_own_executors->stop(std::chrono::steady_clock::time_point::max());
        m_own_executors->shutdown();
    }
}

HubLoginState& HubLogin::state() { return m_core->state; }

void HubLogin::run_hub_login(std::string base_url, std::optional<std::string> method, Done done)
{
    m_core->cancel_pending_login();
    while (!base_url.empty() && base_url.back() == '/')
        base_url.pop_back();
    std::string trimmed(common::trim_unicode_whitespace(method.value_or("google")));
    auto path = hub_login_path(trimmed);
    if (!path) {
        done(path.error());
        return;
    }
    if (!is_acceptable_login_base(base_url)) {
        done(common::Error(std::string(text::insecure_login_address)));
        return;
    }
    auto pkce = make_pkce_values();

    // The wait's listener, timers and cancel signal share one strand of the
    // context: its operations stay in order on whichever thread runs them.
    asio::any_io_executor strand = asio::make_strand(m_executors.io());
    tcp::acceptor listener(strand);
    if (auto opened = open_loopback_listener(listener); !opened) {
        done(opened.error());
        return;
    }
    boost::system::error_code error;
    auto local = listener.local_endpoint(error);
    if (error) {
        done(common::Error(std::string(text::read_loopback_port_failed) + error.message()));
        return;
    }
    std::string address = sign_in_address(base_url, *path, local.port(), pkce.state, pkce.challenge);

    auto attempt = std::make_shared<Attempt>(Attempt {common::uuid_v4(), base_url, pkce.verifier, std::move(done)});
    auto signal = std::make_shared<CancelSender::Signal>(m_executors.io(), strand);
    std::optional<PendingHubLogin> replaced;
    {
        auto pending = m_core->state.pending.lock();
        if (!pending) {
            attempt->done(common::Error(std::string(text::login_state_poisoned)));
            return;
        }
        replaced = std::exchange(*pending,
            PendingHubLogin {address, attempt->attempt_id, std::make_unique<CancelSender>(signal)});
    }
    // Whatever the state held (normally nothing) is cancelled by dropping it.
    replaced.reset();

    auto& options = m_core->options;
    if (options.emit_auth_url)
        options.emit_auth_url(address);
    options.open_browser(address);

    asio::co_spawn(strand,
        wait_for_browser(std::move(listener), pkce.state, base_url, signal, options.deadline, options.callback),
        [core = m_core, attempt](std::exception_ptr failure, WaitOutcome outcome) {
            core->clear_login_state(attempt->attempt_id);
            if (failure || outcome.end == WaitEnd::cancelled) {
                attempt->done(common::Error(std::string(text::login_cancelled)));
                return;
            }
            if (outcome.end == WaitEnd::timed_out) {
                attempt->done(common::Error(std::string(text::login_timed_out)));
                return;
            }
            auto& callback = *outcome.callback;
            if (!callback) {
                attempt->done(callback.error());
                return;
            }
            if (core->options.raise_windows)
                core->options.raise_windows();
            Core::exchange(core, attempt, std::move(*callback));
        });
}

void HubLogin::Core::exchange(std::shared_ptr<Core> core, std::shared_ptr<Attempt> attempt,
    common::Result<LoginCallback> callback)
{
    const LoginCallback& returned = *callback;
    if (returned.error) {
        attempt->done(common::Error(std::string(text::login_failed) + *returned.error));
        return;
    }
    if (!returned.code) {
        attempt->done(common::Error(std::string(text::no_authorization_code)));
        return;
    }
    // Dropped unanswered (the Hub stops), the exchange fails like an
    // interrupted request.
    common::Completion<common::Result<Session>> exchanged(
        [core, attempt](common::Result<Session> session) {
            if (!session) {
                attempt->done(session.error());
                return;
            }
            asio::post(core->stores, [core, attempt, session = std::move(*session)]() mutable {
                core->keep(attempt, std::move(session));
            });
        },
        common::Error(std::string(text::exchange_request_failed) + "the sign-in was stopped"));
    core->options.exchanger->exchange(attempt->base_url, *returned.code, attempt->verifier, std::move(exchanged));
    // The request holds its own copy now.
    std::fill(attempt->verifier.begin(), attempt->verifier.end(), '\0');
}

void HubLogin::Core::keep(std::shared_ptr<Attempt> attempt, Session session)
{
    if (options.store_session) {
        // The page still gets its session: the user did sign in, and the
        // page can keep it for this run even if the Hub could not.
        if (auto stored = options.store_session(session); !stored)
            log(std::string(text::log_persist_failed) + stored.error().message);
    }
    if (options.raise_windows)
        options.raise_windows();
    attempt->done(std::move(session));
}

void HubLogin::cancel_pending_login() { m_core->cancel_pending_login(); }

void HubLogin::Core::cancel_pending_login()
{
    std::optional<PendingHubLogin> taken;
    {
        auto pending = state.pending.lock();
        if (!pending)
            return;
        taken = std::exchange(*pending, std::nullopt);
    }
    if (taken && taken->cancel)
        taken->cancel->fire();
}

void HubLogin::Core::clear_login_state(const std::string& attempt_id)
{
    std::optional<PendingHubLogin> taken;
    {
        auto pending = state.pending.lock();
        if (!pending || !*pending || (*pending)->attempt_id != attempt_id)
            return;
        taken = std::exchange(*pending, std::nullopt);
    }
}

common::Result<void> HubLogin::reopen_hub_login()
{
    std::string address;
    {
        auto pending = m_core->state.pending.lock();
        if (!pending)
            return common::Error(std::string(text::login_state_poisoned));
        if (!*pending)
            return common::Error(std::string(text::no_login_in_progress));
        address = (*pending)->sign_in_address;
    }
    return m_core->options.reopen_browser(address);
}

} // namespace hub::auth
