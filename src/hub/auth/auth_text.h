#pragma once
// The sign-in subsystem's own texts: log lines, error texts returned to
// callers and the gate's refusal messages. Tests compare them whole.

#include <string_view>

namespace hub::auth::text {

// Error texts handed to callers, each followed by the cause.
inline constexpr std::string_view no_credential_store = "no OS credential store: ";
inline constexpr std::string_view cannot_address_credential = "could not address the credential: ";
inline constexpr std::string_view credential_write_failed = "failed to write to the OS credential store: ";
inline constexpr std::string_view encode_failed = "failed to encode session: ";
inline constexpr std::string_view create_state_dir_failed = "failed to create ~/.quillframe: ";
inline constexpr std::string_view write_session_file_failed = "failed to write session.json: ";
// The cause when a write or delete of the credential entry got no answer by
// its deadline (after "failed to write to the OS credential store: " or the
// clear log line).
inline constexpr std::string_view store_did_not_answer = "the OS credential store did not answer in time";

// Log lines (standard error), each followed by the cause where one is given.
inline constexpr std::string_view log_no_store = "[session] no OS credential store available: ";
inline constexpr std::string_view log_read_failed = "[session] could not read the OS credential store: ";
inline constexpr std::string_view log_read_timed_out
    = "[session] the OS credential store did not answer within 5s \xE2\x80\x94 it is probably waiting for the user "
      "to allow access. Falling back to the session file.";
inline constexpr std::string_view log_clear_failed = "[session] could not clear the OS credential store: ";
inline constexpr std::string_view log_write_retry_succeeded = "[session] credential store write succeeded on retry (first: ";
inline constexpr std::string_view log_falling_back_to_file
    = "[session] no usable credential store on windows, storing the session in a file instead: ";
inline constexpr std::string_view log_move_to_keychain_failed = "[session] could not move the session to the keychain: ";
inline constexpr std::string_view log_adopt_webview_failed = "[session] could not adopt the webview token: ";
inline constexpr std::string_view log_adopt_keychain_failed = "[session] could not adopt the keychain session: ";
inline constexpr std::string_view log_validation_offline = "[session] validate-token failed, assuming offline: ";

// The sign-in gate's refusal.
inline constexpr std::string_view not_authenticated = "not_authenticated";
inline constexpr std::string_view no_session_message
    = "Sign in to Quillframe Hub first: open Quillframe and complete sign-in, then retry.";
inline constexpr std::string_view rejected_message
    = "Your Quillframe session expired or was revoked. Open Quillframe, sign in again, then retry.";
inline constexpr std::string_view refusal_content_type = "text/plain; charset=utf-8";

} // namespace hub::auth::text
