#pragma once
// The Hub's local HTTP API on the IPv4 loopback interface: the plain listener
// (HTTP/1.1, and cleartext HTTP/2 for clients that open with its preface), the
// TLS listener for the presentation add-in, the port file and the token files.
// The server runs on the Hub's executors (hub/runtime/executors.h), or on
// executors of its own when given none; the GTK main loop is separate.
// Plain C++ here: Asio and Beast stay inside src/hub/http.

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace hub {
class Executors;
}

namespace hub::http {

class HubHost;

struct HubServerOptions {
    // The port the adapter tries first; when it cannot be bound the system
    // picks one and the port file says which.
    uint16_t preferred_port = 5847;
    // The TLS listener's port; unset reads QUILLFRAME_PPTX_TLS_PORT (default
    // 5848). 0 lets the system choose.
    std::optional<uint16_t> tls_port;
    // Off in tests that do not want a second listener.
    bool start_tls_listener = true;
    // Where the add-in's development certificate lives; unset uses HOME, else
    // USERPROFILE, else the working directory.
    std::optional<std::filesystem::path> tls_home;

    // How long a client may take to send a request's head, and its body.
    std::chrono::milliseconds header_timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds body_timeout{std::chrono::seconds(60)};
    // How long an idle keep-alive connection stays open.
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(120)};
    std::chrono::milliseconds tls_handshake_timeout{std::chrono::seconds(15)};
    // A bridge WebSocket that has not had a hello accepted by then is closed.
    std::chrono::milliseconds bridge_hello_timeout{std::chrono::seconds(10)};
    // The port watchdog's period when run_port_watchdog() is used.
    std::chrono::milliseconds watchdog_period{std::chrono::seconds(5)};

    // The threads of the server's own executors, when it is given none to
    // share: I/O, and calls that block (routes' file work). The Hub builds
    // its shared executors with these counts too.
    unsigned io_threads = 2;
    unsigned blocking_threads = 2;
    // How long a route waits for its file work before it answers with an
    // error: a stalled folder must not hold a request near the callers'
    // 45-second round trip, and the stuck call cannot be interrupted.
    std::chrono::milliseconds blocking_call_limit{std::chrono::seconds(15)};

    // Connections open at once, both listeners together. At the cap a new
    // connection replaces an idle one, so a flood of idle connections never
    // locks the adapter out.
    size_t max_connections = 256;
    // Bytes of request bodies held at once by the whole server.
    size_t max_body_bytes_in_flight = 64 * 1024 * 1024;
    // How long stop() lets requests already being answered finish before it
    // closes their connections.
    std::chrono::milliseconds stop_grace{500};
    // The longest stop() takes; threads still busy then are left running.
    std::chrono::milliseconds stop_deadline{std::chrono::milliseconds(1500)};
};

enum class StopOutcome {
    // Every thread of the server has ended.
    finished,
    // A call on the pools' threads (a file read stuck on a stalled folder,
    // say) had not returned by the deadline. The server's memory is left in
    // place for it; the process must end without destroying the host that
    // call may use.
    work_left_running,
};

class HubServer {
public:
    // On executors of its own, stopped with it.
    HubServer(HubHost& host, HubServerOptions options = {});
    // On the Hub's executors. The server is their last user: stop() stops
    // them too, after the server's own part.
    HubServer(HubHost& host, Executors& executors, HubServerOptions options = {});
    ~HubServer(); // stops
    HubServer(const HubServer&) = delete;
    HubServer& operator=(const HubServer&) = delete;

    // Binds 127.0.0.1 (the preferred port, else one the system picks), writes
    // ~/.quillframe/mcp-port, makes sure both token files exist, starts the
    // TLS listener and the serving threads. Returns the bound port, or the
    // error text that must fail the Hub's set-up. Call once.
    [[nodiscard]] common::Result<uint16_t> start();
    // Closes the acceptors, closes idle connections at once, lets requests
    // being answered finish within stop_grace, then closes every connection,
    // stops the executors' threads and joins them within stop_deadline.
    // Later calls return the first call's outcome.
    StopOutcome stop();

    // The bound port; 0 before a successful start.
    [[nodiscard]] uint16_t port() const;
    // The TLS listener's bound port; 0 when it is not listening.
    [[nodiscard]] uint16_t tls_port() const;

    // One step of the port watchdog: rewrites ~/.quillframe/mcp-port when it
    // is missing, unreadable or names another port. True when it wrote.
    bool republish_port();
    // Starts a timer that calls republish_port() every watchdog_period
    // until stop(). The Hub calls it after a successful start.
    void start_port_watchdog();
    // At process exit: deletes the port file when it still names this
    // server's port or no valid port.
    void remove_port_file_on_exit();

    // Replaces the value GET /mcp/eval_result shows, as a POST to it does: for
    // reports that reach the Hub another way (a page's own channel).
    void replace_eval_result(nlohmann::json value);

    // The browser bridge's token as loaded at start (empty before).
    [[nodiscard]] std::string bridge_token() const;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace hub::http
