#pragma once
// The Hub's side of one presentation add-in socket (/mcp/pptx/ws), on the
// loopback port or the TLS listener. Simpler than the extension's: no probe,
// no owning profile, no reconcile handshake and no tab mirror. The newest
// accepted socket is the active one; the add-in's chart sessions live only
// as long as it.
//
// Driven by the socket layer from the socket's strand: on_text() per text
// message, on_end() once when the socket has ended.

#include "hub/bridge/peer_connection.h"

#include <string_view>

namespace hub::bridge {

class PptxConnection : public PeerConnection {
public:
    PptxConnection(BrowserBridgeState& state, const BridgeToken& token, BridgeLink& link);

    void on_end();

private:
    void on_hello(const nlohmann::json& payload) override;
    void on_message(const std::string& type, const nlohmann::json& payload) override;
    void clear_sessions();
};

} // namespace hub::bridge
