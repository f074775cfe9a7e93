/*
 * Finds a Hub that answers on the published port, or starts one and waits until it does.
 * ensure_hub first probes without any lock; if that fails it takes the client's launch_mutex and
 * checks again, so callers in one adapter share a single launch. Across processes
 * acquire_launch_lock decides who launches: the owner blanks the port file and spawns the app, any
 * other caller only waits. wait_for_hub polls the port file and /mcp/port until a probe succeeds,
 * the wait limit passes, or the child exits, after which a short grace lets a Hub it handed off to
 * publish its port.
 */
#include "hub_client/hub_discovery.h"

#include "common/ascii.h"
#include "common/elapsed.h"
#include "common/atomic_file.h"
#include "common/debug_log.h"
#include "common/env.h"
#include "hub_client/hub_errors.h"
#include "hub_client/hub_http.h"
#include "hub_client/hub_launch.h"

#include <thread>

namespace mcp {

namespace {

using Clock = std::chrono::steady_clock;

HubProbeOutcome probe_and_log(HubClient& hub, uint16_t port);

// A missing or unparsable port file and a failed probe both give nothing.
std::optional<uint16_t> healthy_published_port(HubClient& hub)
{
    auto port = read_mcp_port();
    if (port && probe_hub_health(hub, *port))
        return port;
    return std::nullopt;
}

struct PublishedPortCheck {
    std::optional<uint16_t> healthy;
    std::optional<uint16_t> not_answering; // took the connection, never answered
};

// Unlike healthy_published_port, keeps a port that accepted the connection but never answered
// apart from the rest; an HTTP error status or an unreachable or blocked port yields neither
// field.
PublishedPortCheck check_published_port(HubClient& hub)
{
    auto port = read_mcp_port();
    if (!port)
        return {};
    HubProbeOutcome outcome = probe_and_log(hub, *port);
    if (outcome.kind == HubProbeOutcome::Kind::healthy)
        return {port, std::nullopt};
    if (outcome.not_answering)
        return {std::nullopt, port};
    return {};
}

// Replaces only the first occurrence of name; text without it comes back unchanged.
std::string replace_placeholder(std::string text, std::string_view name, std::string_view value)
{
    auto at = text.find(name);
    if (at != std::string::npos)
        text.replace(at, name.size(), value);
    return text;
}

// What one ensure_hub call holds while it launches or waits; the destructor
// gives back the lock file and the child whatever way the wait ends.
class LaunchWait {
public:
    LaunchWait(LaunchLock lock, std::optional<HubProcess> child) : m_lock(std::move(lock)), m_child(child) {}
    ~LaunchWait()
    {
        // The child is released before the lock, and the lock only when this call owns it, so a
        // waiter never releases another process's lock.
        if (m_child)
            release_hub_process(*m_child);
        if (m_lock.owner)
            release_launch_lock(m_lock);
    }
    LaunchWait(const LaunchWait&) = delete;
    LaunchWait& operator=(const LaunchWait&) = delete;

    std::optional<HubProcess>& child() { return m_child; }

private:
    LaunchLock m_lock;
    std::optional<HubProcess> m_child;
};

common::Result<uint16_t> wait_for_hub(HubClient& hub, LaunchWait& launch)
{
    auto started = Clock::now();
    std::optional<uint16_t> last_port;
    std::optional<int> exit_status;
    Clock::time_point grace_end;

    while (!exit_status) {
        // The limit is checked before each poll; whether a port was ever read decides between the
        // "never answered" and the "never published" error.
        if (Clock::now() - started >= hub.launch_wait_limit) {
            if (last_port) {
                return common::Error("Hub published port " + std::to_string(*last_port)
                    + " but never answered its health check (stage: port published, bridge not serving). Ask the "
                      "user to open Quillframe from the Start menu once, then retry. Do not launch it yourself."
                    + hub_diagnostics_block());
            }
            auto limit_seconds = std::chrono::duration_cast<std::chrono::seconds>(hub.launch_wait_limit).count();
            return common::Error("Hub was launched but never published a port within " + std::to_string(limit_seconds)
                + "s (stage: no port file — the app is still starting, or it opened a window that is waiting for "
                  "input). Ask the user to open Quillframe from the Start menu once, then retry. Do not launch it "
                  "yourself."
                + hub_diagnostics_block());
        }
        if (auto port = read_mcp_port()) {
            last_port = port;
            // Every port read is probed, including one published by a Hub that another process
            // started.
            if (probe_hub_health(hub, *port)) {
                common::mcp_debug_log(
                    "hub serving on " + std::to_string(*port) + " after " + std::to_string(common::elapsed_ms(started)) + "ms");
                return *port;
            }
        }
        // Only the launching call has a child; a waiter leaves this loop only by success or by the
        // limit.
        if (launch.child()) {
            if (auto status = poll_hub_exit(*launch.child())) {
                exit_status = status;
                // The grace is counted from the moment the exit is seen, e.g. 3 s with the default
                // exit_grace, regardless of time already spent.
                grace_end = Clock::now() + hub.exit_grace;
                break;
            }
        }
        std::this_thread::sleep_for(hub.poll_interval);
    }

    // The start may have handed over to a Hub that was already running (the
    // single-instance guard ends the new process at once); that Hub rewrites
    // the port file, so look for it a little longer.
    while (true) {
        // The second loop is reached only through the break above, so exit_status and grace_end
        // are always set here.
        if (Clock::now() >= grace_end) {
            return common::Error("Quillframe exited " + std::to_string(common::elapsed_ms(started)) + "ms after launch ("
                + describe_exit_status(*exit_status)
                + ") without serving the MCP bridge. Ask the user to open Quillframe from the Start menu once, then "
                  "retry. "
                + hub_diagnostics_block());
        }
        if (auto port = healthy_published_port(hub)) {
            common::mcp_debug_log(std::string_view("adopted the Hub this launch handed off to"));
            return *port;
        }
        std::this_thread::sleep_for(hub.poll_interval);
    }
}

} // namespace

HubProbeOutcome probe_hub_port(HubClient& hub, uint16_t port)
{
    HttpRequest request;
    request.method = "GET";
    request.port = port;
    request.target = "/mcp/port";
    auto outcome = send_loopback_request(request, hub.probe_limit);
    if (auto* answer = std::get_if<HttpAnswer>(&outcome)) {
        if (answer->status >= 200 && answer->status <= 299)
            return {HubProbeOutcome::Kind::healthy, answer->status, {}};
        return {HubProbeOutcome::Kind::http_status, answer->status, {}};
    }
    const auto& failure = std::get<HttpFailure>(outcome);
    std::string error = failure.message;
    // Inside a detected sandbox every failed connection is reported as blocked, whatever its error
    // text.
    bool blocked = looks_like_sandbox_block(error) || sandbox_detected();
    return {blocked ? HubProbeOutcome::Kind::blocked : HubProbeOutcome::Kind::unreachable, 0, std::move(error),
        failure.kind == HttpFailureKind::not_answering};
}

namespace {

HubProbeOutcome probe_and_log(HubClient& hub, uint16_t port)
{
    auto started = Clock::now();
    HubProbeOutcome outcome = probe_hub_port(hub, port);
    std::string after = " after " + std::to_string(common::elapsed_ms(started)) + "ms";
    std::string head = "health probe " + std::to_string(port);
    switch (outcome.kind) {
    // A healthy probe logs nothing; each other kind logs the port, the time taken and the status
    // or error.
    case HubProbeOutcome::Kind::healthy:
        break;
    case HubProbeOutcome::Kind::http_status:
        common::mcp_debug_log(head + " answered HTTP " + std::to_string(outcome.status) + after);
        break;
    case HubProbeOutcome::Kind::unreachable:
        common::mcp_debug_log(head + " unreachable" + after + ": " + outcome.error);
        break;
    case HubProbeOutcome::Kind::blocked:
        common::mcp_debug_log(head + " blocked" + after + ": " + outcome.error);
        break;
    }
    return outcome;
}

} // namespace

bool probe_hub_health(HubClient& hub, uint16_t port)
{
    return probe_and_log(hub, port).kind == HubProbeOutcome::Kind::healthy;
}

bool sandbox_detected()
{
    for (const char* mark :
        {"CODEX_SANDBOX", "CODEX_THREAD_ID", "CHATGPT_LOCAL_WORKSPACE", "CURSOR_SANDBOX", "SANDBOX",
            "APP_SANDBOX_CONTAINER_ID"}) {
        // A variable counts when it is set at all, even to an empty value.
        if (std::getenv(mark))
            return true;
    }
    return false;
}

bool looks_like_sandbox_block(std::string_view error)
{
    // Lowercased substring match, so "Operation not permitted" and "Permission denied" both count.
    std::string lowered = common::ascii_lowercase(error);
    for (std::string_view phrase :
        {"operation not permitted", "permission denied", "not permitted", "network is unreachable", "blocked"}) {
        if (lowered.find(phrase) != std::string::npos)
            return true;
    }
    return false;
}

common::Result<uint16_t> ensure_hub(HubClient& hub)
{
    // Fast path without the mutex, for the usual case of a Hub that is already serving.
    if (auto port = healthy_published_port(hub))
        return *port;

    std::scoped_lock guard(hub.launch_mutex);
    // Checked again under the mutex: another thread may have finished a launch while this one
    // waited for it.
    PublishedPortCheck published = check_published_port(hub);
    if (published.healthy)
        return *published.healthy;
    if (published.not_answering) {
        // A Hub that took the connection is running: starting another would
        // only hand over to it and exit, and "not running" would mislead.
        std::string message = replace_placeholder(std::string(text::hub_not_answering), "{port}",
            std::to_string(*published.not_answering));
        message = replace_placeholder(std::move(message), "{ms}", std::to_string(hub.probe_limit.count()));
        return common::Error(message + hub_diagnostics_block());
    }

    // Checked only after the probes, so an already running Hub is still used when autolaunch is
    // turned off.
    if (common::no_autolaunch_env_on())
        return common::Error(std::string(text::autolaunch_disabled) + hub_diagnostics_block());

    LaunchLock lock = acquire_launch_lock();
    std::optional<HubProcess> child;
    if (lock.owner) {
        // Only a port published from now on may count: an old file could name
        // a port that some other program has taken since.
        if (auto port_file = mcp_port_path())
            (void)common::write_file_atomically(*port_file, "", 0644);
        common::mcp_debug_log(std::string_view("Hub not running — launching Quillframe…"));
        auto candidates = hub.executable_candidates ? hub.executable_candidates() : default_executable_candidates();
        auto spawned = spawn_hub_app(candidates);
        // No LaunchWait owns the lock yet, so it is released here before returning the spawn
        // error.
        if (!spawned) {
            release_launch_lock(lock);
            return common::Error(spawned.error().message + hub_diagnostics_block());
        }
        child = *spawned;
    } else {
        common::mcp_debug_log(std::string_view("another process is launching Hub — waiting for it"));
    }

    auto started = Clock::now();
    // The LaunchWait lives only inside this lambda, so the lock and child are released before the
    // outcome is logged and returned.
    common::Result<uint16_t> outcome = [&] {
        LaunchWait launch(std::move(lock), child);
        return wait_for_hub(hub, launch);
    }();
    if (outcome)
        common::mcp_debug_log("hub ready on port " + std::to_string(*outcome) + " after "
            + std::to_string(common::elapsed_ms(started)) + "ms");
    else
        common::mcp_debug_log("hub never became ready (" + std::to_string(common::elapsed_ms(started)) + "ms)");
    return outcome;
}

} // namespace mcp
