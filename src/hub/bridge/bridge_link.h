#pragma once
// What the logic of one bridge connection uses of its socket. The socket
// layer (Beast) implements it; the logic's tests use a recording fake.

#include "hub/bridge/bridge_sessions.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace hub::bridge {

class BridgeLink {
public:
    virtual ~BridgeLink() = default;
    // Queues one message as one text frame; messages leave in queue order.
    virtual void send(const nlohmann::json& message) = 0;
    // Queues a Close frame (no status, no reason) after the messages queued
    // before it; the logic hears nothing more from the socket after it.
    virtual void close() = 0;
    // The peer through which routes call this connection: its calls are
    // pushed into this socket's queue.
    [[nodiscard]] virtual std::shared_ptr<BridgePeer> peer() = 0;
};

// Writes "[bridge] <message>" to the debug log (dropped messages, refused
// hellos); quiet unless the debug switch is on.
void bridge_log(std::string_view message);

} // namespace hub::bridge
