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

#include "hub/bridge/bridge_state.h"
#include "hub/bridge/bridge_link.h"
#include "hub/tokens/bridge_token.h"

#include <string>
#include <string_view>

namespace hub::bridge {

class ExtensionConnection {
public:
    ExtensionConnection(BrowserBridgeState& state, const BridgeToken& token, BridgeLink& link);

    void on_text(std::string_view text);
    void on_end();

    [[nodiscard]] bool accepted() const { return m_accepted; }
    [[nodiscard]] const std::string& connection_id() const { return m_connection_id; }

private:
    [[nodiscard]] bool is_active();
    [[nodiscard]] bool epoch_matches(const nlohmann::json& payload) const;
    void close();
    void on_hello(const nlohmann::json& payload);
    void on_snapshot(const nlohmann::json& payload);
    void on_mirror_message(const std::string& type, const nlohmann::json& payload);

    BrowserBridgeState& m_state;
    const BridgeToken& m_token;
    BridgeLink& m_link;
    const std::string m_connection_id;
    bool m_accepted = false;
    bool m_sender_installed = false;
    bool m_integration = false;
    // A Close frame is queued: nothing more is read from this socket.
    bool m_closing = false;
    bool m_ended = false;
};

// True while the mirror is reconciled and the payload names the Hub's epoch.
[[nodiscard]] bool payload_epoch_matches(const BrowserBridgeState& state, const nlohmann::json& payload);

} // namespace hub::bridge
