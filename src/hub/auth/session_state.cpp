#include "hub/auth/session_state.h"

#include "common/atomic_file.h"
#include "hub/auth/auth_text.h"

#include <filesystem>
#include <system_error>

namespace hub::auth {

SessionState::SessionState(SessionStateOptions options)
    : m_storage(std::move(options.storage))
    , m_clock(options.clock ? std::move(options.clock) : [] { return std::chrono::steady_clock::now(); })
    , m_validation_lifetime(options.validation_lifetime)
{
}

SessionState::~SessionState()
{
    decltype(m_thread_work) dropped;
    {
        std::scoped_lock lock(m_thread_mutex);
        m_thread_stopping = true;
        std::swap(dropped, m_thread_work);
    }
    m_thread_wake.notify_all();
    // Dropped outside the lock: their completions call out as they go.
    dropped.clear();
    if (m_thread.joinable())
        m_thread.join();
}

void SessionState::run_on_session_thread(std::function<void()> work)
{
    std::unique_lock lock(m_thread_mutex);
    if (m_thread_stopping) {
        lock.unlock();
        return; // `work` goes here, answering what it holds
    }
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { run_session_thread(); });
        } catch (const std::system_error&) {
            lock.unlock();
            return;
        }
    }
    m_thread_work.push_back(std::move(work));
    lock.unlock();
    m_thread_wake.notify_one();
}

void SessionState::run_session_thread()
{
    std::unique_lock lock(m_thread_mutex);
    for (;;) {
        m_thread_wake.wait(lock, [&] { return m_thread_stopping || !m_thread_work.empty(); });
        if (m_thread_stopping)
            return;
        auto work = std::move(m_thread_work.front());
        m_thread_work.pop_front();
        lock.unlock();
        try {
            work();
        } catch (...) {
            // The work's completions answer as it goes.
        }
        work = nullptr;
        lock.lock();
    }
}

bool SessionState::loaded()
{
    std::scoped_lock lock(m_mutex);
    return m_loaded;
}

void SessionState::load_session_then(common::Completion<common::Result<std::optional<Session>>> done)
{
    if (loaded()) {
        done(load_session());
        return;
    }
    auto shared = common::share(std::move(done));
    run_on_session_thread([this, shared] { (*shared)(load_session()); });
}

void SessionState::session_status_then(common::Completion<common::Result<nlohmann::ordered_json>> done)
{
    if (loaded()) {
        done(session_status_json());
        return;
    }
    auto shared = common::share(std::move(done));
    run_on_session_thread([this, shared] { (*shared)(session_status_json()); });
}

void SessionState::clear_session_then(common::Completion<common::Result<void>> done)
{
    auto shared = common::share(std::move(done));
    run_on_session_thread([this, shared] {
        clear_session();
        (*shared)(common::Result<void>());
    });
}

std::optional<Session> SessionState::load_session()
{
    std::unique_lock lock(m_mutex);
    // A second caller must not read the stores again (or see half a load): it
    // waits for the first. Every store call of a load has its deadline, so
    // the load ends within longest_load(); the margin covers the file work.
    auto deadline = std::chrono::steady_clock::now() + m_storage.longest_load() + std::chrono::seconds(5);
    while (!m_loaded && m_loading) {
        if (!m_load_finished.wait_until(lock, deadline, [&] { return m_loaded || !m_loading; }))
            return std::nullopt; // as for no session; the loading caller still fills the state
    }
    if (m_loaded)
        return m_session;

    m_loading = true;
    lock.unlock();
    // The stores are read without the lock: the credential store may take
    // seconds, and record_session_validation, set_session and the status
    // must not wait for it.
    struct LoadingFlag {
        SessionState& state;
        bool finished = false;
        ~LoadingFlag()
        {
            if (finished)
                return;
            // The load ended by an exception: let the next caller try anew.
            std::scoped_lock lock(state.m_mutex);
            state.m_loading = false;
            state.m_load_finished.notify_all();
        }
    } flag { *this };
    auto loaded = session_store_uses_keychain() ? load_from_keychain_mode() : load_from_file_mode();
    flag.finished = true;

    lock.lock();
    m_loading = false;
    // A sign-in or sign-out during the load is newer than what the stores held.
    if (!m_loaded) {
        m_session = std::move(loaded);
        m_loaded = true;
    }
    m_load_finished.notify_all();
    return m_session;
}

std::optional<Session> SessionState::load_from_keychain_mode()
{
    auto outcome = m_storage.read_session_credential_with_timeout();
    switch (outcome.status) {
    case CredentialReadStatus::session:
        return std::move(outcome.session);
    case CredentialReadStatus::no_session: {
        auto found = m_storage.read_session_file();
        if (!found)
            found = m_storage.adopt_webview_session();
        if (found) {
            // Move it where this mode keeps sessions; on failure it still
            // serves this process.
            if (auto saved = m_storage.save_session(*found); !saved)
                m_storage.log(std::string(text::log_move_to_keychain_failed) + saved.error().message);
        }
        return found;
    }
    case CredentialReadStatus::failed:
        break;
    }
    m_storage.set_degraded(true);
    if (auto from_file = m_storage.read_session_file())
        return from_file;
    auto adopted = m_storage.adopt_webview_session();
    if (adopted) {
        if (auto written = m_storage.write_session_file(*adopted); !written)
            m_storage.log(std::string(text::log_adopt_webview_failed) + written.error().message);
    }
    return adopted;
}

std::optional<Session> SessionState::load_from_file_mode()
{
    if (auto from_file = m_storage.read_session_file())
        return from_file;

    // Moving a session out of the credential store is tried once per user:
    // the marker stops every later start from touching the store.
    auto marker = keychain_adopted_marker();
    std::error_code ignored;
    bool already_tried = marker && std::filesystem::exists(std::filesystem::symlink_status(*marker, ignored));
    if (!already_tried) {
        // Never creates ~/.quillframe; without the folder the write simply fails.
        if (marker)
            (void)common::write_file_atomically(*marker, "1\n", 0644);
        auto outcome = m_storage.read_session_credential_with_timeout();
        if (outcome.status == CredentialReadStatus::session) {
            if (auto written = m_storage.write_session_file(*outcome.session); written)
                m_storage.clear_session_credential();
            else
                m_storage.log(std::string(text::log_adopt_keychain_failed) + written.error().message);
            return std::move(outcome.session);
        }
    }

    auto adopted = m_storage.adopt_webview_session();
    if (adopted) {
        if (auto written = m_storage.write_session_file(*adopted); !written)
            m_storage.log(std::string(text::log_adopt_webview_failed) + written.error().message);
    }
    return adopted;
}

common::Result<void> SessionState::set_session(Session session)
{
    // Saved outside the state lock: the credential store may be slow, and
    // readers of the old state need not wait for it.
    std::scoped_lock writes(m_store_writes);
    if (auto saved = m_storage.save_session(session); !saved)
        return saved;
    std::scoped_lock lock(m_mutex);
    m_session = std::move(session);
    m_loaded = true;
    m_last_validation = Validation { true, m_clock(), m_session->token };
    m_load_finished.notify_all();
    return {};
}

void SessionState::clear_session()
{
    std::scoped_lock writes(m_store_writes);
    clear_stores_and_state();
}

bool SessionState::clear_session_if_token(const std::string& token)
{
    std::scoped_lock writes(m_store_writes);
    {
        std::scoped_lock lock(m_mutex);
        if (!m_session || m_session->token != token)
            return false;
    }
    clear_stores_and_state();
    return true;
}

void SessionState::clear_session_if_token_then(std::string token, common::Completion<bool> done)
{
    auto shared = common::share(std::move(done));
    run_on_session_thread([this, shared, token = std::move(token)] { (*shared)(clear_session_if_token(token)); });
}

void SessionState::clear_stores_and_state()
{
    // The stores are cleaned outside the state lock, as for a save.
    m_storage.clear_session_credential();
    m_storage.remove_session_file();
    std::scoped_lock lock(m_mutex);
    m_session.reset();
    m_loaded = true;
    m_last_validation = Validation { false, m_clock(), std::nullopt };
    m_load_finished.notify_all();
}

void SessionState::record_session_validation(bool valid)
{
    std::scoped_lock lock(m_mutex);
    m_last_validation = Validation { valid, m_clock(), std::nullopt };
}

void SessionState::record_session_validation_for(const std::string& token, bool valid)
{
    std::scoped_lock lock(m_mutex);
    if (m_session && m_session->token != token)
        return;
    m_last_validation = Validation { valid, m_clock(), token };
}

CachedValidation SessionState::cached_session_validation_for(const std::string& token)
{
    return cached_validation(&token);
}

CachedValidation SessionState::cached_session_validation() { return cached_validation(nullptr); }

CachedValidation SessionState::cached_validation(const std::string* token)
{
    std::scoped_lock lock(m_mutex);
    if (!m_last_validation)
        return CachedValidation::unknown;
    if (token && m_last_validation->token && *m_last_validation->token != *token)
        return CachedValidation::unknown;
    // Whole seconds: 299.9 s still counts, 300.0 s does not.
    auto age = std::chrono::duration_cast<std::chrono::seconds>(m_clock() - m_last_validation->recorded_at);
    if (age >= m_validation_lifetime)
        return CachedValidation::unknown;
    return m_last_validation->valid ? CachedValidation::valid : CachedValidation::invalid;
}

nlohmann::ordered_json SessionState::session_status_json()
{
    auto session = load_session();
    nlohmann::ordered_json status = nlohmann::ordered_json::object();
    status["degraded"] = m_storage.degraded();
    status["devAuthBypass"] = false;
    status["email"] = session && session->email ? nlohmann::ordered_json(*session->email) : nullptr;
    status["name"] = session && session->name ? nlohmann::ordered_json(*session->name) : nullptr;
    status["signedIn"] = session.has_value();
    return status;
}

} // namespace hub::auth
