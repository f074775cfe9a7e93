#pragma once
// The Hub's in-memory view of the signed-in session: the session itself,
// whether the stores have been read, and the latest statement about the
// token's validity. One instance per process, shared by the page commands,
// the sign-in flow and the sign-in gate.

#include "common/completion.h"
#include "common/result.h"
#include "hub/auth/session_record.h"
#include "hub/auth/session_storage.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace hub::auth {

enum class CachedValidation { unknown, valid, invalid };

struct SessionStateOptions {
    SessionStorageOptions storage;
    // Monotonic time; tests move it by hand.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // How long a statement about the token's validity is trusted.
    std::chrono::seconds validation_lifetime { 300 };
};

class SessionState {
public:
    explicit SessionState(SessionStateOptions options = {});
    // Drops the calls still queued for the session thread (each is answered
    // with its dropped answer) and waits for the one it runs, which ends
    // within its store deadlines.
    ~SessionState();
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    // Reads the stores once per process and hands back a copy of the
    // session. Callers that come while the first load runs wait for it (not
    // holding the state lock, so the other operations go on meanwhile) and
    // answer from the loaded state. Blocks for up to the store's deadlines:
    // never call it on the UI thread.
    [[nodiscard]] std::optional<Session> load_session();
    // The forms for callers that must not wait (the page's commands, the
    // sign-in gate): they return at once and `done` gets the one answer, at
    // once when nothing needs the stores, else from the session thread, whose
    // store calls wait on the credential store's own thread with deadlines.
    // A completion dropped unanswered (the state went first) gives the
    // caller's own error.
    void load_session_then(common::Completion<common::Result<std::optional<Session>>> done);
    void session_status_then(common::Completion<common::Result<nlohmann::ordered_json>> done);
    // Sign-out; `done` gets success once the stores and the state are cleared.
    void clear_session_then(common::Completion<common::Result<void>> done);

    // Saves a new session (a sign-in) and holds it, trusted as valid now. On a
    // save failure nothing changes and the error text comes back.
    [[nodiscard]] common::Result<void> set_session(Session session);
    // Sign-out: removes the session from both stores and from memory and
    // records the token as not valid.
    void clear_session();
    // Signs out only while the held session's token is still `token`: a
    // late refusal of an old token must not sign out a session that a newer
    // sign-in stored meanwhile. True when it signed out.
    [[nodiscard]] bool clear_session_if_token(const std::string& token);
    // The same on the session thread, for callers that must not wait on the
    // stores; `done` gets its answer there.
    void clear_session_if_token_then(std::string token, common::Completion<bool> done);

    // A statement about whichever session is held (the page's word).
    void record_session_validation(bool valid);
    // The web service's answer about `token`. Dropped when another session
    // is held by now: a late answer about an old token says nothing about
    // the new one.
    void record_session_validation_for(const std::string& token, bool valid);
    [[nodiscard]] CachedValidation cached_session_validation();
    // As above, but a statement recorded for another token counts as none.
    [[nodiscard]] CachedValidation cached_session_validation_for(const std::string& token);
    // {"degraded","devAuthBypass","email","name","signedIn"}, in that order.
    [[nodiscard]] nlohmann::ordered_json session_status_json();

    [[nodiscard]] SessionStorage& storage() { return m_storage; }

private:
    struct Validation {
        bool valid = false;
        std::chrono::steady_clock::time_point recorded_at;
        // The token it is about; none for a statement about any session.
        std::optional<std::string> token;
    };

    [[nodiscard]] CachedValidation cached_validation(const std::string* token);
    [[nodiscard]] std::optional<Session> load_from_keychain_mode();
    [[nodiscard]] std::optional<Session> load_from_file_mode();
    void clear_stores_and_state();
    [[nodiscard]] bool loaded();
    // Queues blocking session work for the session thread, started on first
    // use; work that cannot be queued (the state is going) is dropped, which
    // answers the completions it holds.
    void run_on_session_thread(std::function<void()> work);
    void run_session_thread();

    SessionStorage m_storage;
    std::function<std::chrono::steady_clock::time_point()> m_clock;
    std::chrono::seconds m_validation_lifetime;

    // Orders the saves and removals of the stores (a sign-in against a
    // sign-out) so that what the stores hold always matches the state.
    // Held across store calls, which all have deadlines; never taken while
    // m_mutex is held.
    std::mutex m_store_writes;
    std::mutex m_mutex;
    std::condition_variable m_load_finished;
    std::optional<Session> m_session;
    bool m_loaded = false;
    // A caller is reading the stores (without the lock).
    bool m_loading = false;
    std::optional<Validation> m_last_validation;

    std::mutex m_thread_mutex;
    std::condition_variable m_thread_wake;
    std::deque<std::function<void()>> m_thread_work;
    bool m_thread_stopping = false;
    std::thread m_thread;
};

} // namespace hub::auth
