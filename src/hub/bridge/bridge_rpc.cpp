#include "hub/bridge/bridge_rpc.h"

#include "common/atomic_file.h"
#include "common/paths.h"
#include "hub/runtime/reply_channel.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace hub::bridge {

namespace asio = boost::asio;

namespace {

common::Error failure(std::string_view text) { return common::Error(std::string(text)); }

asio::awaitable<common::Result<BridgeRpcResult>> round_trip(BridgeSessions& sessions, PeerKind kind,
    std::weak_ptr<OutboundQueue> queue, nlohmann::json message, std::chrono::milliseconds timeout)
{
    std::string request_id;
    std::string request_type;
    if (message.is_object()) {
        if (auto type = message.find("type"); type != message.end() && type->is_string())
            request_type = type->get<std::string>();
        if (auto payload = message.find("payload"); payload != message.end() && payload->is_object()) {
            if (auto id = payload->find("requestId"); id != payload->end() && id->is_string())
                request_id = id->get<std::string>();
        }
    }
    bool extension = kind == PeerKind::extension;
    auto channel = make_reply_channel<BridgeRpcResult>();
    PendingRpcRegistration entry(sessions, request_id, kind, request_type, std::move(channel.sender));
    if (!entry.registered())
        co_return failure(text::pending_lock_failed);
    auto target = queue.lock();
    if (!target || !target->push(std::move(message)))
        co_return failure(extension ? text::extension_send_failed : text::pptx_send_failed);
    target.reset();
    auto outcome = co_await channel.receiver.async_wait(timeout, asio::use_awaitable);
    switch (outcome.end) {
    case ReplyEnd::answered:
        co_return std::move(*outcome.value);
    case ReplyEnd::timed_out:
        co_return failure(extension ? text::extension_timed_out : text::pptx_timed_out);
    case ReplyEnd::closed:
    case ReplyEnd::cancelled:
        break;
    }
    co_return failure(text::rpc_cancelled);
}

// Hands the round trip's outcome to the caller. Should the executor drop
// this coroutine unfinished (a stopping server), `done` is dropped with it
// and the caller's own guard reports the call as cancelled.
asio::awaitable<void> answer(BridgeSessions& sessions, PeerKind kind, std::weak_ptr<OutboundQueue> queue,
    nlohmann::json message, std::chrono::milliseconds timeout, RpcDone done)
{
    // The operation in its own statement: g++ 12 destroys by-value arguments
    // built inside a co_await expression twice (GCC bug 100611, fixed for
    // GCC 13); the split can go once the build uses GCC 13 or newer.
    auto trip = round_trip(sessions, kind, std::move(queue), std::move(message), timeout);
    auto result = co_await std::move(trip);
    done(std::move(result));
}

class RpcPeer : public BridgePeer {
public:
    RpcPeer(BridgeSessions& sessions, PeerKind kind, std::weak_ptr<OutboundQueue> queue, asio::any_io_executor executor)
        : m_sessions(sessions)
        , m_kind(kind)
        , m_queue(std::move(queue))
        , m_executor(std::move(executor))
    {
    }

    void call(nlohmann::json message, std::chrono::milliseconds timeout, RpcDone done) override
    {
        asio::co_spawn(m_executor, answer(m_sessions, m_kind, m_queue, std::move(message), timeout, std::move(done)),
            asio::detached);
    }

private:
    BridgeSessions& m_sessions;
    PeerKind m_kind;
    std::weak_ptr<OutboundQueue> m_queue;
    asio::any_io_executor m_executor;
};

} // namespace

std::shared_ptr<BridgePeer> make_rpc_peer(BridgeSessions& sessions, PeerKind kind, std::weak_ptr<OutboundQueue> queue,
    asio::any_io_executor executor)
{
    return std::make_shared<RpcPeer>(sessions, kind, std::move(queue), std::move(executor));
}

PendingRpcRegistration::PendingRpcRegistration(BridgeSessions& sessions, std::string request_id, PeerKind peer,
    std::string request_type, ReplySender<BridgeRpcResult> sender)
    : m_sessions(sessions)
    , m_request_id(std::move(request_id))
{
    uint64_t serial = sessions.next_rpc_serial.fetch_add(1);
    ReplySender<BridgeRpcResult> replaced;
    {
        auto guard = sessions.pending_rpcs.lock();
        if (!guard)
            return;
        auto& slot = (*guard)[m_request_id];
        // An older call under the same id loses its sender and ends as
        // cancelled, once the lock is released.
        replaced = std::move(slot.sender);
        slot.peer = peer;
        slot.request_type = std::move(request_type);
        slot.serial = serial;
        slot.sender = std::move(sender);
    }
    m_serial = serial;
}

PendingRpcRegistration::~PendingRpcRegistration()
{
    if (!registered())
        return;
    ReplySender<BridgeRpcResult> removed;
    {
        auto guard = m_sessions.pending_rpcs.lock();
        if (!guard)
            return;
        auto found = guard->find(m_request_id);
        if (found == guard->end() || found->second.serial != m_serial)
            return;
        removed = std::move(found->second.sender);
        guard->erase(found);
    }
}

namespace {

// Removes the pending call and hands back its sender (one nobody listens to
// when there is no such call), so the caller sends or drops it once the lock
// is released.
ReplySender<BridgeRpcResult> take_pending_rpc(BridgeSessions& sessions, const std::string& request_id)
{
    auto guard = sessions.pending_rpcs.lock();
    if (!guard)
        return {};
    auto found = guard->find(request_id);
    if (found == guard->end())
        return {};
    ReplySender<BridgeRpcResult> sender = std::move(found->second.sender);
    guard->erase(found);
    return sender;
}

} // namespace

void complete_bridge_rpc(BridgeSessions& sessions, const std::string& request_id, BridgeRpcResult result)
{
    take_pending_rpc(sessions, request_id).send(std::move(result));
}

void forget_bridge_rpc(BridgeSessions& sessions, const std::string& request_id)
{
    // The sender is dropped here, after the lock: its waiter ends as cancelled.
    take_pending_rpc(sessions, request_id);
}

void fail_peer_rpcs(BridgeSessions& sessions, PeerKind peer, std::string_view error)
{
    std::vector<ReplySender<BridgeRpcResult>> senders;
    {
        auto guard = sessions.pending_rpcs.lock();
        if (!guard)
            return;
        for (auto entry = guard->begin(); entry != guard->end();) {
            if (entry->second.peer == peer) {
                senders.push_back(std::move(entry->second.sender));
                entry = guard->erase(entry);
            } else {
                ++entry;
            }
        }
    }
    for (auto& sender : senders) {
        BridgeRpcResult result;
        result.ok = false;
        result.error = std::string(error);
        sender.send(std::move(result));
    }
}

bool find_pending_export(BridgeSessions& sessions, const std::string& request_id)
{
    auto guard = sessions.pending_rpcs.lock();
    if (!guard)
        return false;
    auto found = guard->find(request_id);
    return found != guard->end() && found->second.request_type == "export_png";
}

namespace {

// Creates folder 0700, or tightens one an older version left open; a link or
// a folder of another user is refused, never followed or changed.
common::Result<void> make_private_folder(const std::filesystem::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return common::Error(std::strerror(errno));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return common::Error(std::strerror(errno));
    if (S_ISLNK(info.st_mode))
        return common::Error(common::state_dir_is_link_text);
    if (!S_ISDIR(info.st_mode))
        return common::Error(std::strerror(ENOTDIR));
    if (info.st_uid != ::geteuid())
        return common::Error(common::state_dir_foreign_text);
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return common::Error(std::strerror(errno));
    return {};
}

} // namespace

common::Result<std::string> store_export_upload(BridgeSessions& sessions, const std::string& request_id,
    std::string_view png, std::optional<uint32_t> width, std::optional<uint32_t> height)
{
    auto home = common::home_dir();
    if (!home)
        return home.error();
    // Exported charts are the user's documents: private like the rest of
    // ~/.quillframe, in a folder nobody else may list.
    auto state = common::ensure_state_dir();
    if (!state)
        return common::Error(std::string(text::exports_dir_failed) + state.error().message);
    auto folder = *state / "mcp-exports";
    if (auto made = make_private_folder(folder); !made)
        return common::Error(std::string(text::exports_dir_failed) + made.error().message);
    // The id came from an HTTP header; the route let only ids of pending
    // calls through, and those are UUIDs the Hub made, but the file name is
    // still checked so that no id can leave the folder.
    if (request_id.empty() || request_id.find_first_of("/\\") != std::string::npos || request_id == "."
        || request_id == "..")
        return common::Error(std::string(text::png_write_failed) + "invalid request id");
    auto path = folder / ("ce-export-" + request_id + ".png");
    if (auto written = common::write_file_atomically(path, png, 0600); !written)
        return common::Error(std::string(text::png_write_failed) + written.error().message);
    std::string path_text = path.string();
    BridgeRpcResult result;
    result.ok = true;
    result.png_path = path_text;
    result.width = width;
    result.height = height;
    complete_bridge_rpc(sessions, request_id, std::move(result));
    return path_text;
}

std::optional<std::pair<std::optional<double>, std::optional<double>>> read_width_height(
    const std::optional<nlohmann::json>& resize)
{
    if (!resize)
        return std::nullopt;
    std::pair<std::optional<double>, std::optional<double>> size;
    if (!resize->is_object())
        return size;
    auto number = [&](const char* name) -> std::optional<double> {
        auto found = resize->find(name);
        if (found == resize->end() || !found->is_number())
            return std::nullopt;
        return found->get<double>();
    };
    size.first = number("width");
    size.second = number("height");
    return size;
}

} // namespace hub::bridge
