#pragma once
// The Hub's side of one browser-extension socket (/mcp/browser/ws): the peer
// proves itself with the bridge token in its hello, one browser profile owns
// the bridge, the newest accepted socket is the active one, and after a
// reconcile handshake the extension's Slides tabs and chart sessions are
// mirrored into the bridge state. Remote calls reach the socket through the
// peer installed at the hello; their results come back here.
//
// Driven by the socket layer from the socket's strand: on_text() per text
// message, on_end() once when the socket has ended.

#include "hub/bridge/peer_connection.h"

#include <string>
#include <string_view>

namespace hub::bridge {

class ExtensionConnection : public PeerConnection {
public:
    ExtensionConnection(BrowserBridgeState& state, const BridgeToken& token, BridgeLink& link);

    void on_end();

private:
    void on_hello(const nlohmann::json& payload) override;
    void on_message(const std::string& type, const nlohmann::json& payload) override;
    void on_snapshot(const nlohmann::json& payload);
    void on_mirror_message(const std::string& type, const nlohmann::json& payload);

    bool m_integration = false;
};

// True while the mirror is reconciled and the payload names the Hub's epoch.
[[nodiscard]] bool payload_epoch_matches(const BrowserBridgeState& state, const nlohmann::json& payload);

} // namespace hub::bridge
