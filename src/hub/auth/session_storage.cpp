/*
 * Keeps the session in one of two stores, the credential store reached through CredentialCalls
 * with a deadline on each call, or session.json as a file fallback, and can also adopt a token the
 * page kept in its own qf-store.json without changing that file. Reads turn every failure into "no
 * session" or a failed status instead of an error, while writes return error text built from the
 * auth_text prefixes. save_session picks the mode anew on each call from the environment, tries
 * the credential write twice, and sets the degraded flag to match where the session ended up.
 */
#include "hub/auth/session_storage.h"

#include "common/atomic_file.h"
#include "common/debug_log.h"
#include "common/env.h"
#include "common/paths.h"
#include "common/unicode_trim.h"
#include "common/utf8.h"
#include "hub/auth/auth_text.h"

#include <nlohmann/json.hpp>

#include <system_error>

namespace hub::auth {

namespace {

constexpr std::string_view page_store_file_name = "qf-store.json";
constexpr std::string_view application_identifier = "com.quillframe.app";
// The Windows Credential Manager's limit on a secret, which the session
// format was sized for; kept so a session behaves the same on every platform.
constexpr size_t credential_secret_limit_utf16_units = 1280;

// Counts UTF-16 code units: a code point at or above U+10000 needs a surrogate pair, so "a€😀"
// gives 1 + 1 + 2 = 4 units.
size_t utf16_length(std::string_view utf8)
{
    size_t units = 0;
    for (char32_t code_point : common::decode_utf8(utf8))
        units += code_point >= 0x10000 ? 2 : 1;
    return units;
}

// The common helpers name the full path in their messages; keep that as the
// cause after our own short prefix.
std::string cause_after(std::string_view message, std::string_view prefix)
{
    // Only a leading match is cut, so "failed to create /home/u/.quillframe" with the prefix
    // "failed to create " leaves the path; a message without the prefix comes back whole.
    if (message.starts_with(prefix))
        message.remove_prefix(prefix.size());
    return std::string(message);
}

// Maps an answered read to an outcome: a store error is logged, with an unavailable entry told
// apart from other failures, and reported as failed; no entry, an unparseable entry or one without
// a usable token all count as no session, so a corrupt entry does not block the load.
CredentialReadOutcome outcome_of_read(const common::Result<std::optional<std::string>>& secret,
    const std::function<void(std::string_view)>& log)
{
    if (!secret) {
        const auto& error = secret.error();
        if (error.code == static_cast<int>(CredentialErrorKind::entry_unavailable))
            log(std::string(text::log_no_store) + error.message);
        else
            log(std::string(text::log_read_failed) + error.message);
        return { CredentialReadStatus::failed, std::nullopt };
    }
    if (!secret->has_value())
        return { CredentialReadStatus::no_session, std::nullopt };
    auto session = parse_stored_session(**secret);
    if (!session || !has_usable_token(*session))
        return { CredentialReadStatus::no_session, std::nullopt };
    return { CredentialReadStatus::session, std::move(*session) };
}

} // namespace

common::Result<std::filesystem::path> session_file_path()
{
    return common::state_file("session.json");
}

std::optional<std::filesystem::path> keychain_adopted_marker()
{
    auto path = common::state_file("keychain-adopted");
    // A failure of state_file gives nothing here, and its error text is lost.
    if (!path)
        return std::nullopt;
    return *path;
}

std::optional<std::filesystem::path> default_app_data_dir()
{
    if (auto data_home = common::read_env("XDG_DATA_HOME")) {
        // The value is trimmed first; a relative or blank XDG_DATA_HOME is ignored and the home
        // folder is used instead.
        std::filesystem::path folder(std::string(common::trim_unicode_whitespace(*data_home)));
        if (folder.is_absolute())
            return folder / application_identifier;
    }
    auto home = common::home_dir();
    if (!home)
        return std::nullopt;
    return *home / ".local" / "share" / application_identifier;
}

bool session_store_uses_keychain()
{
    auto mode = common::read_env("QUILLFRAME_SESSION_STORE");
    // The credential store is chosen unless the variable is set and its trimmed value is exactly
    // "file": unset, empty or "File" all choose the credential store.
    return !(mode && common::trim_unicode_whitespace(*mode) == "file");
}

SessionStorage::SessionStorage(SessionStorageOptions options)
    : m_credential_calls(options.credential_store ? std::move(options.credential_store) : make_secret_service_store())
    , m_credential_read_timeout(options.credential_read_timeout)
    , m_credential_call_timeout(options.credential_call_timeout)
    , m_app_data_dir(options.app_data_dir ? std::move(options.app_data_dir) : default_app_data_dir)
    , m_log(options.log ? std::move(options.log) : [](std::string_view line) { common::write_stderr_line(line); })
{
}

void SessionStorage::log(std::string_view line) const
{
    m_log(line);
}

CredentialReadOutcome SessionStorage::read_session_credential_with_timeout()
{
    // The outer optional is empty when the read deadline passed; otherwise it holds the store's
    // own answer, which outcome_of_read judges.
    auto secret = m_credential_calls.read_secret(m_credential_read_timeout);
    if (!secret) {
        m_log(text::log_read_timed_out);
        return { CredentialReadStatus::failed, std::nullopt };
    }
    return outcome_of_read(*secret, m_log);
}

common::Result<void> SessionStorage::write_session_credential(const Session& session)
{
    auto secret = session_to_compact_json(session);
    if (!secret)
        return common::Error(std::string(text::encode_failed) + secret.error().message);
    // Checked before the store is called, so an oversized session fails at once with its own
    // message; the length is in UTF-16 units, not bytes.
    if (utf16_length(*secret) > credential_secret_limit_utf16_units)
        return common::Error(std::string(text::credential_write_failed)
            + "the secret is longer than the credential store's limit of 1280 UTF-16 code units");
    auto answer = m_credential_calls.write_secret(std::move(*secret), m_credential_call_timeout);
    if (!answer)
        return common::Error(std::string(text::credential_write_failed) + std::string(text::store_did_not_answer));
    const auto& written = *answer;
    if (!written) {
        const auto& error = written.error();
        // An unavailable entry's message comes back bare, without the write-failed prefix.
        if (error.code == static_cast<int>(CredentialErrorKind::entry_unavailable))
            return common::Error(error.message);
        return common::Error(std::string(text::credential_write_failed) + error.message);
    }
    return {};
}

void SessionStorage::clear_session_credential()
{
    auto answer = m_credential_calls.delete_secret(m_credential_call_timeout);
    if (!answer) {
        m_log(std::string(text::log_clear_failed) + std::string(text::store_did_not_answer));
        return;
    }
    const auto& deleted = *answer;
    // A missing entry is not a failure to clear; either way nothing is returned, so a sign-out
    // goes on.
    if (!deleted && deleted.error().code != static_cast<int>(CredentialErrorKind::entry_unavailable))
        m_log(std::string(text::log_clear_failed) + deleted.error().message);
}

std::optional<Session> SessionStorage::read_session_file()
{
    // No home folder, an unreadable file, bad JSON or an unusable token all give no session.
    auto path = session_file_path();
    if (!path)
        return std::nullopt;
    auto content = common::read_whole_file(*path);
    if (!content)
        return std::nullopt;
    auto session = parse_stored_session(*content);
    if (!session || !has_usable_token(*session))
        return std::nullopt;
    return std::move(*session);
}

common::Result<void> SessionStorage::write_session_file(const Session& session)
{
    // The home folder is checked first so that its own error text comes back unchanged, before the
    // state folder is created.
    auto home = common::home_dir();
    if (!home)
        return home.error();
    auto folder = common::ensure_state_dir();
    if (!folder)
        return common::Error(
            std::string(text::create_state_dir_failed) + cause_after(folder.error().message, "failed to create "));
    auto pretty = session_to_pretty_json(session);
    if (!pretty)
        return common::Error(std::string(text::encode_failed) + pretty.error().message);
    // The file holds a bearer token: owner-only, and never half written.
    auto written = common::write_file_atomically(*folder / "session.json", *pretty, 0600);
    if (!written)
        return common::Error(
            std::string(text::write_session_file_failed) + cause_after(written.error().message, "failed to write "));
    return {};
}

void SessionStorage::remove_session_file()
{
    auto path = session_file_path();
    if (!path)
        return;
    std::error_code ignored;
    // The error_code overload keeps a missing file or a failed removal from throwing.
    std::filesystem::remove(*path, ignored);
}

std::optional<Session> SessionStorage::adopt_webview_session()
{
    auto folder = m_app_data_dir();
    if (!folder)
        return std::nullopt;
    auto content = common::read_whole_file(*folder / page_store_file_name);
    if (!content)
        return std::nullopt;
    // Parsed with exceptions off: malformed JSON yields a discarded value, which counts as no
    // session.
    auto store = nlohmann::json::parse(*content, nullptr, /*allow_exceptions=*/false);
    if (store.is_discarded() || !store.is_object())
        return std::nullopt;
    auto token = store.find("qf_token");
    if (token == store.end() || !token->is_string())
        return std::nullopt;
    // The token is trimmed of Unicode whitespace; an all-blank token is no session.
    auto trimmed = common::trim_unicode_whitespace(token->get_ref<const std::string&>());
    if (trimmed.empty())
        return std::nullopt;

    Session session { std::string(trimmed), std::nullopt, std::nullopt };
    auto user = store.find("qf_hub_user");
    if (user != store.end() && user->is_object()) {
        // Only string values are copied, so a name or email of any other type stays unset.
        for (auto [key, field] : { std::pair { "name", &session.name }, std::pair { "email", &session.email } }) {
            auto value = user->find(key);
            if (value != user->end() && value->is_string())
                *field = value->get<std::string>();
        }
    }
    return session;
}

common::Result<void> SessionStorage::save_session(const Session& session)
{
    if (!session_store_uses_keychain()) {
        // Choosing the file counts as degraded as well, so the status command shows it.
        set_degraded(true);
        return write_session_file(session);
    }
    auto first = write_session_credential(session);
    if (first) {
        // Once the credential store holds the session, session.json is removed so that a later
        // load does not find an older copy there.
        remove_session_file();
        set_degraded(false);
        return {};
    }
    auto second = write_session_credential(session);
    if (second) {
        // The first failure's message is kept only for this log line once the retry succeeds.
        m_log(std::string(text::log_write_retry_succeeded) + first.error().message + ")");
        remove_session_file();
        set_degraded(false);
        return {};
    }
    m_log(std::string(text::log_falling_back_to_file) + second.error().message);
    // Degraded is set before the file write, so it stays set even when that write fails too.
    set_degraded(true);
    return write_session_file(session);
}

} // namespace hub::auth
