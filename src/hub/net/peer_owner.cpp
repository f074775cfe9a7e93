#include "hub/net/peer_owner.h"

#include "common/debug_log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace hub::net {

namespace {

// Both ends of a connection as the kernel's socket tables key them.
struct AddressPair {
    int family = AF_INET;
    // Network byte order; IPv4 uses the first word, IPv6 all four.
    uint32_t peer_address[4] {};
    uint32_t local_address[4] {};
    uint16_t peer_port = 0; // network byte order
    uint16_t local_port = 0;
};

bool copy_address(const sockaddr_storage& address, uint32_t (&words)[4], uint16_t& port, int& family)
{
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        words[0] = v4.sin_addr.s_addr;
        port = v4.sin_port;
        family = AF_INET;
        return true;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(words, &v6.sin6_addr, sizeof(words));
        port = v6.sin6_port;
        family = AF_INET6;
        return true;
    }
    return false;
}

common::Result<AddressPair> address_pair(int descriptor)
{
    sockaddr_storage peer {};
    sockaddr_storage local {};
    socklen_t peer_length = sizeof(peer);
    socklen_t local_length = sizeof(local);
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0)
        return common::Error(std::string("no peer address: ") + std::strerror(errno));
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &local_length) != 0)
        return common::Error(std::string("no local address: ") + std::strerror(errno));
    AddressPair pair;
    int local_family = AF_INET;
    if (!copy_address(peer, pair.peer_address, pair.peer_port, pair.family)
        || !copy_address(local, pair.local_address, pair.local_port, local_family) || local_family != pair.family)
        return common::Error("not a TCP/IP connection");
    return pair;
}

// Writes an IPv4 address as the IPv6 form a dual-stack socket keys it by.
void map_v4(uint32_t (&words)[4], uint32_t v4)
{
    words[0] = 0;
    words[1] = 0;
    words[2] = htonl(0x0000ffff);
    words[3] = v4;
}

class NetlinkSocket {
public:
    NetlinkSocket() : m_descriptor(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~NetlinkSocket()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    [[nodiscard]] int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

enum class Lookup { found, not_found, failed };

struct LookupResult {
    Lookup outcome = Lookup::failed;
    uid_t uid = 0;
    std::string reason;
};

// One exact look-up of the socket whose own (source) end is the peer's
// address and port and whose far (destination) end is ours: that is the
// client's socket. With the two swapped the kernel would find the Hub's own
// socket, whose owner is always us.
LookupResult look_up(int family, const uint32_t (&peer_address)[4], uint16_t peer_port,
    const uint32_t (&local_address)[4], uint16_t local_port)
{
    NetlinkSocket netlink;
    if (netlink.get() < 0)
        return { Lookup::failed, 0, std::string("netlink socket: ") + std::strerror(errno) };

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = static_cast<uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = peer_port;
    message.request.id.idiag_dport = local_port;
    std::memcpy(message.request.id.idiag_src, peer_address, sizeof(message.request.id.idiag_src));
    std::memcpy(message.request.id.idiag_dst, local_address, sizeof(message.request.id.idiag_dst));
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do
        sent = ::sendto(netlink.get(), &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel));
    while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof(message)))
        return { Lookup::failed, 0, std::string("netlink send: ") + std::strerror(errno) };

    alignas(nlmsghdr) char buffer[8192];
    ssize_t received;
    do
        received = ::recv(netlink.get(), buffer, sizeof(buffer), 0);
    while (received < 0 && errno == EINTR);
    if (received < 0)
        return { Lookup::failed, 0, std::string("netlink receive: ") + std::strerror(errno) };

    int remaining = static_cast<int>(received);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type == NLMSG_ERROR) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                return { Lookup::failed, 0, "truncated netlink error" };
            if (error->error == -ENOENT)
                return { Lookup::not_found, 0, "no such socket" };
            return { Lookup::failed, 0, std::string("netlink: ") + std::strerror(-error->error) };
        }
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        // The socket found must be the peer's end, not ours.
        if (answer->id.idiag_sport != peer_port || answer->id.idiag_dport != local_port)
            return { Lookup::failed, 0, "the kernel answered for another socket" };
        // A socket no process holds any more (closed, waiting out FIN_WAIT2
        // or TIME_WAIT) reports uid 0: nobody is there to trust.
        if (answer->idiag_inode == 0)
            return { Lookup::not_found, 0, "the peer's socket is closed" };
        return { Lookup::found, static_cast<uid_t>(answer->idiag_uid), {} };
    }
    return { Lookup::failed, 0, "no answer from the kernel" };
}

} // namespace

common::Result<uid_t> loopback_peer_uid(int descriptor)
{
    auto pair = address_pair(descriptor);
    if (!pair)
        return pair.error();
    auto result = look_up(pair->family, pair->peer_address, pair->peer_port, pair->local_address, pair->local_port);
    if (result.outcome == Lookup::not_found && pair->family == AF_INET) {
        // A dual-stack client's socket is an IPv6 one keyed by v4-mapped
        // addresses.
        uint32_t peer[4];
        uint32_t local[4];
        map_v4(peer, pair->peer_address[0]);
        map_v4(local, pair->local_address[0]);
        result = look_up(AF_INET6, peer, pair->peer_port, local, pair->local_port);
    }
    if (result.outcome != Lookup::found)
        return common::Error(result.reason);
    return result.uid;
}

bool peer_is_same_user(int descriptor)
{
    auto uid = loopback_peer_uid(descriptor);
    if (!uid) {
        common::mcp_debug_log("refused a connection whose owner is unknown: " + uid.error().message);
        return false;
    }
    if (*uid != ::geteuid()) {
        common::mcp_debug_log("refused a connection from uid " + std::to_string(*uid));
        return false;
    }
    return true;
}

} // namespace hub::net
