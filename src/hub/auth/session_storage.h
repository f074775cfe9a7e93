#pragma once
// Keeps the signed-in session across restarts: in the operating system's
// credential store by default, in ~/.quillframe/session.json when the user
// switches that off (QUILLFRAME_SESSION_STORE=file) or when the store cannot
// be used. Every operation runs on the caller's thread, except the calls into
// the credential store, which run on a thread of their own with a deadline
// because the store may wait for the user to allow access. Nothing here may
// run on the UI thread.

#include "common/result.h"
#include "hub/auth/credential_calls.h"
#include "hub/auth/credential_store.h"
#include "hub/auth/session_record.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace hub::auth {

// ~/.quillframe/session.json, or the home folder's error text.
[[nodiscard]] common::Result<std::filesystem::path> session_file_path();
// ~/.quillframe/keychain-adopted, or nothing without a home folder.
[[nodiscard]] std::optional<std::filesystem::path> keychain_adopted_marker();
// The folder of the page's key-value store (qf-store.json): the user's data
// folder ($XDG_DATA_HOME, else ~/.local/share) joined with the application
// identifier, or nothing without a home folder.
[[nodiscard]] std::optional<std::filesystem::path> default_app_data_dir();

// True for the credential store, false when QUILLFRAME_SESSION_STORE, trimmed,
// is exactly "file". Read anew on every call.
[[nodiscard]] bool session_store_uses_keychain();

enum class CredentialReadStatus { session, no_session, failed };
struct CredentialReadOutcome {
    CredentialReadStatus status = CredentialReadStatus::failed;
    std::optional<Session> session;
};

struct SessionStorageOptions {
    // Null: the Secret Service.
    std::shared_ptr<CredentialStore> credential_store;
    std::chrono::milliseconds credential_read_timeout { 5000 };
    // Each write or delete of the credential entry.
    std::chrono::milliseconds credential_call_timeout { 5000 };
    // Null: default_app_data_dir.
    std::function<std::optional<std::filesystem::path>()> app_data_dir;
    // One line without its newline; null: standard error.
    std::function<void(std::string_view)> log;
};

class SessionStorage {
public:
    explicit SessionStorage(SessionStorageOptions options = {});

    // Within the read time-out; no answer by then counts as a failed store.
    [[nodiscard]] CredentialReadOutcome read_session_credential_with_timeout();
    [[nodiscard]] common::Result<void> write_session_credential(const Session& session);
    void clear_session_credential();

    [[nodiscard]] std::optional<Session> read_session_file();
    [[nodiscard]] common::Result<void> write_session_file(const Session& session);
    void remove_session_file();

    // A session the page kept in its own store before sessions were kept
    // natively. The page's file is only read.
    [[nodiscard]] std::optional<Session> adopt_webview_session();

    // Into the store of the current mode; the credential write is tried twice
    // before the session falls back to session.json.
    [[nodiscard]] common::Result<void> save_session(const Session& session);

    // True while the session lives in session.json although the credential
    // store was wanted or chosen away; shown to the user by the status command.
    [[nodiscard]] bool degraded() const { return m_degraded.load(); }
    void set_degraded(bool degraded) { m_degraded.store(degraded); }

    void log(std::string_view line) const;

    // The longest a first load can take: one read, and either two writes (a
    // session moved into the store) or a delete (moved out of it).
    [[nodiscard]] std::chrono::milliseconds longest_load() const
    {
        return m_credential_read_timeout + 2 * m_credential_call_timeout;
    }

private:
    CredentialCalls m_credential_calls;
    std::chrono::milliseconds m_credential_read_timeout;
    std::chrono::milliseconds m_credential_call_timeout;
    std::function<std::optional<std::filesystem::path>()> m_app_data_dir;
    std::function<void(std::string_view)> m_log;
    std::atomic<bool> m_degraded { false };
};

} // namespace hub::auth
