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
// A check that got no decision in time (or none at all: the Hub stopped)
// refuses: a gate must not let a request through unchecked.
inline constexpr std::string_view gate_wait_timed_out = "timed out waiting for the sign-in check";
inline constexpr std::string_view gate_check_dropped = "the sign-in check ended without a decision";

// The browser sign-in: error texts answered to the page, each followed by
// its cause where it ends in ": ".
inline constexpr std::string_view unsupported_login_method = "unsupported hub login method: ";
// The page passes the service address; an address that is neither https nor
// http on this machine would send the code and the verifier in clear.
inline constexpr std::string_view insecure_login_address
    = "refusing to sign in at an address that is not https (or http on a loopback host)";
inline constexpr std::string_view bind_loopback_failed = "failed to bind loopback listener: ";
inline constexpr std::string_view read_loopback_port_failed = "failed to read loopback port: ";
inline constexpr std::string_view login_state_poisoned = "login state lock poisoned";
inline constexpr std::string_view login_timed_out = "login timed out";
inline constexpr std::string_view login_cancelled = "login cancelled";
inline constexpr std::string_view state_mismatch = "state mismatch";
inline constexpr std::string_view loopback_accept_failed = "loopback accept failed: ";
inline constexpr std::string_view login_failed = "login failed: ";
inline constexpr std::string_view no_authorization_code = "no authorization code returned";
inline constexpr std::string_view exchange_request_failed = "token exchange request failed: ";
inline constexpr std::string_view exchange_failed_http = "token exchange failed: HTTP ";
inline constexpr std::string_view invalid_exchange_response = "invalid exchange response: ";
inline constexpr std::string_view exchange_missing_token = "exchange response missing token";
// Followed by the reason; the token itself is never quoted.
inline constexpr std::string_view exchange_token_unusable = "exchange response token cannot be used: ";
inline constexpr std::string_view no_login_in_progress = "no login in progress";
inline constexpr std::string_view log_persist_failed = "[auth] could not persist session: ";
inline constexpr std::string_view log_open_browser_failed = "[auth] hub_login: failed to open browser: ";

// Opening addresses in the system browser.
inline constexpr std::string_view open_browser_failed = "failed to open browser with ShellExecuteW / cmd / powershell";
inline constexpr std::string_view refusing_non_http_url = "refusing to open non-http(s) URL";

// The event that hands the sign-in address to the pages.
inline constexpr std::string_view auth_url_event = "hub-auth-url";

// What the loopback callback server answers the browser.
inline constexpr std::string_view success_path = "/auth/hub/google/success";
inline constexpr std::string_view empty_page = "<!doctype html><html><body></body></html>";
inline constexpr std::string_view failure_page
    = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quillframe</title></head><body "
      "style=\"margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#fafafa;"
      "font-family:Inter,ui-sans-serif,system-ui,sans-serif;color:#111\"><div "
      "style=\"text-align:center;max-width:20rem;padding:1.5rem\"><h1 "
      "style=\"margin:0;font-size:1.125rem;font-weight:600\">Sign-in failed</h1><p style=\"margin:0.5rem 0 "
      "0;font-size:0.875rem;line-height:1.5;color:#6b7280\">Close this tab and try again from Quillframe.</p></div>"
      "</body></html>";

} // namespace hub::auth::text
