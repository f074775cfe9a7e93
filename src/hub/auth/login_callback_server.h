#pragma once
// The small HTTP server on 127.0.0.1 that the vendor's web service sends the
// browser back to after a sign-in. It answers the browser, picks the one-time
// code (or the error) out of the request's query, checks the state, and hands
// the result to the waiting sign-in. It serves one sign-in and ends with it.

#include "common/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace hub::auth {

// At least one of the two is present; the state is not passed on.
struct LoginCallback {
    std::optional<std::string> code;
    std::optional<std::string> error;
};

// The three query values the server looks at, decoded; the last occurrence
// of a name wins.
struct CallbackQuery {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;
};

// The bytes of one request as read: its first line's target's query.
// Malformed input never fails: it yields no values, or values holding U+FFFD
// or a literal "%".
[[nodiscard]] CallbackQuery parse_callback_request(std::string_view bytes);
// "+" becomes a blank, "%XX" its byte, then invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string decode_query_value(std::string_view value);

// The most a request may send before its request line ends.
inline constexpr std::size_t callback_request_limit = 4096;

struct CallbackServerOptions {
    // How long one connection may take to send its request line; a client
    // that sends nothing (or dribbles) would otherwise keep the browser's
    // real return waiting behind it.
    std::chrono::milliseconds connection_timeout {std::chrono::seconds(10)};
};

// Serves connections one after another until one carries a code or an
// error. Fails with "state mismatch" (after giving the browser the empty
// page) or "loopback accept failed: ...". Ends early when its awaiting side
// cancels it; the listener stays with the caller.
[[nodiscard]] boost::asio::awaitable<common::Result<LoginCallback>> serve_login_callback(
    boost::asio::ip::tcp::acceptor& listener, std::string expected_state, std::string base_url,
    CallbackServerOptions options = {});

} // namespace hub::auth
