#pragma once
// The Hub's side of one presentation add-in socket (/mcp/pptx/ws), on the
// loopback port or the TLS listener. Simpler than the extension's: no probe,
// no owning profile, no reconcile handshake and no tab mirror. The newest
// accepted socket is the active one; the add-in's chart sessions live only
// as long as it.
//
// Driven by the socket layer from the socket's strand: on_text() per text
// message, on_end() once when the socket has ended.

#include "hub/bridge/bridge_state.h"
#include "hub/bridge/bridge_link.h"
#include "hub/tokens/bridge_token.h"

#include <string>
#include <string_view>

namespace hub::bridge {

class PptxConnection {
public:
    PptxConnection(BrowserBridgeState& state, const BridgeToken& token, BridgeLink& link);

    void on_text(std::string_view text);
    void on_end();

    [[nodiscard]] bool accepted() const { return m_accepted; }
    [[nodiscard]] const std::string& connection_id() const { return m_connection_id; }

private:
    [[nodiscard]] bool is_active();
    void close();
    void on_hello(const nlohmann::json& payload);
    void clear_sessions();

    BrowserBridgeState& m_state;
    const BridgeToken& m_token;
    BridgeLink& m_link;
    const std::string m_connection_id;
    bool m_accepted = false;
    bool m_sender_installed = false;
    bool m_closing = false;
    bool m_ended = false;
};

} // namespace hub::bridge
