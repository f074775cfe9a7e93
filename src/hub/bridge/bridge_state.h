#pragma once
// The bridge's part of the shell's state: its sessions, its open sockets and
// the connection figures the tray shows. It lives here, below the shell, so
// the bridge's sockets reach it without reaching into the shell.

#include "common/random.h"
#include "hub/bridge/bridge_sessions.h"
#include "hub/bridge/socket_roster.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace hub {

// The browser and PowerPoint bridge's block. The bridge itself fills in its
// sessions; the shell needs only the port and the connection figures.
struct BrowserBridgeState {
    // Names this run of the Hub to the peers, which send it back on uploads.
    const std::string hub_epoch = common::uuid_v4();
    std::atomic<uint16_t> mcp_port {0};
    std::atomic<bool> extension_connected {false};
    std::atomic<bool> syncing {true};
    std::atomic<bool> pptx_connected {false};
    bridge::BridgeSessions sessions;
    // The open sockets of both endpoints, so neither can fill the server.
    bridge::SocketRoster sockets;

    [[nodiscard]] bridge::BridgeFlags flags() const { return {extension_connected, syncing, pptx_connected}; }
};

} // namespace hub
