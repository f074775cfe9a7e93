#pragma once
// Who is on the other end of a loopback TCP connection. Loopback is shared by
// every user of the machine and TCP has no SO_PEERCRED, so the Hub asks the
// kernel which user created the peer's socket before it reads a byte: a
// process of another user must not reach charts, tokens or the bridge.
// Plain C++ here: callers pass the accepted descriptor.

#include "common/result.h"

#include <sys/types.h>

namespace hub::net {

// The owner uid of the socket at the other end of the connected loopback TCP
// socket `descriptor` (IPv4, or IPv6 including v4-mapped addresses). Fails
// when the kernel knows no such socket (the peer already closed) or cannot
// be asked: a caller must treat every failure as "not ours".
[[nodiscard]] common::Result<uid_t> loopback_peer_uid(int descriptor);

// True only when the peer's socket belongs to this process's effective user.
// A refusal is logged to the debug log with the reason.
[[nodiscard]] bool peer_is_same_user(int descriptor);

} // namespace hub::net
