#include "hub/net/peer_owner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = -1;
    }
    [[nodiscard]] int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// A listener on 127.0.0.1 with a system-chosen port.
struct Listener {
    Descriptor socket { ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) };
    uint16_t port = 0;

    Listener()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(socket.get(), 8), 0);
        socklen_t length = sizeof(address);
        EXPECT_EQ(::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
    }

    [[nodiscard]] int accept_one() const { return ::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC); }
};

int connect_v4(uint16_t port)
{
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    return client;
}

int connect_dual_stack(uint16_t port)
{
    int client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    EXPECT_EQ(::inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr), 1);
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    return client;
}

TEST(PeerOwner, FindsThisProcessAsTheOwnerOfALoopbackClient)
{
    Listener listener;
    Descriptor client(connect_v4(listener.port));
    Descriptor accepted(listener.accept_one());
    auto uid = hub::net::loopback_peer_uid(accepted.get());
    ASSERT_TRUE(uid) << uid.error().message;
    EXPECT_EQ(*uid, ::geteuid());
    EXPECT_TRUE(hub::net::peer_is_same_user(accepted.get()));
}

TEST(PeerOwner, FindsADualStackClientByItsMappedAddress)
{
    Listener listener;
    Descriptor client(connect_dual_stack(listener.port));
    Descriptor accepted(listener.accept_one());
    auto uid = hub::net::loopback_peer_uid(accepted.get());
    ASSERT_TRUE(uid) << uid.error().message;
    EXPECT_EQ(*uid, ::geteuid());
}

TEST(PeerOwner, RefusesAPeerThatHasAlreadyClosed)
{
    Listener listener;
    Descriptor client(connect_v4(listener.port));
    Descriptor accepted(listener.accept_one());
    client.reset();
    // Wait until our end has seen the peer's FIN: its socket is orphaned then.
    pollfd wait { accepted.get(), POLLIN, 0 };
    ASSERT_EQ(::poll(&wait, 1, 5000), 1);
    EXPECT_FALSE(hub::net::loopback_peer_uid(accepted.get()));
    EXPECT_FALSE(hub::net::peer_is_same_user(accepted.get()));
}

TEST(PeerOwner, RefusesADescriptorThatIsNoConnection)
{
    Listener listener;
    EXPECT_FALSE(hub::net::loopback_peer_uid(listener.socket.get()));
    EXPECT_FALSE(hub::net::peer_is_same_user(-1));
}

// The pitfall that passes silently: asked the wrong way round, the kernel
// names the owner of our own end. A client of another user shows whether the
// look-up finds the far end.
TEST(PeerOwner, NamesAnotherUsersClientByItsOwnUid)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a client as another user";
    constexpr uid_t nobody = 65534;
    Listener listener;
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(2);
        int client = connect_v4(listener.port);
        char byte = 0;
        (void)::write(ready[1], &byte, 1);
        // Hold the connection until the parent has looked.
        (void)::read(done[0], &byte, 1);
        ::close(client);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    Descriptor accepted(listener.accept_one());
    auto uid = hub::net::loopback_peer_uid(accepted.get());
    bool same = hub::net::peer_is_same_user(accepted.get());
    (void)::write(done[1], &byte, 1);
    for (int descriptor : { ready[0], ready[1], done[0], done[1] })
        ::close(descriptor);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(uid) << uid.error().message;
    EXPECT_EQ(*uid, nobody);
    EXPECT_FALSE(same);
}

} // namespace
