// The executable's stand-in for recvmsg (src/desktop/web_process_start_loss.cpp):
// only WebKit's read of a new process's id that finds the process gone is
// answered differently from the C library; every other read is the C
// library's own.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace {

struct Read {
    ssize_t bytes = -1;
    std::optional<pid_t> sender;
};

// Reads as WebKit's readPIDFromPeer does: one byte and room for one set of
// credentials, or none when `with_room` is false.
Read read_process_id(int socket, bool with_room)
{
    char byte = 0;
    iovec part {&byte, 1};
    union {
        cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(ucred))];
    } control {};
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (with_room) {
        message.msg_control = control.bytes;
        message.msg_controllen = sizeof control.bytes;
    }
    Read read;
    read.bytes = ::recvmsg(socket, &message, 0);
    if (read.bytes <= 0 || !with_room)
        return read;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
            ucred credentials {};
            std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
            read.sender = credentials.pid;
        }
    }
    return read;
}

long largest_process_id()
{
    std::ifstream file("/proc/sys/kernel/pid_max");
    long largest = 0;
    file >> largest;
    return largest;
}

TEST(WebProcessStartLoss, OnlyAnIdReadFromAProcessGoneBeforeItSpokeIsAnsweredWithAnIdOfNoProcess)
{
    struct Case {
        const char* name;
        bool asks_credentials;
        bool peer_sends;
        bool with_room;
        ssize_t want_bytes;
        enum { none, this_process, no_process } want_sender;
    };
    const Case cases[] = {
        {"the process said who it is", true, true, true, 1, Case::this_process},
        {"the process died first", true, false, true, 1, Case::no_process},
        {"a socket that asks for no credentials", false, false, true, 0, Case::none},
        {"a read with no room for credentials", true, false, false, 0, Case::none},
    };
    // WebKit's pair is a SOCK_SEQPACKET one, whose read at the end sets the
    // room for credentials it used to none.
    for (const int type : {SOCK_SEQPACKET, SOCK_STREAM})
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (type == SOCK_STREAM ? ", stream" : ", packets"));
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair), 0);
        const int on = 1;
        if (c.asks_credentials) {
            ASSERT_EQ(::setsockopt(pair[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);
        }
        if (c.peer_sends) {
            const char byte = 1;
            ASSERT_EQ(::write(pair[1], &byte, 1), 1);
        }
        ::close(pair[1]);
        auto read = read_process_id(pair[0], c.with_room);
        ::close(pair[0]);
        EXPECT_EQ(read.bytes, c.want_bytes);
        switch (c.want_sender) {
        case Case::none:
            EXPECT_FALSE(read.sender.has_value());
            break;
        case Case::this_process:
            EXPECT_EQ(read.sender, ::getpid());
            break;
        case Case::no_process:
            ASSERT_TRUE(read.sender.has_value());
            EXPECT_GT(*read.sender, largest_process_id()) << "an id a process may have";
            break;
        }
    }
}

} // namespace
